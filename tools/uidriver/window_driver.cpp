/*
 * Finds controls among a window's direct children by class and text, then acts on them with window
 * messages. Typing, clearing and clicking check that the control is enabled and go through the
 * program's Deliver, while Key and Close post and return without waiting. After Key,
 * WaitForFocusMove polls Focused until the focus leaves the control the caller noted beforehand.
 * The colour and screenshot methods read the screen by window rectangle, so whatever covers the
 * window is captured too.
 */
#include "uidriver/window_driver.h"

#include <cstdint>
#include <vector>

#include "uidriver/screenshot.h"
#include "uidriver/window_query.h"

namespace qn::tools {
namespace {

// The first visible child of the window of this class with this text, in z-order.
HWND VisibleChild(HWND window, const wchar_t* className, std::wstring_view text) {
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    // The text comes last because reading it sends messages that can each wait for the timeout;
    // class and visibility rule out most children first.
    if (_wcsicmp(ClassName(child).c_str(), className) == 0 && ::IsWindowVisible(child) &&
        ControlText(child) == text) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace

HWND WindowDriver::Button(std::wstring_view caption) const {
  return VisibleChild(window_, L"Button", caption);
}

HWND WindowDriver::Labelled(std::wstring_view label) const {
  HWND labelControl = VisibleChild(window_, L"Static", label);
  // The next sibling is returned whatever its class or visibility.
  return labelControl == nullptr ? nullptr : ::GetWindow(labelControl, GW_HWNDNEXT);
}

std::wstring WindowDriver::Text(HWND control) const { return ControlText(control); }

bool WindowDriver::Enabled(HWND control) const { return ::IsWindowEnabled(control) != FALSE; }

bool WindowDriver::Type(HWND edit, std::wstring_view text) {
  if (!Enabled(edit)) return false;
  for (const wchar_t key : text) {
    // A failure part way leaves the earlier characters in the edit.
    if (!program_.Deliver(edit, WM_CHAR, key, 1)) return false;
  }
  return true;
}

bool WindowDriver::Clear(HWND edit) {
  // The range 0 to -1 selects all the text, so a single backspace character removes it.
  return Enabled(edit) && program_.Deliver(edit, EM_SETSEL, 0, -1) &&
         program_.Deliver(edit, WM_CHAR, VK_BACK, 1);
}

bool WindowDriver::Press(HWND button) {
  return Enabled(button) && program_.Deliver(button, BM_CLICK, 0, 0);
}

void WindowDriver::Close() { ::PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0); }

HWND WindowDriver::Focused() const {
  GUITHREADINFO info{};
  // GetGUIThreadInfo fails unless cbSize holds the structure's size.
  info.cbSize = sizeof info;
  const DWORD thread = ::GetWindowThreadProcessId(window_, nullptr);
  return ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

bool WindowDriver::Key(WORD virtualKey) {
  HWND target = Focused();
  if (target == nullptr) return false;
  const UINT scanCode = ::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  const LPARAM down = 1 | (static_cast<LPARAM>(scanCode) << 16);
  // Bits 30 and 31 mark a key that was down and is now released. With scan code 0x0F, down is
  // 0x000F0001 and up is 0xC00F0001.
  const LPARAM up = down | (LPARAM{1} << 30) | (LPARAM{1} << 31);
  return ::PostMessageW(target, WM_KEYDOWN, virtualKey, down) &&
         ::PostMessageW(target, WM_KEYUP, virtualKey, up);
}

HWND WindowDriver::WaitForFocusMove(HWND from) {
  // Each round trip lets the program run its queue, which holds the posted keys.
  for (int round = 0; round < 100; ++round) {
    HWND now = Focused();
    // A null focus counts as still moving, so polling goes on.
    if (now != nullptr && now != from) return now;
    if (!program_.Deliver(window_, WM_NULL, 0, 0)) return nullptr;
    ::Sleep(20);
  }
  return nullptr;
}

COLORREF WindowDriver::CentreColour(HWND control) const {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  const LONG x = (rect.left + rect.right) / 2;
  const LONG y = (rect.top + rect.bottom) / 2;
  // Right and bottom are exclusive, so this rectangle covers one pixel.
  const std::vector<std::uint32_t> pixel = CaptureScreen({x, y, x + 1, y + 1});
  if (pixel.empty()) return CLR_INVALID;
  // 0x00RRGGBB from the DIB to COLORREF's 0x00BBGGRR.
  return RGB((pixel[0] >> 16) & 0xFF, (pixel[0] >> 8) & 0xFF, pixel[0] & 0xFF);
}

bool WindowDriver::SaveScreenshot(const std::wstring& path) const {
  RECT rect{};
  ::GetWindowRect(window_, &rect);
  return SaveScreenBmp(rect, path);
}

}  // namespace qn::tools
