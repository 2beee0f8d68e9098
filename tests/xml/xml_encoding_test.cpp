/*
 * Checks that a document is saved in the encoding it was loaded in. A template is built in UTF-16,
 * turned into bytes by an encoder from this file, loaded, changed and saved; the matching decoder
 * then turns the output back so that it can be searched as text. The decoders are strict where it
 * counts, so output in another encoding shows up as a mismatch or an exception. Further tests
 * cover characters and names that the encoding cannot hold, and a declaration that names no
 * encoding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "xml_test_support.h"

namespace qn::xmltest {
namespace {

using os::XmlError;
using os::XmlNode;

// windows-1252 at 0x80..0x9F; the five unassigned bytes stand for themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The conversion result is dereferenced without a check, so the text must be valid UTF-16, as the
// samples here are.
std::string EncodeUtf8(StringView text) { return *Utf16ToUtf8(text); }

String DecodeUtf8(std::string_view bytes) {
  // Dropping the mark only when it is there lets one decoder serve the cases with and without it.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return *Utf8ToUtf16(bytes);
}

std::string EncodeUtf8WithBom(StringView text) { return "\xEF\xBB\xBF" + EncodeUtf8(text); }

// Writes the byte order mark and then each 16-bit unit as two bytes: U+00FC becomes 00 FC in big
// endian and FC 00 in little endian. A surrogate pair needs no special care, being just two units.
std::string EncodeUtf16(StringView text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t c : text) {
    const char high = static_cast<char>(c >> 8);
    const char low = static_cast<char>(c & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

std::string EncodeUtf16Le(StringView text) { return EncodeUtf16(text, false); }
std::string EncodeUtf16Be(StringView text) { return EncodeUtf16(text, true); }

// UTF-16 as written back: a byte order mark is required, either order is fine.
String DecodeUtf16(std::string_view bytes) {
  // The loop below reads bytes in pairs, so an odd length would make it read past the end.
  if (bytes.size() % 2 != 0) throw std::runtime_error("odd UTF-16 length");
  bool bigEndian = false;
  if (bytes.starts_with("\xFE\xFF")) {
    bigEndian = true;
  } else if (!bytes.starts_with("\xFF\xFE")) {
    throw std::runtime_error("UTF-16 without byte order mark");
  }
  String out;
  // Starts at 2 to skip the byte order mark.
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    // The cast to unsigned char comes first because char may be signed, and a byte such as FC
    // would otherwise spread its sign bit into the upper half.
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    out += static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  return out;
}

std::string EncodeLatin1(StringView text) {
  std::string out;
  for (const char16_t c : text) {
    // ISO-8859-1 is the first 256 code points of Unicode, so a code is its own byte. Anything
    // higher throws instead of being cut off silently.
    if (c > 0xFF) throw std::runtime_error("not in ISO-8859-1");
    out += static_cast<char>(c);
  }
  return out;
}

String DecodeLatin1(std::string_view bytes) {
  String out;
  // Without the step through unsigned char, FC would become U+FFFC where char is signed.
  for (const char c : bytes) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

std::string EncodeCp1252(StringView text) {
  std::string out;
  for (const char16_t c : text) {
    // Outside 0x80 to 0x9F windows-1252 agrees with ISO-8859-1, and the code is the byte.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    const auto* found = std::find(std::begin(kCp1252High), std::end(kCp1252High), c);
    if (found == std::end(kCp1252High)) throw std::runtime_error("not in windows-1252");
    // The position in the table gives the byte: U+201E is at index 4 and becomes 0x84.
    out += static_cast<char>(0x80 + (found - std::begin(kCp1252High)));
  }
  return out;
}

String DecodeCp1252(std::string_view bytes) {
  String out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // The reverse lookup: 0x84 is index 4 and gives U+201E, while bytes outside the table's range
    // are their own code.
    out += b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

// Ties a declared encoding name to the encoder and decoder that belong to it. The sample must fit
// the encoding, or encode throws before anything is loaded.
struct EncodingCase {
  const char* name;
  const char16_t* declared;
  std::string (*encode)(StringView);
  String (*decode)(std::string_view);
  const char16_t* sample;
};

void PrintTo(const EncodingCase& test, std::ostream* out) { *out << test.name; }

// Stays at or below U+00FF, the limit of EncodeLatin1.
constexpr const char16_t* kLatin1Sample =
    u"J\u00FCrgen Gr\u00F6\u00DFe \u00C4\u00D6\u00DC \u00E4\u00F6\u00FC \u00DF \u00A9";
// Adds a euro sign, curly quotes and an S with caron, which are in windows-1252 but not in
// ISO-8859-1, so mixing up the two encodings is noticed.
constexpr const char16_t* kCp1252Sample =
    u"J\u00FCrgen Gr\u00F6\u00DFe \u00C4\u00D6\u00DC \u00DF \u20AC \u201EZitat\u201C \u0160";
// Adds Japanese characters and one beyond the 16-bit range, which takes four bytes in UTF-8 and a
// surrogate pair in UTF-16.
constexpr const char16_t* kUnicodeSample =
    u"J\u00FCrgen Gr\u00F6\u00DFe \u00C4\u00D6\u00DC \u00DF \u20AC \u65E5\u672C \U0001F600";

// Puts the text in unescaped and twice, once in the element and once in a comment, so it must hold
// no markup characters and no double hyphen.
String Template(StringView declared, StringView text) {
  return u"<?xml version=\"1.0\" encoding=\"" + String(declared) + u"\"?>\n<program>\n  <User>" +
         String(text) + u"</User>\n  <!-- " + String(text) + u" -->\n</program>\n";
}

class XmlEncodingTest : public ::testing::TestWithParam<EncodingCase> {
 protected:
  std::unique_ptr<os::XmlDocument> Parse(std::string_view bytes) {
    auto document = factory_->CreateDocument(os::XmlLimits{});
    document->Load(bytes);
    return document;
  }

  std::unique_ptr<os::XmlFactory> factory_ = MakeXmlFactory();
};

// Each document is read in its encoding and written back in the same one, with the
// declaration naming it.
TEST_P(XmlEncodingTest, ReadsAndWritesBackInTheDeclaredEncoding) {
  const EncodingCase& test = GetParam();
  const String sample = test.sample;
  const auto doc = Parse(test.encode(Template(test.declared, sample)));
  const XmlNode user = ChildElement(*doc, doc->DocumentElement(), u"User");
  EXPECT_EQ(ElementText(*doc, user), sample);

  // The added & has to come back as a reference, while the umlauts must be written directly in
  // each of the encodings.
  const String changed = u"M\u00FCller & S\u00F6hne " + sample;
  doc->SetValue(doc->ChildNodes(user).front(), changed);
  const std::string saved = doc->Save();

  const String text = test.decode(saved);
  // Both sides are lowered because encoding names ignore case, so the writer may spell the name
  // its own way.
  EXPECT_NE(LowerAscii(text).find(u"encoding=\"" + LowerAscii(test.declared) + u"\""), String::npos)
      << Utf16ToUtf8Lenient(text);
  EXPECT_NE(text.find(u"<User>M\u00FCller &amp; S\u00F6hne " + sample + u"</User>"), String::npos)
      << Utf16ToUtf8Lenient(text);
  // References are not recognised in a comment, so its characters can only survive if they are
  // written in the encoding itself.
  EXPECT_NE(text.find(u"<!-- " + sample + u" -->"), String::npos) << Utf16ToUtf8Lenient(text);

  const auto again = Parse(saved);
  EXPECT_EQ(ElementText(*again, ChildElement(*again, again->DocumentElement(), u"User")), changed);
}

// Pairs each encoder with the decoder that can read its output. Both UTF-16 cases declare the same
// name, so the byte order mark alone tells the parser which order it has.
INSTANTIATE_TEST_SUITE_P(
    Encodings, XmlEncodingTest,
    ::testing::Values(
        EncodingCase{"Utf8", u"UTF-8", EncodeUtf8, DecodeUtf8, kUnicodeSample},
        EncodingCase{"Utf8WithByteOrderMark", u"UTF-8", EncodeUtf8WithBom, DecodeUtf8,
                     kUnicodeSample},
        EncodingCase{"Utf16LittleEndian", u"UTF-16", EncodeUtf16Le, DecodeUtf16, kUnicodeSample},
        EncodingCase{"Utf16BigEndian", u"UTF-16", EncodeUtf16Be, DecodeUtf16, kUnicodeSample},
        EncodingCase{"Latin1", u"ISO-8859-1", EncodeLatin1, DecodeLatin1, kLatin1Sample},
        EncodingCase{"Windows1252", u"windows-1252", EncodeCp1252, DecodeCp1252, kCp1252Sample}),
    [](const auto& test) { return std::string(test.param.name); });

// Reuses Parse for tests without a parameter. They must not call GetParam, which has no value in a
// TEST_F.
class XmlNarrowEncodingTest : public XmlEncodingTest {};

TEST_F(XmlNarrowEncodingTest, CharacterOutsideTheEncodingSurvivesInText) {
  const auto doc = Parse(EncodeLatin1(Template(u"ISO-8859-1", u"x")));
  const XmlNode user = ChildElement(*doc, doc->DocumentElement(), u"User");
  // Of these only the a with umlaut and the ASCII characters exist in ISO-8859-1. The check looks
  // at the reloaded text, so how the euro sign gets across is left to the writer.
  doc->SetValue(doc->ChildNodes(user).front(), u"\u20AC 5 \u00E4 \U0001F600");
  const auto again = Parse(doc->Save());
  EXPECT_EQ(ElementText(*again, ChildElement(*again, again->DocumentElement(), u"User")),
            u"\u20AC 5 \u00E4 \U0001F600");
}

TEST_F(XmlNarrowEncodingTest, NameOutsideTheEncodingIsRefused) {
  const auto doc = Parse(EncodeLatin1(Template(u"ISO-8859-1", u"x")));
  // A name cannot be written as a character reference: refused when added or saved.
  EXPECT_THROW(
      {
        doc->AppendElement(doc->DocumentElement(), u"Preis\u20AC");
        doc->Save();
      },
      XmlError);
  // Names inside the encoding are fine.
  const auto fresh = Parse(EncodeLatin1(Template(u"ISO-8859-1", u"x")));
  fresh->AppendElement(fresh->DocumentElement(), u"Gr\u00F6\u00DFe");
  const std::string saved = fresh->Save();
  // Searches for the single bytes F6 and DF, which shows that the name is in ISO-8859-1. The
  // literal is split because a following e would be read as one more hex digit of the escape.
  EXPECT_NE(saved.find("<Gr\xF6\xDF"
                       "e"),
            std::string::npos)
      << saved;
}

TEST_F(XmlNarrowEncodingTest, DocumentNamingNoEncodingIsWrittenInUtf8) {
  const auto doc = Parse("<?xml version=\"1.0\"?>\n<a>\xC3\xA4</a>\n");
  const std::string saved = doc->Save();
  EXPECT_NE(saved.find("<a>\xC3\xA4</a>"), std::string::npos) << saved;
  // UTF-8 is what a reader assumes when no encoding is declared, so the bytes and the unchanged
  // declaration still fit together.
  EXPECT_EQ(saved.find("encoding="), std::string::npos) << saved;
}

}  // namespace
}  // namespace qn::xmltest
