/*
 * Starts a program, answers the dialogs it shows until it ends, and turns the outcome into a text
 * report. Poll takes a single look at the process; WaitForWindow, Deliver and WaitForExit each
 * call it in a loop, so a dialog is answered whichever of them is waiting. These loops share one
 * deadline, fixed before the process starts. RunProgram goes straight to WaitForExit, while a
 * caller holding a DrivenProgram can work a window first.
 */
#include "uidriver/process_runner.h"

#include <algorithm>
#include <cwchar>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/process.h"
#include "common/report.h"
#include "regdump/regdump.h"
#include "uidriver/window_query.h"

namespace qn::tools {
namespace {

using os::win32::unique_handle;
using Clock = std::chrono::steady_clock;

// Messages sent by Deliver whose handling the program has reported back, by number.
thread_local std::set<ULONG_PTR> delivered;
// Counts up for the whole thread and not per program, so a callback that arrives after its Deliver
// gave up is not taken for a newer message.
thread_local ULONG_PTR lastDelivery = 0;

// Windows calls this on the thread that sent the message, so it fills the same thread-local set
// that Deliver looks in.
void CALLBACK Delivered(HWND, UINT, ULONG_PTR number, LRESULT) { delivered.insert(number); }

}  // namespace

DrivenProgram::DrivenProgram(const std::wstring& commandLine, const RunOptions& options)
    : options_(options), deadline_(Clock::now() + options.timeout) {
  tools::StartedProcess started = StartProcess(commandLine);
  if (!started.process) {
    throw std::runtime_error("CreateProcessW failed with error " + std::to_string(started.error));
  }
  process_ = std::move(started.process);
  processId_ = started.processId;
}

DrivenProgram::DrivenProgram(unique_handle process, DWORD processId, const RunOptions& options,
                             std::chrono::steady_clock::time_point deadline)
    : options_(options), deadline_(deadline), process_(std::move(process)), processId_(processId) {}

RunResult RunProgram(const std::wstring& commandLine, const RunOptions& options) {
  RunResult result;
  // Taken before the start, so that the time CreateProcessW needs counts towards the limit.
  const Clock::time_point deadline = Clock::now() + options.timeout;
  tools::StartedProcess started = StartProcess(commandLine);
  if (!started.process) {
    result.startError = started.error;
    return result;
  }
  result.started = true;
  DrivenProgram program(std::move(started.process), started.processId, options, deadline);
  result.timedOut = !program.WaitForExit();
  result.dialogs = program.TakeDialogs();
  // Read only after WaitForExit: a process still running would report STILL_ACTIVE (259) here.
  result.exitCode = program.ExitCode();
  return result;
}

DrivenProgram::~DrivenProgram() { EndProcess(process_.get(), kTerminatedExitCode); }

bool DrivenProgram::Poll() {
  if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return true;
  if (HasVisibleWindow(processId_)) showedWindow_ = true;
  for (HWND dialog : DialogsOf(processId_)) {
    // An incomplete dialog is not entered in handled_, so the next look tries it again.
    if (std::find(handled_.begin(), handled_.end(), dialog) != handled_.end() ||
        !IsComplete(dialog)) {
      continue;
    }
    // Entered before the press, so a dialog that stays on the screen is neither recorded nor
    // pressed a second time.
    handled_.push_back(dialog);
    DialogRecord& record = dialogs_.emplace_back(ReadDialog(dialog, options_.readIcons));
    record.end = Dismiss(dialog, process_.get(), options_.dismissTimeout, deadline_);
    if (record.end == DialogEnd::StillShowing) {
      // WaitForExit gives up on this flag at once; WaitForWindow and Deliver go on to the
      // deadline.
      stuck_ = true;
      break;
    }
  }
  // A window handle may be reused by a later dialog once the earlier one is destroyed.
  std::erase_if(handled_, [](HWND dialog) { return !::IsWindow(dialog); });
  // A program that ended while its dialog was being dismissed is noticed by the next call.
  return false;
}

HWND DrivenProgram::WaitForWindow(std::wstring_view caption) {
  // FindWindowW needs a terminating null, which a string_view does not promise.
  const std::wstring wanted(caption);
  for (;;) {
    if (Poll()) return nullptr;
    HWND window = ::FindWindowW(nullptr, wanted.c_str());
    if (window != nullptr && ::IsWindowVisible(window)) {
      // Shown, and the program takes messages again: a window shown at the end of a long
      // start counts as hung until its thread next looks at its queue, and until then
      // the driver's reads of its controls would be refused.
      if (ProcessOf(window) == processId_) return Deliver(window, WM_NULL, 0, 0) ? window : nullptr;
    }
    if (Clock::now() >= deadline_) {
      timedOut_ = true;
      return nullptr;
    }
    ::WaitForSingleObject(process_.get(), kPollMs);
  }
}

bool DrivenProgram::Deliver(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  const ULONG_PTR number = ++lastDelivery;
  // Returns without waiting for the target; the number travels along and comes back through
  // Delivered.
  if (!::SendMessageCallbackW(target, message, wParam, lParam, Delivered, number)) return false;
  for (;;) {
    // The callback runs when this thread looks at its messages.
    MSG pending{};
    while (::PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&pending);
    // Looked at before Poll, so a message handled just before the program ended still counts.
    // Erasing the number keeps the set from growing.
    if (delivered.erase(number) != 0) return true;
    // A click whose handler opens a modal dialog does not report back until that dialog closes,
    // which happens here.
    if (Poll()) return false;
    if (Clock::now() >= deadline_) {
      timedOut_ = true;
      return false;
    }
    // Wakes early for the end of the process or for this thread's messages. A new dialog signals
    // neither, so kPollMs bounds the wait.
    const HANDLE process = process_.get();
    ::MsgWaitForMultipleObjects(1, &process, FALSE, kPollMs, QS_ALLINPUT);
  }
}

bool DrivenProgram::WaitForExit() {
  for (;;) {
    if (Poll()) return true;
    // Poll runs first, so a program found ended at the limit is not a timeout. A stuck dialog sets
    // timedOut_ too, even with time left.
    if (stuck_ || Clock::now() >= deadline_) {
      timedOut_ = true;
      EndProcess(process_.get(), kTerminatedExitCode);
      return false;
    }
    ::WaitForSingleObject(process_.get(), kPollMs);
  }
}

std::vector<DialogRecord> DrivenProgram::TakeDialogs() { return std::exchange(dialogs_, {}); }

DWORD DrivenProgram::ExitCode() const {
  DWORD code = 0;
  ::GetExitCodeProcess(process_.get(), &code);
  return code;
}

std::optional<std::wstring> HandlerCommandLine(std::wstring_view url) {
  const size_t colon = url.find(L':');
  if (colon == std::wstring_view::npos || colon == 0) return std::nullopt;
  const std::wstring key = std::wstring(url.substr(0, colon)) + L"\\shell\\open\\command";
  const std::optional<RegValue> command = ReadValue(HKEY_CLASSES_ROOT, key, L"");
  if (!command || (command->type != REG_SZ && command->type != REG_EXPAND_SZ)) return std::nullopt;
  std::wstring result = command->Text();
  // Variables are expanded before the URL goes in, so percent signs within the URL are not taken
  // for variables.
  if (command->type == REG_EXPAND_SZ) {
    const DWORD size = ::ExpandEnvironmentStringsW(result.c_str(), nullptr, 0);
    std::wstring expanded(size, L'\0');
    const DWORD written = ::ExpandEnvironmentStringsW(result.c_str(), expanded.data(), size);
    // The size counts the terminating null, so c_str() cuts it off. If expansion fails, the text
    // stays as registered.
    if (written != 0 && written <= size) result.assign(expanded.c_str());
  }
  for (size_t at = result.find(L"%1"); at != std::wstring::npos; at = result.find(L"%1", at)) {
    result.replace(at, 2, url);
    // Steps over the inserted URL: one that itself contains "%1", as in "foo:%10", would otherwise
    // be replaced within itself without end.
    at += url.size();
  }
  return result;
}

std::wstring FormatReport(const RunResult& result) {
  if (!result.started) {
    return L"not started: CreateProcessW failed with error " + std::to_wstring(result.startError) +
           L"\n";
  }
  std::wstring report;
  for (size_t i = 0; i < result.dialogs.size(); ++i) {
    const DialogRecord& dialog = result.dialogs[i];
    report += L"dialog " + std::to_wstring(i + 1) + L": ";
    report += dialog.isTaskDialog ? L"task dialog" : L"message box";
    report += L" caption=" + Quoted(dialog.caption);
    if (dialog.isTaskDialog) report += L" heading=" + Quoted(dialog.heading);
    report += L" text=" + Quoted(dialog.text);
    report += L" icon=";
    report += IconName(dialog.icon);
    report += L" buttons=[";
    for (size_t b = 0; b < dialog.buttons.size(); ++b) {
      report += (b == 0 ? L"" : L", ") + Quoted(dialog.buttons[b]);
    }
    report += L"] ";
    report += EndName(dialog.end);
    report += L"\n";
  }
  if (result.timedOut) {
    report += L"timeout: process terminated\n";
  } else {
    wchar_t hex[16];
    // The hex form makes status codes recognisable: 3221225477 prints as 0xC0000005. Ten
    // characters and the null fit the buffer.
    std::swprintf(hex, 16, L"0x%08lX", static_cast<unsigned long>(result.exitCode));
    report += L"exit code " + std::to_wstring(result.exitCode) + L" (" + hex + L")\n";
  }
  return report;
}

}  // namespace qn::tools
