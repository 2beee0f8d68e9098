#include "os/win32/environment_win32.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "common/error.h"
#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

// Far beyond the longest path Windows accepts (32,767 code units).
constexpr DWORD kMaxPathBuffer = 1u << 16;

[[noreturn]] void ThrowNoExecutablePath(DWORD code) {
  throw Error(u"Der Pfad des Programms konnte nicht ermittelt werden.\r\n" + SystemMessage(code));
}

}  // namespace

String Win32Environment::ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const auto size = static_cast<DWORD>(buffer.size());
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) ThrowNoExecutablePath(::GetLastError());
    // A filled buffer means the path was cut off (older systems do not say so otherwise).
    if (length < size) return FromWide(std::wstring_view(buffer.data(), length));
    if (size >= kMaxPathBuffer) ThrowNoExecutablePath(ERROR_INSUFFICIENT_BUFFER);
    buffer.resize(buffer.size() * 2);
  }
}

String Win32Environment::LogonUserName() {
  std::vector<wchar_t> buffer(257);  // UNLEN + 1
  for (;;) {
    auto size = static_cast<DWORD>(buffer.size());
    if (::GetUserNameW(buffer.data(), &size)) {
      // The reported size counts the terminating NUL.
      return FromWide(std::wstring_view(buffer.data(), size > 0 ? size - 1 : 0));
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= buffer.size() ||
        size > kMaxPathBuffer) {
      return String();
    }
    buffer.resize(size);
  }
}

}  // namespace qn::os::win32
