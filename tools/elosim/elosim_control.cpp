#include "elosim/elosim_control.h"

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/files.h"
#include "common/registry.h"
#include "common/report.h"
#include "common/test_keys.h"
#include "os/win32/environment_win32.h"
#include "os/win32/unique_handle.h"
#include "os/win32/wide.h"

namespace qn::elosim {
namespace {

using os::win32::unique_handle;
using namespace std::chrono_literals;

constexpr auto kPollInterval = 20ms;
constexpr const wchar_t* kActiveUserValue = L"ActiveUser";

std::wstring OptionsKey(ClientKind kind) {
  return kind == ClientKind::Office ? L"Software\\ELO Digital\\Elo32.2\\Options"
                                    : L"Software\\ELO Digital\\Elo32.1\\Options";
}

[[noreturn]] void Fail(const std::wstring& what) { throw std::runtime_error(tools::ToUtf8(what)); }

// One argument in the form the C runtime splits back into the same text.
std::wstring QuoteArgument(std::wstring_view text) {
  return os::win32::ToWide(QuotedArgument(os::win32::FromWide(text)));
}

// Starts the command line; `thread`, when given, receives the id of its first thread.
unique_handle StartProcess(const std::wstring& commandLine, DWORD* thread = nullptr) {
  std::wstring mutableLine = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "CreateProcessW " + tools::ToUtf8(commandLine));
  }
  const unique_handle threadHandle(info.hThread);
  if (thread != nullptr) *thread = info.dwThreadId;
  return unique_handle(info.hProcess);
}

std::vector<std::wstring> ReadLines(const std::wstring& path) {
  const std::wstring text = tools::FromUtf8(tools::ReadFileBytes(path).value_or(""));
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) break;  // a line still being written
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void EmptyFile(const std::wstring& path) {
  const os::win32::unique_file file(::CreateFileW(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) Fail(L"cannot create " + tools::Quoted(path));
}

// Takes the next blank-separated word off the front of `rest`.
std::wstring_view NextWord(std::wstring_view& rest) {
  const size_t blank = rest.find(L' ');
  const std::wstring_view word = rest.substr(0, blank);
  rest.remove_prefix(blank == std::wstring_view::npos ? rest.size() : blank + 1);
  return word;
}

bool IsNumber(std::wstring_view text) {
  if (text.starts_with(L'-')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// The arguments of an Invoke line, "(4711, \"text\")", into `call`; the rest after ")".
bool ParseArguments(std::wstring_view& rest, Call& call) {
  if (rest.empty() || rest.front() != L'(') return false;
  const std::wstring_view all = rest;
  rest.remove_prefix(1);
  while (!rest.empty() && rest.front() != L')') {
    if (!call.args.empty()) {
      if (!rest.starts_with(L", ")) return false;
      rest.remove_prefix(2);
    }
    if (rest.front() == L'"') {
      const std::optional<tools::Unquoted> text = tools::ParseQuoted(rest);
      if (!text) return false;
      call.args.push_back(text->text);
      rest.remove_prefix(text->length);
    } else {
      const size_t end = rest.find_first_of(L",)");
      const std::wstring_view number = rest.substr(0, end);
      if (end == std::wstring_view::npos || !IsNumber(number)) return false;
      call.args.emplace_back(number);
      rest.remove_prefix(end);
    }
  }
  if (rest.empty()) return false;
  rest.remove_prefix(1);
  call.argsText = all.substr(1, all.size() - rest.size() - 2);
  return true;
}

struct service_handle_traits {
  using type = SC_HANDLE;
  static SC_HANDLE invalid() noexcept { return nullptr; }
  static void close(SC_HANDLE handle) noexcept { ::CloseServiceHandle(handle); }
};
using unique_service_handle = os::win32::unique_any<service_handle_traits>;

// COM starts a local server through the RpcSs service, and starts that service itself
// when it is not running; where it cannot be started (a Wine prefix whose boot left two
// service managers running), every creation would wait about 50 s and fail with
// E_NOINTERFACE. Starting it here turns that into one clear failure.
void EnsureRpcSsRuns() {
  const unique_service_handle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) Fail(L"the service manager cannot be opened");
  const unique_service_handle service(
      ::OpenServiceW(manager.get(), L"RpcSs", SERVICE_QUERY_STATUS | SERVICE_START));
  if (!service) Fail(L"the RpcSs service cannot be opened");
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  for (bool started = false;;) {
    SERVICE_STATUS status{};
    if (::QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING) {
      return;
    }
    if (!started) {
      started = ::StartServiceW(service.get(), 0, nullptr) ||
                ::GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
      if (!started) {
        Fail(L"the RpcSs service does not start (error " + std::to_wstring(::GetLastError()) +
             L"), so no local COM server can; in Wine, a prefix whose boot left two "
             L"services.exe running needs its wineserver restarted");
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) Fail(L"the RpcSs service does not run");
    std::this_thread::sleep_for(kPollInterval);
  }
}

// The processes running now whose executable file has this name.
size_t RunningProcesses(const wchar_t* exeName) {
  const os::win32::unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  size_t count = 0;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, exeName) == 0) ++count;
  }
  return count;
}

