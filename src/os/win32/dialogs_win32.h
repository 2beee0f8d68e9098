#pragma once

#include "os/dialogs.h"

namespace qn::os::win32 {

// Task dialogs where comctl32 version 6 offers them, classic message boxes elsewhere.
class Win32Dialogs : public Dialogs {
 public:
  void ShowMessage(const MessageDialog& dialog) override;
};

}  // namespace qn::os::win32
