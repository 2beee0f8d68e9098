#include "os/win32/desktop_win32.h"

#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

HWND Handle(WindowId window) { return reinterpret_cast<HWND>(window); }

WindowId Id(HWND window) { return reinterpret_cast<WindowId>(window); }

}  // namespace

WindowId Win32Desktop::FindTopLevel(const String& className) {
  return Id(::FindWindowW(ToWide(className).c_str(), nullptr));
}

WindowId Win32Desktop::FindChild(WindowId parent, const String& className) {
  return Id(::FindWindowExW(Handle(parent), nullptr, ToWide(className).c_str(), nullptr));
}

String Win32Desktop::Title(WindowId window, int maxChars) {
  if (maxChars <= 0) return {};
  // The buffer's size counts the terminating NUL, so it holds at most maxChars characters.
  const int size = maxChars < INT_MAX ? maxChars + 1 : INT_MAX;
  std::vector<wchar_t> buffer(static_cast<std::size_t>(size));
  const int length = ::GetWindowTextW(Handle(window), buffer.data(), size);
  if (length <= 0) return {};
  return FromWide(std::wstring_view(buffer.data(), static_cast<std::size_t>(length)));
}

void Win32Desktop::PostClose(WindowId window) { ::PostMessageW(Handle(window), WM_CLOSE, 0, 0); }

}  // namespace qn::os::win32
