#pragma once

#include "common/text.h"

namespace qn::os {

// The user locale's rules for texts: comparison with letter case ignored, and upper case.
class Collation {
 public:
  virtual ~Collation() = default;
  // Negative, zero or positive as a sorts before, equal to or after b.
  virtual int CompareIgnoringCase(StringView a, StringView b) = 0;
  // The whole text in upper case as the user locale converts it ("äpfel" -> "ÄPFEL").
  virtual String ToUpper(StringView text) = 0;
};

}  // namespace qn::os