// Waits until no process of that name runs; false at the limit.
bool WaitForNoProcess(const wchar_t* exeName, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (RunningProcesses(exeName) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

constexpr const wchar_t* kLocalServerExe = L"qn_elosim.exe";
constexpr const wchar_t* kRecorderExe = L"qn_browserrec.exe";

}  // namespace

size_t RunningLocalServers() { return RunningProcesses(kLocalServerExe); }

bool WaitForNoLocalServer(std::chrono::milliseconds limit) {
  return WaitForNoProcess(kLocalServerExe, limit);
}

SimForm SimFormOfThisLane() {
  wchar_t form[16] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"QN_ELOSIM_FORM", form, std::size(form));
  return length < std::size(form) && std::wstring_view(form, length) == L"inproc"
             ? SimForm::InProcess
             : SimForm::LocalServer;
}

std::wstring BesideThisProgram(std::wstring_view fileName) {
  const std::wstring self = os::win32::ToWide(os::win32::Win32Environment().ExecutablePath());
  return self.substr(0, self.find_last_of(L'\\') + 1) + std::wstring(fileName);
}

std::wstring FreshTempPath(std::wstring_view stem, std::wstring_view extension) {
  static std::atomic<unsigned> counter{0};
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) Fail(L"GetTempPathW failed");
  return std::wstring(folder) + std::wstring(stem) + L"-" +
         std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
         std::wstring(extension);
}

DWORD RunAndWait(const std::wstring& commandLine, std::chrono::milliseconds limit) {
  const unique_handle process = StartProcess(commandLine);
  if (::WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 5000);
    Fail(L"still running at the limit: " + commandLine);
  }
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.get(), &exitCode);
  return exitCode;
}

std::wstring Call::Brief() const {
  if (what == L"Invoke") return member + L"(" + argsText + L")";
  return line.substr(std::min(line.size(), client.size() + 1));
}

std::optional<Call> ParseCall(std::wstring_view line) {
  Call call;
  call.line = line;
  std::wstring_view rest = line;
  call.client = NextWord(rest);
  call.what = NextWord(rest);
  if (call.client.empty()) return std::nullopt;
  if (call.what == L"Release") return rest.empty() ? std::optional<Call>(call) : std::nullopt;
  if (call.what == L"Create") {
    if (rest.starts_with(L"failed: ")) {
      call.what = L"Create failed:";
      call.member = rest.substr(8);
      return call;
    }
    call.member = rest;
    return call.member == L"local" || call.member == L"inproc" ? std::optional<Call>(call)
                                                               : std::nullopt;
  }
  const size_t arrow = rest.find(L" -> ");
  if (call.what == L"GetIDsOfNames") {
    call.member = rest.substr(0, arrow);
    if (arrow != std::wstring_view::npos) call.outcome = rest.substr(arrow + 4);
    return call.member.empty() ? std::nullopt : std::optional<Call>(call);
  }
  if (call.what != L"Invoke") return std::nullopt;
  call.member = NextWord(rest);
  call.kind = NextWord(rest);
  while (!rest.empty() && rest.front() != L'(') {
    const std::wstring_view word = NextWord(rest);
    if (word.starts_with(L"lcid=")) {
      call.locale =
          static_cast<LCID>(std::wcstoul(std::wstring(word.substr(5)).c_str(), nullptr, 10));
    } else {
      call.types.emplace_back(word);
    }
  }
  if (!ParseArguments(rest, call) || !rest.starts_with(L" -> ")) return std::nullopt;
  call.outcome = rest.substr(4);
  return call;
}

