#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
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

// "information", "error", ... for reports.
const wchar_t* IconName(DialogIcon icon);
// "OK pressed", "closed", ... for reports.
const wchar_t* EndName(DialogEnd end);

// One line per dialog and a last line with the exit code or the timeout.
std::wstring FormatReport(const RunResult& result);

}  // namespace qn::tools
