#pragma once

// Starting a program and seeing it through to its end: every dialog it shows is read
// and answered, and every wait is bounded.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/win32/unique_handle.h"
#include "uidriver/dialog_reader.h"

namespace qn::tools {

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

// One line per dialog and a last line with the exit code or the timeout.
std::wstring FormatReport(const RunResult& result);

}  // namespace qn::tools
