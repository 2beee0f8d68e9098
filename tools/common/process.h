#pragma once

// Starting, awaiting and ending the processes the test tools run.
#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>

#include "os/win32/unique_handle.h"

namespace qn::tools {

// A process StartProcess started; `process` is empty when the start failed.
struct StartedProcess {
  os::win32::unique_handle process;
  DWORD processId = 0;
  DWORD threadId = 0;  // its first thread
  DWORD error = 0;     // GetLastError of CreateProcessW when the start failed
};

// Starts the command line as it stands: no application name, so that its first token
// names the executable, as when Windows starts a URL handler.
StartedProcess StartProcess(const std::wstring& commandLine);
// The same; throws std::system_error when the process cannot start.
StartedProcess StartProcessOrThrow(const std::wstring& commandLine);

// One argument of a command line, quoted so that the C runtime splits it back into
// the same text.
std::wstring CommandLineArgument(std::wstring_view text);

// Terminates the process with this exit code unless it has ended, and waits a few
// seconds for it to go.
void EndProcess(HANDLE process, DWORD exitCode);

// Runs the command line and returns its exit code. Throws std::system_error when it
// cannot start and std::runtime_error when it is still running at the limit (it is then
// terminated).
DWORD RunAndWait(const std::wstring& commandLine,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

// The processes running now whose executable file has this name (e.g. L"qn_elosim.exe").
size_t RunningProcesses(const wchar_t* exeName);
// Terminates every process of that name running now, by its ID, with this exit code and
// waits for each as EndProcess does; how many there were.
size_t EndProcesses(const wchar_t* exeName, DWORD exitCode);
// Waits until no process of that name runs; false at the limit.
bool WaitForNoProcess(const wchar_t* exeName, std::chrono::milliseconds limit);

}  // namespace qn::tools
