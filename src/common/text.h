#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qn {

// Text is UTF-16 throughout the domain: several rules count UTF-16 code units.
using String = std::u16string;
using StringView = std::u16string_view;

// True when both texts are equal, ignoring the case of the ASCII letters A-Z only.
bool SameTextAscii(StringView a, StringView b);

// Lower-cases the ASCII letters A-Z; every other code unit stays as it is.
String LowerAscii(StringView text);

// Removes every trailing code unit up to U+0020 (blanks and control characters).
String TrimRight(StringView text);

// Removes every leading and trailing code unit up to U+0020.
String Trim(StringView text);

// Strict conversions: nullopt for ill-formed input (lone surrogates, invalid UTF-8).
std::optional<std::string> Utf16ToUtf8(StringView text);
std::optional<String> Utf8ToUtf16(std::string_view bytes);

// Lenient conversions for messages and decoded links: every ill-formed sequence
// becomes U+FFFD (one per maximal invalid subpart), so the result is always usable.
std::string Utf16ToUtf8Lenient(StringView text);
String Utf8ToUtf16Lenient(std::string_view bytes);

// "U+00E4" style name of a code point, for messages about refused characters.
String CodePointName(char32_t codePoint);

// Converts ASCII/UTF-8 literals and messages; an alias of the lenient decoder.
inline String FromUtf8(std::string_view bytes) { return Utf8ToUtf16Lenient(bytes); }

// One command-line argument, in quotes, that the C runtime's rules (CommandLineToArgvW,
// __wargv) read back as exactly `text`.
String QuotedArgument(StringView text);

}  // namespace qn
