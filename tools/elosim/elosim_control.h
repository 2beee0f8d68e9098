#pragma once

// The test side of the stand-ins in tools/: the ELO client simulator (qn_elosim), the
// recording browser (qn_browserrec) and the Internet Explorer windows (qn_iewindows).
// The stand-ins must sit beside the test program, as the build puts them. Every wait is
// bounded; failures throw std::runtime_error or std::system_error.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elosim/classes.h"
#include "os/win32/unique_handle.h"

namespace qn::elosim {

// The built-in scenario's archive: the Indexserver simulator's two documents and a folder.
inline constexpr const wchar_t* kInvoiceGuid = L"(1A2B3C4D-0000-4000-8000-00000000A001)";
inline constexpr const wchar_t* kPlanGuid = L"(1A2B3C4D-0000-4000-8000-00000000A002)";
inline constexpr const wchar_t* kFolderGuid = L"(1A2B3C4D-0000-4000-8000-000000000100)";
inline constexpr int kInvoiceId = 4711;  // "Rechnung 2024/0815", type 254
inline constexpr int kPlanId = 4712;     // "50% + Plan [A]", type 255
inline constexpr int kFolderId = 100;    // "Rechnungen", type 1

// A file beside the running program.
std::wstring BesideThisProgram(std::wstring_view fileName);
// A path in the temporary folder that no file has yet: <stem>-<process>-<counter><extension>.
std::wstring FreshTempPath(std::wstring_view stem, std::wstring_view extension);

// Runs the command line (CreateProcessW, no application name) and returns the exit code;
// throws when it cannot start or is still running at the limit (it is then terminated).
DWORD RunAndWait(const std::wstring& commandLine,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

// One line of the simulator's call log, taken apart (format in tools/elosim/README.md).
struct Call {
  std::wstring client;  // the ProgID: "Elo.professional", "Elo.office", "ELO.enterprise"
  std::wstring what;    // "GetIDsOfNames", "Invoke", "Create", "Release", "Create failed:"
  std::wstring member;  // GetIDsOfNames: the names as asked; Invoke: the member's own name;
                        // Create: "local" or "inproc"; Create failed: the reason
  std::wstring kind;    // Invoke: "METHOD", "METHOD|PROPERTYGET", ...
  LCID locale = 0;      // Invoke: the locale passed (0 unless the line names one)
  std::vector<std::wstring> types;  // Invoke: the arguments' VARIANT types, call order
  std::vector<std::wstring> args;   // Invoke: the arguments as the member took them
                                    // (numbers in decimal, texts unquoted), call order
  std::wstring argsText;            // Invoke: the same as the log writes them, texts quoted
  std::wstring outcome;             // after "-> ": "I4 1", "BSTR \"x\"", "NULL", "EMPTY",
                                    // "DISP_E_EXCEPTION \"text\"", "DISP_E_UNKNOWNNAME", ...
  std::wstring line;                // the whole line

  // "GotoId(4711)", "GetObjFromGuid(\"(1A2B...)\")": the member with its arguments, texts
  // quoted; for lines other than Invoke the line after the ProgID.
  std::wstring Brief() const;
};

// Takes a log line apart; nullopt when it is not one the simulator writes.
std::optional<Call> ParseCall(std::wstring_view line);

// How the simulator is registered: the local server (qn_elosim.exe) or the in-process
// server (qn_elosim.dll).
enum class SimForm { LocalServer, InProcess };

// The local servers (qn_elosim.exe) running now.
size_t RunningLocalServers();
// Waits until no local server runs: one ends once its last object is gone, and a
// creation that reaches it while it ends fails. False at the limit.
bool WaitForNoLocalServer(std::chrono::milliseconds limit = std::chrono::seconds(15));

// How this test lane registers the simulator: as a local server, as the real clients
// are, unless the environment variable QN_ELOSIM_FORM says "inproc" (the emulated
// 32-bit lane, where no local server can start).
SimForm SimFormOfThisLane();

// The simulator for one test: registered in the chosen form, with the built-in scenario
// and an empty call log; the destructor removes the registration, the registry values
// and the files again. For the local server the RpcSs service must run (it is started
// when it does not); the constructor throws, naming the cause, when it cannot.
class EloSim {
 public:
  explicit EloSim(SimForm form = SimForm::LocalServer);
  EloSim(const EloSim&) = delete;
  EloSim& operator=(const EloSim&) = delete;
  ~EloSim();

  // Writes a scenario (tools/elosim/README.md) as UTF-8; objects created from now on use
  // it. ClearScenario goes back to the built-in one.
  void SetScenario(std::wstring_view text);
  void ClearScenario();

  // Empties the call log.
  void ClearCalls();
  std::vector<std::wstring> LogLines() const;
  // Every line taken apart; throws on a line ParseCall refuses.
  std::vector<Call> Calls() const;
  // The Invoke lines only, as Call::Brief gives them: the sequence of client calls.
  std::vector<std::wstring> Invocations() const;

  const std::wstring& CallLogPath() const { return logPath_; }

  // What a logged-in ELO Windows client leaves in the registry, and how a program finds
  // it: HKCU\Software\ELO Digital\Elo32.1\Options "ActiveUser" (REG_SZ) for
  // "Elo.professional", Elo32.2 for "Elo.office". ClearActiveUsers removes both values;
  // the destructor does too.
  static void SetActiveUser(ClientKind kind, const std::wstring& name);
  static void ClearActiveUsers();

 private:
  std::wstring scenarioPath_;
  std::wstring logPath_;
};

// One start of the recording browser.
struct BrowserStart {
  std::wstring exe;          // the path it ran from
  std::wstring commandLine;  // exactly as GetCommandLineW gave it
};

// The recording browser for one test: a fresh log named in the registry. Register* make
// it the http and https handler; the destructor undoes that and removes the log.
class BrowserRecorder {
 public:
  BrowserRecorder();
  BrowserRecorder(const BrowserRecorder&) = delete;
  BrowserRecorder& operator=(const BrowserRecorder&) = delete;
  ~BrowserRecorder();

  // "<qn_browserrec.exe>" "%1"
  void RegisterHttp();
  // Copies the recorder to <folder>\iexplore.exe; the command "<that>" -nohome.
  void RegisterIe(const std::wstring& folder);
  std::wstring RecorderPath() const;

  std::vector<BrowserStart> Starts() const;
  // Waits until at least `count` starts are logged (a shell start returns before the
  // browser has run); returns what is logged by then.
  std::vector<BrowserStart> WaitForStarts(
      size_t count, std::chrono::milliseconds limit = std::chrono::seconds(15)) const;
  // Waits until no qn_browserrec.exe runs: a program that started one has ended, and the
  // starts it made are logged by then (the shell creates the browser's process before it
  // returns, and the recorder logs before it ends). False at the limit.
  bool WaitUntilNoneRuns(std::chrono::milliseconds limit = std::chrono::seconds(15)) const;

 private:
  std::wstring logPath_;
};

// qn_iewindows running with the given windows, ready when the constructor returns.
class IeWindows {
 public:
  IeWindows(const std::wstring& frameTitle, const std::optional<std::wstring>& tabTitle,
            int seconds = 120);
  IeWindows(const IeWindows&) = delete;
  IeWindows& operator=(const IeWindows&) = delete;
  // Ends the program if it still runs.
  ~IeWindows();

  // For when the program under test has ended: tells the stand-in to stop (its stop
  // message is queued behind every WM_CLOSE that program posted), waits for it to end
  // and returns what it recorded: "closed=TabWindowClass", "closed=IEFrame", one such
  // entry per WM_CLOSE, blank-separated, or "closed=none"; "limit ..." when its own time
  // limit ended it before the stop.
  std::wstring WaitClosed(std::chrono::milliseconds limit = std::chrono::seconds(15));
  // What it has recorded; empty until it ended.
  std::wstring Closed() const;

 private:
  os::win32::unique_handle process_;
  DWORD thread_ = 0;
};

}  // namespace qn::elosim
