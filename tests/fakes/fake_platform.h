#pragma once

#include <functional>
#include <vector>

#include "os/dialogs.h"
#include "os/environment.h"
#include "os/report_dialogs.h"

namespace qn::fakes {

// Records every dialog instead of showing it.
class FakeDialogs : public os::Dialogs {
 public:
  void ShowMessage(const os::MessageDialog& dialog) override { shown.push_back(dialog); }
  std::vector<os::MessageDialog> shown;
};

// Records every report and presses its copy button `copies` times before it closes.
class FakeReportDialogs : public os::ReportDialogs {
 public:
  void ShowReport(const os::ReportDialog& dialog, const std::function<void()>& copy) override {
    shown.push_back(dialog);
    for (int i = 0; i < copies; ++i) copy();
  }
  std::vector<os::ReportDialog> shown;
  int copies = 0;
};

class FakeEnvironment : public os::Environment {
 public:
  String ExecutablePath() override { return executablePath; }
  String LogonUserName() override { return logonUserName; }
  String executablePath = u"C:\\Program Files\\Quillon for Mondrel\\qn_Mondrel.exe";
  String logonUserName = u"anna";
};

}  // namespace qn::fakes
