#pragma once

#include "common/text.h"

namespace qn::os {

// The user locale's comparison of texts, letter case ignored.
class Collation {
 public:
  virtual ~Collation() = default;
  // Negative, zero or positive as a sorts before, equal to or after b.
  virtual int CompareIgnoringCase(StringView a, StringView b) = 0;
};

}  // namespace qn::os
