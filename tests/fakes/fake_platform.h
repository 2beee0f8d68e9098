#pragma once

#include <vector>

#include "os/dialogs.h"
#include "os/environment.h"

namespace qn::fakes {

// Records every dialog instead of showing it.
class FakeDialogs : public os::Dialogs {
 public:
  void ShowMessage(const os::MessageDialog& dialog) override { shown.push_back(dialog); }
  std::vector<os::MessageDialog> shown;
};

class FakeEnvironment : public os::Environment {
 public:
  String ExecutablePath() override { return executablePath; }
  String LogonUserName() override { return logonUserName; }
  String executablePath = u"C:\\Program Files\\Quillon for Mondrel\\qn_Mondrel.exe";
  String logonUserName = u"anna";
};

}  // namespace qn::fakes
