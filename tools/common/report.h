#pragma once

#include <optional>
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

// The inverse of Quoted: reads one quoted text at the start of `text` and returns it with
// the number of characters it took, quotes included; nullopt when `text` does not start
// with a well-formed quoted text.
struct Unquoted {
  std::wstring text;
  size_t length = 0;
};
std::optional<Unquoted> ParseQuoted(std::wstring_view text);

// Throws std::runtime_error with the text in UTF-8.
[[noreturn]] void Fail(std::wstring_view what);

// Writes the text as UTF-8 to standard output or standard error, unchanged otherwise.
void WriteOut(std::wstring_view text);
void WriteErr(std::wstring_view text);

}  // namespace qn::tools
