#include "common/files.h"

#include <windows.h>

#include <atomic>

#include "common/report.h"
#include "os/win32/environment_win32.h"
#include "os/win32/unique_handle.h"
#include "os/win32/wide.h"

namespace qn::tools {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::optional<std::string> ReadFileBytes(const std::wstring& path) {
  const os::win32::unique_file file(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char chunk[4096];
  DWORD read = 0;
  while (::ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read != 0) {
    bytes.append(chunk, read);
  }
  return bytes;
}

bool AppendLine(const std::wstring& path, std::wstring_view line) {
  const std::string bytes = ToUtf8(line) + "\n";
  const os::win32::unique_file file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, kShareAll,
                                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                  nullptr));
  if (!file) return false;
  DWORD written = 0;
  return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

std::vector<std::wstring> ReadCompleteLines(const std::wstring& path) {
  const std::wstring text = FromUtf8(ReadFileBytes(path).value_or(""));
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) break;  // a line still being written
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void EmptyFile(const std::wstring& path) {
  const os::win32::unique_file file(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) Fail(L"cannot create " + Quoted(path));
}

std::wstring BesideThisProgram(std::wstring_view fileName) {
  const std::wstring self = os::win32::ToWide(os::win32::Win32Environment().ExecutablePath());
  return self.substr(0, self.find_last_of(L'\\') + 1) + std::wstring(fileName);
}

std::wstring FreshTempPath(std::wstring_view stem, std::wstring_view extension) {
  static std::atomic<unsigned> counter{0};
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) Fail(L"GetTempPathW failed");
  return std::wstring(folder) + std::wstring(stem) + L"-" +
         std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
         std::wstring(extension);
}

}  // namespace qn::tools
