#pragma once

#include "os/environment.h"

namespace qn::os::win32 {

class Win32Environment : public Environment {
 public:
  // Throws Error in the unlikely case that the system cannot name the executable.
  String ExecutablePath() override;
  String LogonUserName() override;
};

}  // namespace qn::os::win32
