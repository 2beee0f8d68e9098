#include "elosim/ie_windows.h"

#include <thread>
#include <utility>

#include "common/files.h"
#include "common/process.h"
#include "common/registry.h"
#include "common/report.h"
#include "common/test_keys.h"

namespace qn::elosim {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 20ms;

}  // namespace

IeWindows::IeWindows(const std::wstring& frameTitle, const std::optional<std::wstring>& tabTitle,
                     int seconds) {
  tools::DeleteValue(HKEY_CURRENT_USER, tools::kIeWindowsKey, tools::kReadyValue);
  tools::DeleteValue(HKEY_CURRENT_USER, tools::kIeWindowsKey, tools::kClosedValue);
  std::wstring command = tools::CommandLineArgument(tools::BesideThisProgram(L"qn_iewindows.exe")) +
                         L" --frame " + tools::CommandLineArgument(frameTitle) + L" --seconds " +
                         std::to_wstring(seconds);
  if (tabTitle) command += L" --tab " + tools::CommandLineArgument(*tabTitle);
  tools::StartedProcess started = tools::StartProcessOrThrow(command);
  process_ = std::move(started.process);
  thread_ = started.threadId;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (tools::ReadText(HKEY_CURRENT_USER, tools::kIeWindowsKey, tools::kReadyValue) != L"ready") {
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) {
      tools::Fail(L"qn_iewindows ended before its windows were ready: " + command);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      tools::Fail(L"qn_iewindows not ready in time: " + command);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

IeWindows::~IeWindows() { tools::EndProcess(process_.get(), 1); }

std::wstring IeWindows::WaitClosed(std::chrono::milliseconds limit) {
  // Fails harmlessly when the stand-in already ended at its own limit.
  ::PostThreadMessageW(thread_, WM_APP, 0, 0);
  if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    tools::Fail(L"qn_iewindows still running at the limit");
  }
  return Closed();
}

std::wstring IeWindows::Closed() const {
  return tools::ReadText(HKEY_CURRENT_USER, tools::kIeWindowsKey, tools::kClosedValue)
      .value_or(L"");
}

}  // namespace qn::elosim
