#pragma once

#include "os/collation.h"

namespace qn::os::win32 {

// The user locale's comparison (CompareStringEx with NORM_IGNORECASE).
class Win32Collation : public Collation {
 public:
  int CompareIgnoringCase(StringView a, StringView b) override;
};

}  // namespace qn::os::win32
