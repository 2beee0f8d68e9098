#pragma once

#include "common/text.h"

namespace qn::os {

// The system's ANSI code page, for the 8-bit "short strings" of the ELO client's
// interface.
class AnsiCodePage {
 public:
  virtual ~AnsiCodePage() = default;
  // The text as a short string holds it: converted to the ANSI code page (characters
  // it lacks become its default character), cut after 255 bytes without splitting a
  // double-byte character, and read back as UTF-16.
  virtual String ToShortString(StringView text) = 0;
};

}  // namespace qn::os
