#pragma once

#include <windows.h>

#include <functional>

#include "os/report_dialogs.h"

namespace qn::os::win32 {

// A task dialog with the copy and the close button; where task dialogs are missing, a
// message box that asks whether to copy the report.
class Win32ReportDialogs : public ReportDialogs {
 public:
  explicit Win32ReportDialogs(HWND owner = nullptr) noexcept : owner_(owner) {}
  void ShowReport(const ReportDialog& dialog, const std::function<void()>& copy) override;

 private:
  HWND owner_;
};

}  // namespace qn::os::win32
