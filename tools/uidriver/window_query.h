#pragma once

// Reading the windows of another process: what every part of the driver looks at.
#include <windows.h>

#include <string>
#include <vector>

namespace qn::tools {

// How long a wait sleeps before it looks again.
inline constexpr DWORD kPollMs = 20;
// How long a message sent to another process's window may take.
inline constexpr UINT kMessageTimeoutMs = 2000;

std::wstring ClassName(HWND window);
// The text of another process's control (WM_GETTEXT with a timeout, so a hung program
// cannot block the driver); empty when it does not answer.
std::wstring ControlText(HWND control);
std::wstring WindowTitle(HWND window);
// Every top-level window, in z-order.
std::vector<HWND> TopLevelWindows();
// Every child window, at any depth, in z-order.
std::vector<HWND> ChildWindows(HWND parent);
DWORD ProcessOf(HWND window);

}  // namespace qn::tools
