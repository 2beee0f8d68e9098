#include "common/files.h"

#include <windows.h>

#include "common/report.h"
#include "os/win32/unique_handle.h"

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

}  // namespace qn::tools
