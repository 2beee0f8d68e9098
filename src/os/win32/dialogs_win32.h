#pragma once

#include <windows.h>

#include "os/dialogs.h"

namespace qn::os::win32 {

// Task dialogs where comctl32 version 6 offers them, classic message boxes elsewhere.
class Win32Dialogs : public Dialogs {
 public:
  // Messages are modal to the owner window, or stand alone without one.
  explicit Win32Dialogs(HWND owner = nullptr) noexcept : owner_(owner) {}
  void ShowMessage(const MessageDialog& dialog) override;

 private:
  HWND owner_;
};

}  // namespace qn::os::win32
