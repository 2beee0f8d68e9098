#pragma once

#include "os/collation.h"

namespace qn::os::win32 {

// The user locale's comparison (CompareStringEx with NORM_IGNORECASE) and upper case
// (LCMapStringEx with LCMAP_UPPERCASE).
class Win32Collation : public Collation {
 public:
  int CompareIgnoringCase(StringView a, StringView b) override;
  String ToUpper(StringView text) override;
};

}  // namespace qn::os::win32
