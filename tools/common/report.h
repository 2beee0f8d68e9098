#pragma once

#include <string>
#include <string_view>

namespace qn::tools {

// UTF-8 for output; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::wstring_view text);

// UTF-16 from UTF-8; invalid sequences become U+FFFD.
std::wstring FromUtf8(std::string_view text);

// The text in double quotes, with control characters, backslash, quote and unpaired
// surrogates written as escapes (\r, \n, \t, \\, \", \xNN, \uXXXX), so that a report line
// shows exactly which code units a text holds.
std::wstring Quoted(std::wstring_view text);

// Writes the text as UTF-8 to standard output or standard error, unchanged otherwise.
void WriteOut(std::wstring_view text);
void WriteErr(std::wstring_view text);

}  // namespace qn::tools
