#include "main/url_decode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qn {
namespace {

// The value of one to four hex digits; nullopt for none or for any other character.
std::optional<std::uint32_t> ParseHex(StringView digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char16_t c : digits) {
    std::uint32_t digit = 0;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else if (c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

void AppendCodeUnitAsUtf8(std::string& bytes, std::uint32_t unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;  // a lone surrogate has no UTF-8 form
  const String one(1, static_cast<char16_t>(unit));
  bytes += Utf16ToUtf8Lenient(one);
}

}  // namespace

String UrlDecode(StringView text) {
  std::string bytes;
  bytes.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c != u'%') {
      bytes += static_cast<char>(c & 0xFF);
      ++i;
    } else if (i + 1 < text.size() && (text[i + 1] == u'u' || text[i + 1] == u'U')) {
      if (const auto unit = ParseHex(text.substr(i + 2, 4))) AppendCodeUnitAsUtf8(bytes, *unit);
      i += 6;
    } else {
      if (const auto byte = ParseHex(text.substr(i + 1, 2))) bytes += static_cast<char>(*byte);
      i += 3;
    }
  }
  return Utf8ToUtf16Lenient(bytes);
}

}  // namespace qn
