#include "common/process.h"

#include <tlhelp32.h>

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/report.h"
#include "common/text.h"
#include "os/win32/wide.h"

namespace qn::tools {

StartedProcess StartProcess(const std::wstring& commandLine) {
  StartedProcess started;
  // CreateProcessW may write into the command line buffer, so it gets its own copy.
  std::wstring buffer = commandLine;
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    started.error = ::GetLastError();
    return started;
  }
  started.process.reset(info.hProcess);
  const os::win32::unique_handle thread(info.hThread);
  started.processId = info.dwProcessId;
  started.threadId = info.dwThreadId;
  return started;
}

std::wstring CommandLineArgument(std::wstring_view text) {
  return os::win32::ToWide(QuotedArgument(os::win32::FromWide(text)));
}

void EndProcess(HANDLE process, DWORD exitCode) {
  if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return;
  ::TerminateProcess(process, exitCode);
  ::WaitForSingleObject(process, 5000);
}

StartedProcess StartProcessOrThrow(const std::wstring& commandLine) {
  StartedProcess started = StartProcess(commandLine);
  if (!started.process) {
    throw std::system_error(static_cast<int>(started.error), std::system_category(),
                            "CreateProcessW " + ToUtf8(commandLine));
  }
  return started;
}

DWORD RunAndWait(const std::wstring& commandLine, std::chrono::milliseconds limit) {
  const os::win32::unique_handle process = StartProcessOrThrow(commandLine).process;
  if (::WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    EndProcess(process.get(), 1);
    Fail(L"still running at the limit: " + commandLine);
  }
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.get(), &exitCode);
  return exitCode;
}

namespace {

// The IDs of the processes running now whose executable file has this name.
std::vector<DWORD> ProcessIds(const wchar_t* exeName) {
  const os::win32::unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::vector<DWORD> ids;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, exeName) == 0) ids.push_back(entry.th32ProcessID);
  }
  return ids;
}

}  // namespace

size_t RunningProcesses(const wchar_t* exeName) { return ProcessIds(exeName).size(); }

size_t EndProcesses(const wchar_t* exeName, DWORD exitCode) {
  size_t ended = 0;
  for (const DWORD id : ProcessIds(exeName)) {
    const os::win32::unique_handle process(
        ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process) continue;
    EndProcess(process.get(), exitCode);
    ++ended;
  }
  return ended;
}

bool WaitForNoProcess(const wchar_t* exeName, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (RunningProcesses(exeName) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace qn::tools
