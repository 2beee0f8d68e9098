#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/win32/unique_handle.h"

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

struct RunResult {
  bool started = false;
  DWORD startError = 0;   // GetLastError of CreateProcessW when not started
  bool timedOut = false;  // terminated at the limit, or because a dialog stayed
  DWORD exitCode = 0;
  std::vector<DialogRecord> dialogs;  // in the order they appeared
};

struct RunOptions {
  // From start to exit, including every dialog; the process is terminated at the limit.
  std::chrono::milliseconds timeout{15000};
  // How long a dialog may stay after its button was refused before the run gives up.
  std::chrono::milliseconds dismissTimeout{3000};
  bool readIcons = true;
};

// Exit code given to a process that the driver terminated at its limit.
inline constexpr DWORD kTerminatedExitCode = 0xDEAD;

// Starts the program with exactly this command line (CreateProcessW, no application name,
// so the first token names the executable as when Windows starts a URL handler), reads
// each dialog of the process, presses its OK button (or its only button), records how the
// dialog ended and waits for the exit. A dialog that stays ends the run: the process is
// terminated. Every wait is bounded by the options.
RunResult RunProgram(const std::wstring& commandLine, const RunOptions& options = {});

// The command line Windows runs for a clicked URL: the default value of
// HKCR\<scheme>\shell\open\command with every "%1" replaced by the URL; nullopt when the
// scheme has no such command.
std::optional<std::wstring> HandlerCommandLine(std::wstring_view url);

// A program started by the driver and kept running while a test works its window as a
// person would. Every wait is bounded by the options' timeout, counted from the start;
// each dialog of the program that shows meanwhile is read and its OK pressed, and the
// call that was waiting returns it. The destructor terminates a program still running.
class DrivenProgram {
 public:
  // Starts the program with exactly this command line (as RunProgram does); throws
  // std::runtime_error when it cannot be started.
  explicit DrivenProgram(const std::wstring& commandLine, const RunOptions& options = {});
  DrivenProgram(const DrivenProgram&) = delete;
  DrivenProgram& operator=(const DrivenProgram&) = delete;
  ~DrivenProgram();

  // Waits until a visible top-level window with this caption shows and its program
  // handles messages (its handle), or the program ends or the limit passes (null).
  HWND WaitForWindow(std::wstring_view caption);
  // Sends the message to a window of the program and waits until the program has
  // handled it (the sender does not block, so a modal dialog is answered meanwhile).
  // False when the program ended or the limit passed first.
  bool Deliver(HWND target, UINT message, WPARAM wParam, LPARAM lParam);
  // Waits until the program ends; false at the limit or once a dialog would not go
  // away, when it is terminated.
  bool WaitForExit();

  // The dialogs answered so far that the caller has not taken yet.
  std::vector<DialogRecord> TakeDialogs();
  // Whether the program ever showed a visible window that is no dialog.
  bool ShowedWindow() const { return showedWindow_; }
  bool TimedOut() const { return timedOut_; }
  // The exit code once the program has ended.
  DWORD ExitCode() const;
  HANDLE Process() const { return process_.get(); }

 private:
  friend RunResult RunProgram(const std::wstring& commandLine, const RunOptions& options);
  // A program RunProgram has started, with its limit counted from before the start.
  DrivenProgram(os::win32::unique_handle process, DWORD processId, const RunOptions& options,
                std::chrono::steady_clock::time_point deadline);

  // One look: answers new dialogs and notes a shown window; true once the program ended.
  bool Poll();

  RunOptions options_;
  std::chrono::steady_clock::time_point deadline_;
  os::win32::unique_handle process_;
  DWORD processId_ = 0;
  std::vector<HWND> handled_;
  std::vector<DialogRecord> dialogs_;
  bool showedWindow_ = false;
  bool timedOut_ = false;
  bool stuck_ = false;  // a dialog stayed after its button was pressed
};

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

// "information", "error", ... for reports.
const wchar_t* IconName(DialogIcon icon);
// "OK pressed", "closed", ... for reports.
const wchar_t* EndName(DialogEnd end);

// One line per dialog and a last line with the exit code or the timeout.
std::wstring FormatReport(const RunResult& result);

}  // namespace qn::tools
