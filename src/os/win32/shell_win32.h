#pragma once

#include <cstdint>
#include <optional>

#include "common/text.h"
#include "os/shell.h"

namespace qn::os::win32 {

// ShellExecuteW with the verb "open".
class Win32Shell : public Shell {
 public:
  std::intptr_t Open(const String& file, const std::optional<String>& parameters) override;
};

}  // namespace qn::os::win32
