#include <gtest/gtest.h>

#include "main/url_decode.h"

namespace qn {
namespace {

struct DecodeCase {
  const char16_t* input;
  std::u16string expected;
};

TEST(UrlDecode, KnownAnswers) {
  const DecodeCase cases[] = {
      {u"qnMondrel://Plan%20A%20(12345678-9ABC-DEF0-1234-56789ABCDEF0)",
       u"qnMondrel://Plan A (12345678-9ABC-DEF0-1234-56789ABCDEF0)"},
      {u"a+b", u"a+b"},                    // "+" is not a blank
      {u"%2B%23%2A%25", u"+#*%"},          // escaped link name characters read back
      {u"%2b%2a", u"+*"},                  // lower-case hex is accepted when decoding
      {u"%C3%BC", u"\u00FC"},              // bytes are read as UTF-8
      {u"%u00FC%U20AC", u"\u00FC\u20AC"},  // 16-bit escapes, either case of "u"
      {u"%uD83D%uDE00", u"\uFFFD\uFFFD"},  // lone surrogates have no UTF-8 form
      {u"%zz1", u"1"},                     // not hex: nothing, three characters consumed
      {u"%uzzzz1", u"1"},                  // not hex: nothing, six characters consumed
      {u"%u12", u"\u0012"},                // at the end only what is left is read
      {u"ab%4", u"ab\u0004"},
      {u"ab%", u"ab"},
      {u"ab%u", u"ab"},
      {u"%00x", std::u16string(u"\0x", 2)},
      {u"%FF", u"\uFFFD"},     // invalid UTF-8 byte
      {u"\u00FC", u"\uFFFD"},  // a raw non-ASCII character gives its low byte
      {u"\u0141", u"A"},       // U+0141 has the low byte 0x41
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(std::u16string(c.input)));
    EXPECT_EQ(UrlDecode(c.input), c.expected);
  }
}

}  // namespace
}  // namespace qn
