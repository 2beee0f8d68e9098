#pragma once

#include <windows.h>

#include <string_view>

#include "common/text.h"
#include "os/xml.h"

// What the Windows XML parsers of this build share: the checks of the raw input that
// run before any parser sees it, and the texts of their errors.
namespace qn::os::win32 {

inline constexpr StringView kNoDtd = u"Eine DTD (<!DOCTYPE ...>) ist nicht erlaubt.";
inline constexpr StringView kNotWellFormed = u"Das Dokument ist nicht wohlgeformt.";

// "Die XML-Daten konnten nicht gelesen werden (Zeile l, Spalte c): reason"; the place is
// left out where it is not known (0).
String ReadFailure(long line, long column, StringView reason);
XmlError OutOfMemory();
XmlError ComFailure(StringView what, HRESULT result);
// Throws OutOfMemory or ComFailure for a failed result.
void Check(HRESULT result, StringView what);

// Refuses, with the place where there is one, input above the size limit, empty input,
// a DOCTYPE in the prolog and a NUL anywhere. The parsers of Windows refuse those
// themselves; Wine's either do not or report them without a place.
void CheckXmlInput(std::string_view bytes, const XmlLimits& limits);

}  // namespace qn::os::win32
