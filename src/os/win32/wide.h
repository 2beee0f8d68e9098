#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/text.h"

namespace qn::os::win32 {

// On Windows wchar_t and char16_t are both UTF-16 code units, so conversion is a copy.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must hold UTF-16 code units");

inline std::wstring ToWide(StringView text) { return std::wstring(text.begin(), text.end()); }

inline String FromWide(std::wstring_view text) { return String(text.begin(), text.end()); }

// The system's text for an error code (GetLastError, LSTATUS) without the trailing
// line break; a text naming the code when the system has none.
String SystemMessage(DWORD code);

}  // namespace qn::os::win32
