#pragma once

// The test side of the Internet Explorer stand-in (qn_iewindows); see elosim_control.h.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "os/win32/unique_handle.h"

namespace qn::elosim {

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
