#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "uidriver/process_runner.h"

namespace qn::tools {

// Works one window of a driven program by what a person sees: buttons by their captions,
// edits by the labels before them. Every action goes through the program's message
// queue and returns once the program has handled it.
class WindowDriver {
 public:
  WindowDriver(DrivenProgram& program, HWND window) : program_(program), window_(window) {}

  HWND Window() const { return window_; }
  // The visible button with this caption (mnemonic ampersands included); null if none.
  HWND Button(std::wstring_view caption) const;
  // The control right after the visible static with this text in the z-order: the
  // control that label names for a screen reader; null if none.
  HWND Labelled(std::wstring_view label) const;
  // The window text of a control: an edit's text, a control's accessible name.
  std::wstring Text(HWND control) const;
  bool Enabled(HWND control) const;

  // Types each character as a keystroke (WM_CHAR): the program sees one change each.
  // False when the control is disabled (a person could not type there) or the program
  // did not take the keys.
  bool Type(HWND edit, std::wstring_view text);
  // Selects everything in the edit and deletes it with Backspace.
  bool Clear(HWND edit);
  // Clicks the button; false when it is disabled or the program did not take the click.
  bool Press(HWND button);
  // What a click on the close box does.
  void Close();
  // The control that has the keyboard focus in the window's thread; null if none.
  HWND Focused() const;
  // Presses and releases a key on the focused control as the keyboard does: through the
  // program's message loop, which handles Tab, Space and mnemonics. Returns once the key
  // is on its way; wait for its effect (WaitForFocusMove, a dialog, a changed text).
  bool Key(WORD virtualKey);
  // Waits until the focus is on another control than `from` (bounded by the program's
  // limit); the new one, or null.
  HWND WaitForFocusMove(HWND from);
  // The colour the screen shows in the middle of a control.
  COLORREF CentreColour(HWND control) const;
  // Writes what the screen shows of the whole window (frame included) as a 24-bit BMP.
  bool SaveScreenshot(const std::wstring& path) const;

 private:
  DrivenProgram& program_;
  HWND window_;
};

}  // namespace qn::tools
