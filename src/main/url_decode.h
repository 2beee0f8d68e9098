#pragma once

#include "common/text.h"

namespace qn {

// Decodes a received link: "%uXXXX" gives that UTF-16 code unit, "%XX" one byte,
// every other character its low eight bits; the collected bytes are read as UTF-8.
// An escape whose characters are not hexadecimal contributes nothing, "+" stays "+",
// and ill-formed UTF-8 (also from a lone surrogate escape) becomes U+FFFD.
String UrlDecode(StringView text);

}  // namespace qn
