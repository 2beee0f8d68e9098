// The road of a clicked link: the arguments Windows hands over are joined, decoded when
// they carry "%20(", and the GUID text is taken out of the result. The product's chain
// (LinkTextFrom, TMondrel::IsDocLink) runs beside a reference model written from the
// link rules alone; both must agree on the link text, on accept or reject and on the
// GUID text; and a link composed for any document name must give back its GUID text.
// Input: the arguments separated by bytes 0x00, each read by TextOf.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "main/entry.h"
#include "main/mondrel.h"

namespace qn::fuzz {
namespace {

// Joined with one blank after each argument, then every trailing unit up to U+0020 cut.
String ModelJoin(const std::vector<String>& args) {
  String text;
  for (const String& arg : args) text += arg + u' ';
  while (!text.empty() && text.back() <= u' ') text.pop_back();
  return text;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The hexadecimal number the characters spell; nothing when there are none or one of
// them is no hexadecimal digit.
std::optional<std::uint32_t> ModelHex(const String& digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char16_t c : digits) {
    if (HexValue(c) < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(HexValue(c));
  }
  return value;
}

// One UTF-16 code unit in UTF-8. A surrogate on its own has no UTF-8 form: it stands
// for U+FFFD, as ill-formed input does everywhere else in the decoder.
void ModelAppendUtf8(std::string& bytes, std::uint32_t unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
  if (unit < 0x80) {
    bytes += static_cast<char>(unit);
  } else if (unit < 0x800) {
    bytes += static_cast<char>(0xC0 | unit >> 6);
    bytes += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    bytes += static_cast<char>(0xE0 | unit >> 12);
    bytes += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

void ModelAppendCodePoint(String& text, std::uint32_t codePoint) {
  if (codePoint < 0x10000) {
    text += static_cast<char16_t>(codePoint);
  } else {
    codePoint -= 0x10000;
    text += static_cast<char16_t>(0xD800 + (codePoint >> 10));
    text += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
  }
}

// UTF-8 to UTF-16 with one U+FFFD for each maximal subpart of an ill-formed sequence:
// the byte-by-byte state machine of the WHATWG Encoding Standard.
String ModelUtf8Decode(const std::string& bytes) {
  String text;
  std::uint32_t codePoint = 0;
  int needed = 0;
  int seen = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (needed == 0) {
      if (byte < 0x80) {
        text += byte;
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        codePoint = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        codePoint = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        codePoint = byte & 0x07;
      } else {
        text += u'\uFFFD';
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The sequence so far is one maximal subpart; the byte starts afresh.
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      text += u'\uFFFD';
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    codePoint = codePoint << 6 | (byte & 0x3F);
    if (++seen == needed) {
      ModelAppendCodePoint(text, codePoint);
      needed = seen = 0;
    }
  }
  if (needed != 0) text += u'\uFFFD';
  return text;
}

// "%u" or "%U" and four characters: a UTF-16 code unit; "%" and two characters: a
// byte; an escape that does not read as hexadecimal gives nothing, and at the end an
// escape reads what is left. Every other character gives its low eight bits.
String ModelUrlDecode(const String& text) {
  std::string bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'%') {
      bytes += static_cast<char>(text[i] & 0xFF);
      i += 1;
    } else if (i + 1 < text.size() && (text[i + 1] == u'u' || text[i + 1] == u'U')) {
      if (const auto unit = ModelHex(text.substr(i + 2, 4))) ModelAppendUtf8(bytes, *unit);
      i += 6;
    } else {
      if (const auto byte = ModelHex(text.substr(i + 1, 2))) bytes += static_cast<char>(*byte);
      i += 3;
    }
  }
  return ModelUtf8Decode(bytes);
}

String ModelLinkText(const std::vector<String>& args) {
  const String joined = ModelJoin(args);
  return joined.find(u"%20(") == String::npos ? joined : ModelUrlDecode(joined);
}

// 38 units: any, 8 digits, "-", 4, "-", 4, "-", 4, "-", 12 digits, any; the digits are
// "0"-"9" and "A"-"F" only.
bool ModelIsGuid(const String& text) {
  static constexpr char kForm[] = "?HHHHHHHH-HHHH-HHHH-HHHH-HHHHHHHHHHHH?";
  if (text.size() != sizeof kForm - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool upperHex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
    if (kForm[i] == 'H' && !upperHex) return false;
    if (kForm[i] == '-' && c != u'-') return false;
  }
  return true;
}

// The GUID text: at most 38 units after the last blank, when they have the GUID's form.
std::optional<String> ModelGuid(const String& link) {
  const auto blank = link.rfind(u' ');
  if (blank == String::npos) return std::nullopt;
  String candidate = link.substr(blank + 1, 38);
  if (!ModelIsGuid(candidate)) return std::nullopt;
  return candidate;
}

// The arguments: the input split at bytes 0x00, each read by TextOf.
std::vector<String> ArgumentsOf(std::string_view bytes) {
  std::vector<String> args;
  std::size_t start = 0;
  for (;;) {
    const auto end = bytes.find('\0', start);
    args.push_back(TextOf(bytes.substr(start, end - start)));
    if (end == std::string_view::npos) return args;
    start = end + 1;
  }
}

}  // namespace
}  // namespace qn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qn;
  const std::vector<String> args = fuzz::ArgumentsOf(fuzz::BytesOf(data, size));

  const String link = LinkTextFrom(args);
  fuzz::Check(link == fuzz::ModelLinkText(args), "link text differs from the model's");

  String GUID = u"stale";
  const bool accepted = TMondrel::IsDocLink(link, GUID);
  const std::optional<String> expected = fuzz::ModelGuid(link);
  fuzz::Check(accepted == expected.has_value(), "accept/reject differs from the model's");
  fuzz::Check(GUID == expected.value_or(String()), "GUID text differs from the model's");
  fuzz::Check(!accepted || TMondrel::IsGUID(GUID), "an accepted GUID text fails IsGUID");

  // The other direction: a link composed for any document name, handed over as one
  // argument, gives back the GUID text it was composed with.
  static const String kGuid = u"(0123ABCD-4567-89EF-0123-456789ABCDEF)";
  const String composed = u"qnMondrel://" + TMondrel::EscapeLinkName(args.front()) + u"%20" + kGuid;
  String back;
  fuzz::Check(TMondrel::IsDocLink(LinkTextFrom({composed}), back) && back == kGuid,
              "a composed link does not give back its GUID text");
  return 0;
}
