#pragma once

// Finding, reading and answering the dialogs of another process: task dialogs and
// message boxes, as a person sees them.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace qn::tools {

// The icon a dialog shows, told from its pixels on the screen.
enum class DialogIcon { None, Information, Warning, Error, Question, Unknown };

// How a dialog the driver found left the screen.
enum class DialogEnd {
  OkPressed,        // the driver pressed its OK (or only) button and the dialog went away
  Closed,           // it went away without that press taking effect: the program closed
                    // it, or the driver's WM_CLOSE after the press was refused
  GoneWithProcess,  // the process ended while the dialog was showing
  StillShowing,     // it was still there when the driver gave up on it
};

// One dialog as the driver saw it before pressing its button, and how it ended.
struct DialogRecord {
  std::wstring caption;               // window title
  std::wstring heading;               // main instruction of a task dialog; empty otherwise
  std::wstring text;                  // content text (task dialog) or message (message box)
  std::vector<std::wstring> statics;  // all static texts, top to bottom in creation order
  std::vector<std::wstring> buttons;  // button captions in creation order
  DialogIcon icon = DialogIcon::None;
  bool isTaskDialog = false;  // a task dialog rather than a classic message box
  DialogEnd end = DialogEnd::StillShowing;
};

// "information", "error", ... for reports.
const wchar_t* IconName(DialogIcon icon);
// "OK pressed", "closed", ... for reports.
const wchar_t* EndName(DialogEnd end);

// Visible top-level dialog windows ("#32770") of the process.
std::vector<HWND> DialogsOf(DWORD processId);
// Whether the process shows a visible top-level window that is no dialog.
bool HasVisibleWindow(DWORD processId);
// True once the dialog has a labelled button: until then Wine may still be building
// it, and its texts would read back empty.
bool IsComplete(HWND dialog);
// Caption, texts, buttons and (with readIcon) the icon; `end` is left StillShowing.
DialogRecord ReadDialog(HWND dialog, bool readIcon);
// Presses the dialog's OK (or only) button; when that does not end it, closes it and
// waits up to dismissTimeout (never past deadline) for it to go.
DialogEnd Dismiss(HWND dialog, HANDLE process, std::chrono::milliseconds dismissTimeout,
                  std::chrono::steady_clock::time_point deadline);

}  // namespace qn::tools
