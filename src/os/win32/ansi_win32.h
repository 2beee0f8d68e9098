#pragma once

#include <windows.h>

#include "common/text.h"
#include "os/ansi.h"

namespace qn::os::win32 {

// The text as a short string in `codePage` holds it: converted (characters the code
// page lacks become its default character, no best fit), cut after 255 bytes between
// two characters, and read back as UTF-16. Takes single-byte, double-byte and UTF-8
// code pages.
String ShortString(StringView text, UINT codePage);

// The system's ANSI code page (GetACP).
class Win32AnsiCodePage : public AnsiCodePage {
 public:
  String ToShortString(StringView text) override;
};

}  // namespace qn::os::win32
