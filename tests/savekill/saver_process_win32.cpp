#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>

#include "os/win32/unique_handle.h"
#include "saver_process.h"

namespace qn::savekill {

namespace {

using os::win32::unique_handle;

// The exit code TerminateProcess gives the program, so that its own end shows.
constexpr DWORD kKilled = 0x4B111ED;

[[noreturn]] void ThrowLastError(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

// The saver program in the folder of this test program.
std::filesystem::path SaverProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) ThrowLastError("GetModuleFileNameW");
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path() / "qn_config_saver.exe";
}

}  // namespace

struct SaverProcess::Running {
  unique_handle process;
  unique_handle output;
  bool ended = false;
};

SaverProcess::SaverProcess(const std::filesystem::path& folder)
    : running_(std::make_unique<Running>()) {
  const std::filesystem::path program = SaverProgram();
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) ThrowLastError("CreatePipe");
  running_->output.reset(readEnd);
  // Only the write end goes to the program, and it closes here right after the start,
  // so a read sees the end of the output as soon as the program is gone.
  const unique_handle input(writeEnd);
  if (!::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
    ThrowLastError("SetHandleInformation");
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = input.get();
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring commandLine = L"\"" + program.wstring() + L"\"";
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.c_str(), &startup, &started)) {
    ThrowLastError("CreateProcessW");
  }
  running_->process.reset(started.hProcess);
  const unique_handle thread(started.hThread);
}

SaverProcess::~SaverProcess() {
  if (running_->ended) return;
  ::TerminateProcess(running_->process.get(), kKilled);
  ::WaitForSingleObject(running_->process.get(), 10000);
}

int SaverProcess::NextReport() {
  unsigned char byte = 0;
  DWORD got = 0;
  if (::ReadFile(running_->output.get(), &byte, 1, &got, nullptr) && got == 1) return byte;
  return -1;
}

bool SaverProcess::Kill(std::string& reports, std::string& ending) {
  // Fails only when the program has ended already; its exit code tells.
  ::TerminateProcess(running_->process.get(), kKilled);
  if (::WaitForSingleObject(running_->process.get(), 30000) != WAIT_OBJECT_0) {
    throw std::runtime_error("the saver did not end within 30 s of TerminateProcess");
  }
  running_->ended = true;
  for (int byte = NextReport(); byte >= 0; byte = NextReport()) reports += static_cast<char>(byte);
  DWORD code = 0;
  if (!::GetExitCodeProcess(running_->process.get(), &code)) ThrowLastError("GetExitCodeProcess");
  if (code == kKilled) return true;
  char text[40];
  std::snprintf(text, sizeof text, "exit code 0x%08lX", static_cast<unsigned long>(code));
  ending = text;
  return false;
}

}  // namespace qn::savekill