EloSim::EloSim(SimForm form)
    : scenarioPath_(FreshTempPath(L"elosim-scenario", L".txt")),
      logPath_(FreshTempPath(L"elosim-calls", L".log")) {
  if (form == SimForm::LocalServer) EnsureRpcSsRuns();
  EmptyFile(logPath_);
  tools::DeleteValue(HKEY_CURRENT_USER, tools::kEloSimKey, tools::kScenarioValue);
  tools::WriteText(HKEY_CURRENT_USER, tools::kEloSimKey, tools::kCallLogValue, logPath_);
  const std::wstring command =
      QuoteArgument(BesideThisProgram(L"qn_elosim.exe")) +
      (form == SimForm::LocalServer ? L" /regserver" : L" /regserver-inproc");
  if (RunAndWait(command) != 0) Fail(L"registration failed: " + command);
}

EloSim::~EloSim() {
  try {
    ClearActiveUsers();
    RunAndWait(QuoteArgument(BesideThisProgram(L"qn_elosim.exe")) + L" /unregserver");
    tools::DeleteTree(HKEY_CURRENT_USER, tools::kEloSimKey);
  } catch (...) {
    // A test that failed to tidy up leaves keys the next EloSim overwrites.
  }
  ::DeleteFileW(scenarioPath_.c_str());
  ::DeleteFileW(logPath_.c_str());
}

void EloSim::SetScenario(std::wstring_view text) {
  EmptyFile(scenarioPath_);
  if (!tools::AppendLine(scenarioPath_, text)) Fail(L"cannot write " + scenarioPath_);
  tools::WriteText(HKEY_CURRENT_USER, tools::kEloSimKey, tools::kScenarioValue, scenarioPath_);
}

void EloSim::ClearScenario() {
  tools::DeleteValue(HKEY_CURRENT_USER, tools::kEloSimKey, tools::kScenarioValue);
}

void EloSim::SetActiveUser(ClientKind kind, const std::wstring& name) {
  if (kind == ClientKind::Enterprise) Fail(L"the Java client keeps no active user here");
  tools::WriteText(HKEY_CURRENT_USER, OptionsKey(kind), kActiveUserValue, name);
}

void EloSim::ClearActiveUsers() {
  for (const ClientKind kind : {ClientKind::Professional, ClientKind::Office}) {
    tools::DeleteValue(HKEY_CURRENT_USER, OptionsKey(kind), kActiveUserValue);
  }
}

void EloSim::ClearCalls() { EmptyFile(logPath_); }

std::vector<std::wstring> EloSim::LogLines() const { return ReadLines(logPath_); }

std::vector<Call> EloSim::Calls() const {
  std::vector<Call> calls;
  for (const std::wstring& line : LogLines()) {
    std::optional<Call> call = ParseCall(line);
    if (!call) Fail(L"not a call log line: " + tools::Quoted(line));
    calls.push_back(std::move(*call));
  }
  return calls;
}

std::vector<std::wstring> EloSim::Invocations() const {
  std::vector<std::wstring> invocations;
  for (const Call& call : Calls()) {
    if (call.what == L"Invoke") invocations.push_back(call.Brief());
  }
  return invocations;
}

