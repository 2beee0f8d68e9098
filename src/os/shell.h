#pragma once

#include <cstdint>
#include <optional>

#include "common/text.h"

namespace qn::os {

// The Windows shell's "open" verb.
class Shell {
 public:
  virtual ~Shell() = default;
  // ShellExecute with the verb "open", no owner window, no working folder, shown
  // normally; `parameters` absent passes none. Returns the shell's result: above 32
  // when it started something.
  virtual std::intptr_t Open(const String& file, const std::optional<String>& parameters) = 0;
};

}  // namespace qn::os
