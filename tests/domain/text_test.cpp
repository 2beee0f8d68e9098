#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "common/text.h"

namespace qn {
namespace {

TEST(Text, SameTextAsciiFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(SameTextAscii(u"QuietInstall", u"QUIETINSTALL"));
  EXPECT_TRUE(SameTextAscii(u"", u""));
  EXPECT_FALSE(SameTextAscii(u"Install", u"Install "));
  EXPECT_FALSE(SameTextAscii(u"\u00C4", u"\u00E4"));  // Ä / ä are not ASCII
  EXPECT_FALSE(SameTextAscii(u"@", u"`"));            // neighbours of the letter ranges
  EXPECT_FALSE(SameTextAscii(u"[", u"{"));
}

TEST(Text, TrimRemovesBlanksAndControlCharactersOnly) {
  EXPECT_EQ(TrimRight(u"  a b \t\r\n\x01 "), u"  a b");
  EXPECT_EQ(Trim(u" \t a b \n"), u"a b");
  EXPECT_EQ(Trim(u"\u00A0a\u00A0"), u"\u00A0a\u00A0");  // no-break space is above U+0020
  EXPECT_EQ(Trim(u"   "), u"");
}

struct Utf8Case {
  std::string bytes;
  std::u16string lenient;
  bool valid;
};

TEST(Text, Utf8DecodingReplacesEachMaximalInvalidSubpart) {
  const Utf8Case cases[] = {
      {"abc", u"abc", true},
      {"\xC3\xBC", u"\u00FC", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"\xC3", u"\uFFFD", false},                                // truncated
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // above U+10FFFF
      {"\xE2\x82x", u"\uFFFDx", false},                          // broken three-byte sequence
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Utf8ToUtf16Lenient(c.bytes), c.lenient);
    EXPECT_EQ(Utf8ToUtf16(c.bytes).has_value(), c.valid);
  }
}

TEST(Text, Utf16EncodingRefusesLoneSurrogatesStrictly) {
  EXPECT_EQ(Utf16ToUtf8(u"\u00FC\U0001F600"), "\xC3\xBC\xF0\x9F\x98\x80");
  EXPECT_FALSE(Utf16ToUtf8(u"a\xD800").has_value());
  EXPECT_FALSE(Utf16ToUtf8(u"\xDC00"
                           u"a")
                   .has_value());
  EXPECT_EQ(Utf16ToUtf8Lenient(u"a\xD800"), "a\xEF\xBF\xBD");
}

TEST(Text, QuotedArgumentFollowsTheRuntimesSplittingRules) {
  // Backslashes stand as they are unless a quote follows them, where they are doubled and
  // the quote is escaped; the closing quote counts as one.
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"", u"\"\""},
      {u"https://h/a b", u"\"https://h/a b\""},
      {u"a\"b", u"\"a\\\"b\""},
      {u"C:\\Temp\\x", u"\"C:\\Temp\\x\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},
      {u"C:\\Temp\\", u"\"C:\\Temp\\\\\""},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(QuotedArgument(text), quoted) << Utf16ToUtf8Lenient(text);
  }
}

TEST(Error, MessageSurvivesAsUtf16AndUtf8) {
  const Error error(u"Schlüssel fehlt");
  EXPECT_EQ(error.Message(), u"Schlüssel fehlt");
  EXPECT_STREQ(error.what(), "Schl\xC3\xBCssel fehlt");
  EXPECT_EQ(MessageOf(std::runtime_error("plain")), u"plain");
}

}  // namespace
}  // namespace qn
