#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qn::tools {

// The whole file as bytes; nullopt when it cannot be opened. Other processes may go on
// writing, renaming or deleting it meanwhile.
std::optional<std::string> ReadFileBytes(const std::wstring& path);

// Appends the line as UTF-8 and a line feed, in one write, opening and closing the file
// for it (created when missing), so that another process reads the line as soon as this
// returns and nobody holds the file open. False when the file cannot be written.
bool AppendLine(const std::wstring& path, std::wstring_view line);

}  // namespace qn::tools
