/*
 * Wraps the Win32 calls that read windows, returning strings, vectors and ids instead of filling
 * buffers. Both enumerations share one callback that appends to a vector owned by the caller.
 * ControlText asks the control itself by message, whereas WindowTitle uses the window text API.
 */
#include "uidriver/window_query.h"

#include <algorithm>

namespace qn::tools {
namespace {

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  // TRUE keeps the enumeration going; FALSE would end it at this window.
  return TRUE;
}

}  // namespace

std::wstring ClassName(HWND window) {
  wchar_t buffer[256] = {};
  const int length = ::GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, static_cast<size_t>(std::max(length, 0)));
}

// WM_GETTEXT is marshalled between processes; the timeout keeps a hung dialog from
// blocking the driver.
std::wstring ControlText(HWND control) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             kMessageTimeoutMs, &length)) {
    return {};
  }
  // WM_GETTEXT counts the terminator in the buffer size but not in its result: for "OK" the length
  // is 2, the buffer 3 and the copied count 2.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(control, WM_GETTEXT, text.size(),
                             reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             kMessageTimeoutMs, &copied)) {
    return {};
  }
  // The text may change between the two messages, so the smaller count wins.
  text.resize(std::min<size_t>(copied, length));
  return text;
}

std::wstring WindowTitle(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(copied, 0)));
  return text;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> all;
  ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
  return all;
}

std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<HWND> all;
  ::EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&all));
  return all;
}

DWORD ProcessOf(HWND window) {
  // Stays 0 when the handle is no longer a window.
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  return owner;
}

}  // namespace qn::tools
