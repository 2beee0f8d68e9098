#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::tools {

// The whole file as bytes; nullopt when it cannot be opened. Other processes may go on
// writing, renaming or deleting it meanwhile.
std::optional<std::string> ReadFileBytes(const std::wstring& path);

// Appends the line as UTF-8 and a line feed, in one write, opening and closing the file
// for it (created when missing), so that another process reads the line as soon as this
// returns and nobody holds the file open. False when the file cannot be written.
bool AppendLine(const std::wstring& path, std::wstring_view line);

// The complete lines of a UTF-8 file another process appends to: a last line without
// its line feed is still being written and is left out. No lines when it cannot be read.
std::vector<std::wstring> ReadCompleteLines(const std::wstring& path);

// Creates the file empty, or empties it; throws std::runtime_error when it cannot.
void EmptyFile(const std::wstring& path);

// A file beside the running program.
std::wstring BesideThisProgram(std::wstring_view fileName);

// A path in the temporary folder that no file has yet: <stem>-<process>-<counter><extension>.
// Throws std::runtime_error when there is no temporary folder.
std::wstring FreshTempPath(std::wstring_view stem, std::wstring_view extension);

}  // namespace qn::tools
