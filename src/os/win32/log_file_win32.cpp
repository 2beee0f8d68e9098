#include "os/win32/log_file_win32.h"

#include <windows.h>

#include <string>

#include "os/win32/unique_handle.h"
#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

[[noreturn]] void Fail(const String& path, StringView reason) {
  throw FileError(u"Die Protokolldatei \"" + path + u"\" ist nicht beschreibbar: " +
                  String(reason));
}

std::wstring NativePath(const String& path) {
  if (path.empty() || path.find(u'\0') != String::npos) Fail(path, u"Der Name ist ungültig.");
  return ToWide(path);
}

HANDLE OpenForAppend(const std::wstring& path) {
  // Others may read, append and roll the file while it is open here.
  return ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// 100-nanosecond intervals between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr long long kUnixEpochTicks = 116444736000000000LL;

long long TicksOf(const FILETIME& time) {
  return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

}  // namespace

String Win32LogFiles::ExpandVariables(const String& path) {
  const std::wstring wide = NativePath(path);
  std::wstring expanded(wide.size() + 1, L'\0');
  for (;;) {
    const DWORD needed = ::ExpandEnvironmentStringsW(wide.c_str(), expanded.data(),
                                                     static_cast<DWORD>(expanded.size()));
    if (needed == 0) Fail(path, SystemMessage(::GetLastError()));
    if (needed <= expanded.size()) {
      expanded.resize(needed - 1);
      return FromWide(expanded);
    }
    expanded.assign(needed, L'\0');
  }
}

std::optional<std::uint64_t> Win32LogFiles::SizeOf(const String& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(NativePath(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    Fail(path, SystemMessage(error));
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Fail(path, u"Das ist ein Ordner.");
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void Win32LogFiles::Rename(const String& from, const String& to) {
  if (!::MoveFileExW(NativePath(from).c_str(), NativePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    Fail(from, SystemMessage(::GetLastError()));
  }
}

void Win32LogFiles::Append(const String& path, std::string_view bytes) {
  const std::wstring wide = NativePath(path);
  unique_file file(OpenForAppend(wide));
  if (!file && ::GetLastError() == ERROR_PATH_NOT_FOUND) {
    // The log's own folder is created, but only inside one that exists.
    const auto slash = wide.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash > 0 &&
        ::CreateDirectoryW(wide.substr(0, slash).c_str(), nullptr)) {
      file.reset(OpenForAppend(wide));
    }
  }
  if (!file) Fail(path, SystemMessage(::GetLastError()));
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) Fail(path, u"Das ist keine Datei.");
  if (bytes.size() > MAXDWORD) Fail(path, u"Die Zeile ist zu lang.");
  DWORD written = 0;
  if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    Fail(path, SystemMessage(::GetLastError()));
  }
  if (written != bytes.size()) Fail(path, u"Die Zeile wurde nicht ganz geschrieben.");
}

std::chrono::minutes Win32TimeZone::UtcOffset(std::chrono::system_clock::time_point at) {
  using Ticks = std::chrono::duration<long long, std::ratio<1, 10'000'000>>;
  const long long ticks =
      std::chrono::floor<Ticks>(at.time_since_epoch()).count() + kUnixEpochTicks;
  FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utcTime{};
  SYSTEMTIME localTime{};
  FILETIME local{};
  if (!::FileTimeToSystemTime(&utc, &utcTime) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &localTime) ||
      !::SystemTimeToFileTime(&localTime, &local)) {
    return std::chrono::minutes(0);
  }
  // The SYSTEMTIME round trip keeps whole milliseconds; the offset is whole minutes.
  const long long difference = TicksOf(local) - (ticks - ticks % 10'000);
  return std::chrono::round<std::chrono::minutes>(Ticks(difference));
}

}  // namespace qn::os::win32
