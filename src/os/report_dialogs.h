#pragma once

#include <functional>

#include "common/text.h"

namespace qn::os {

// A report the user reads and can hand on: its text, a button that copies it and a
// button that closes the dialog.
struct ReportDialog {
  String caption;         // window caption
  String heading;         // main instruction
  String text;            // the report, one line per finding
  bool problems = false;  // the error icon instead of the information icon
  String copyButton;      // caption of the button that calls `copy`
  String closeButton;     // caption of the button that ends the dialog
};

class ReportDialogs {
 public:
  virtual ~ReportDialogs() = default;
  // Shows the report and returns when the user has closed it. Each press of the copy
  // button calls `copy` and leaves the dialog open; a failure `copy` throws is not
  // passed on (the dialog stays as it is). Where the platform offers no such dialog,
  // a message box asks whether to copy the report before it closes. The text is shown
  // as ShownText gives it.
  virtual void ShowReport(const ReportDialog& dialog, const std::function<void()>& copy) = 0;
};

}  // namespace qn::os
