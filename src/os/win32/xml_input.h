#pragma once

#include <windows.h>

#include <string_view>

#include "common/text.h"
#include "os/xml.h"

// What the Windows XML parsers of this build share: the checks of the raw input that
// run before any parser sees it, and their COM error texts.
namespace qn::os::win32 {

XmlError OutOfMemory();
XmlError ComFailure(StringView what, HRESULT result);
// Throws OutOfMemory or ComFailure for a failed result.
void Check(HRESULT result, StringView what);

// Refuses, with the place where there is one, input above the size limit, empty input,
// a DOCTYPE in the prolog and a NUL anywhere. The parsers of Windows refuse those
// themselves; Wine's either do not or report them without a place.
void CheckXmlInput(std::string_view bytes, const XmlLimits& limits);

}  // namespace qn::os::win32