BrowserRecorder::BrowserRecorder() : logPath_(FreshTempPath(L"browserrec", L".log")) {
  EmptyFile(logPath_);
  tools::WriteText(HKEY_CURRENT_USER, tools::kBrowserKey, tools::kBrowserLogValue, logPath_);
}

BrowserRecorder::~BrowserRecorder() {
  try {
    RunAndWait(QuoteArgument(RecorderPath()) + L" /unregister");
    tools::DeleteTree(HKEY_CURRENT_USER, tools::kBrowserKey);
  } catch (...) {
    // As for EloSim: the next recorder overwrites what is left.
  }
  ::DeleteFileW(logPath_.c_str());
}

std::wstring BrowserRecorder::RecorderPath() const { return BesideThisProgram(kRecorderExe); }

bool BrowserRecorder::WaitUntilNoneRuns(std::chrono::milliseconds limit) const {
  return WaitForNoProcess(kRecorderExe, limit);
}

void BrowserRecorder::RegisterHttp() {
  const std::wstring command = QuoteArgument(RecorderPath()) + L" /register-http";
  if (RunAndWait(command) != 0) Fail(L"failed: " + command);
}

void BrowserRecorder::RegisterIe(const std::wstring& folder) {
  const std::wstring command =
      QuoteArgument(RecorderPath()) + L" /register-ie " + QuoteArgument(folder);
  if (RunAndWait(command) != 0) Fail(L"failed: " + command);
}

std::vector<BrowserStart> BrowserRecorder::Starts() const {
  std::vector<BrowserStart> starts;
  for (const std::wstring& line : ReadLines(logPath_)) {
    const std::optional<tools::Unquoted> exe = tools::ParseQuoted(line);
    const std::wstring_view rest =
        exe ? std::wstring_view(line).substr(exe->length) : std::wstring_view();
    const std::optional<tools::Unquoted> commandLine =
        rest.starts_with(L' ') ? tools::ParseQuoted(rest.substr(1)) : std::nullopt;
    if (!commandLine || commandLine->length + 1 != rest.size()) {
      Fail(L"not a browser log line: " + tools::Quoted(line));
    }
    starts.push_back(BrowserStart{exe->text, commandLine->text});
  }
  return starts;
}

std::vector<BrowserStart> BrowserRecorder::WaitForStarts(size_t count,
                                                         std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<BrowserStart> starts = Starts();
  while (starts.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollInterval);
    starts = Starts();
  }
  return starts;
}

IeWindows::IeWindows(const std::wstring& frameTitle, const std::optional<std::wstring>& tabTitle,
                     int seconds) {
  tools::DeleteValue(HKEY_CURRENT_USER, tools::kIeWindowsKey, tools::kReadyValue);
  tools::DeleteValue(HKEY_CURRENT_USER, tools::kIeWindowsKey, tools::kClosedValue);
  std::wstring command = QuoteArgument(BesideThisProgram(L"qn_iewindows.exe")) + L" --frame " +
                         QuoteArgument(frameTitle) + L" --seconds " + std::to_wstring(seconds);
  if (tabTitle) command += L" --tab " + QuoteArgument(*tabTitle);
  process_ = StartProcess(command, &thread_);
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (tools::ReadText(HKEY_CURRENT_USER, tools::kIeWindowsKey, tools::kReadyValue) != L"ready") {
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) {
      Fail(L"qn_iewindows ended before its windows were ready: " + command);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Fail(L"qn_iewindows not ready in time: " + command);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

IeWindows::~IeWindows() {
  if (::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), 5000);
  }
}

std::wstring IeWindows::WaitClosed(std::chrono::milliseconds limit) {
  // Fails harmlessly when the stand-in already ended at its own limit.
  ::PostThreadMessageW(thread_, WM_APP, 0, 0);
  if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    Fail(L"qn_iewindows still running at the limit");
  }
  return Closed();
}

std::wstring IeWindows::Closed() const {
  return tools::ReadText(HKEY_CURRENT_USER, tools::kIeWindowsKey, tools::kClosedValue)
      .value_or(L"");
}

}  // namespace qn::elosim
