#pragma once

#include "common/text.h"

namespace qn::os {

// Facts about the running process.
class Environment {
 public:
  virtual ~Environment() = default;
  // Full path of the running executable (any length).
  virtual String ExecutablePath() = 0;
  // The name the process's own logon session carries (not an environment variable,
  // which any user could set); empty when the system does not report one.
  virtual String LogonUserName() = 0;
};

}  // namespace qn::os
