/*
 * Checks the link format in both directions: names are escaped and composed into a link, and a
 * GUID is recognised and taken out of link text. IsDocLink works on decoded text, so a composed
 * link must pass through UrlDecode first. The round trip at the end ties these steps together.
 */
#include <gtest/gtest.h>

#include "fakes/fake_registry.h"
#include "fakes/mondrel_platform.h"
#include "main/mondrel.h"
#include "main/url_decode.h"

namespace qn {
namespace {

constexpr char16_t kGuid[] = u"(12345678-9ABC-DEF0-1234-56789ABCDEF0)";

struct GuidCase {
  std::u16string text;
  bool accepted;
};

// The 38 characters are 32 upper-case hex digits in groups of 8, 4, 4, 4 and 12, four dashes
// between them, and one character of any kind at each end.
TEST(IsGUID, AcceptsOnlyTheExactForm) {
  const GuidCase cases[] = {
      {kGuid, true},
      {u"{12345678-9ABC-DEF0-1234-56789ABCDEF0}", true},  // enclosing characters not tested
      {u"x12345678-9ABC-DEF0-1234-56789ABCDEF0x", true},
      {u"(12345678-9abc-DEF0-1234-56789ABCDEF0)", false},  // lower-case hex
      {u"(12345678-9ABC-DEF0-1234-56789ABCDEFG)", false},
      {u"(12345678-9ABC-DEF0-1234-56789ABCDEF0", false},    // 37 characters
      {u"(12345678-9ABC-DEF0-1234-56789ABCDEF0))", false},  // 39 characters
      {u"12345678-9ABC-DEF0-1234-56789ABCDEF0", false},     // no enclosing characters
      {u"(123456789-ABC-DEF0-1234-56789ABCDEF0)", false},   // dash moved
      {u"(12345678_9ABC-DEF0-1234-56789ABCDEF0)", false},
      {u"(12345678-9ABC-DEF0-1234-56789ABCDEF\uFF10)", false},  // full-width digit
      {u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(TMondrel::IsGUID(c.text), c.accepted);
  }
}

struct LinkCase {
  std::u16string link;
  std::u16string guid;  // empty: refused
};

// Exactly 38 characters after the last blank are taken, so "tail" directly behind the GUID does no
// harm, but " more" moves the last blank and the link is refused.
TEST(IsDocLink, TakesTheGuidAfterTheLastBlank) {
  const std::u16string g = kGuid;
  const LinkCase cases[] = {
      {u"qnMondrel://Plan A " + g, g},
      {u"qnMondrel://Plan A " + g + u"/", g},  // a trailing slash lies outside the 38
      {u"word " + g, g},                       // scheme and name are not examined
      {u" " + g, g},
      {u"http://x " + g + u"tail", g},
      {u"qnMondrel://Plan A " + g + u" more", u""},  // last blank is after the GUID
      {u"qnMondrel://Plan%20A%20" + g, u""},         // undecoded: no blank at all
      {u"qnMondrel://Plan A 12345678-9ABC-DEF0-1234-56789ABCDEF0", u""},
      {u"qnMondrel://Plan A (12345678-9abc-def0-1234-56789abcdef0)", u""},
      {u"", u""},
      {u" ", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.link));
    // Filled beforehand to show that a refused link clears the output instead of leaving the old
    // value.
    std::u16string guid = u"left over";
    EXPECT_EQ(TMondrel::IsDocLink(c.link, guid), !c.guid.empty());
    EXPECT_EQ(guid, c.guid);
  }
}

// One pass matters because the escapes contain "%": escaping a blank to "%20" and then the percent
// sign would give "%2520". Slashes, umlauts and other characters outside the ten stay as they are.
TEST(LinkComposition, EscapesExactlyTheTenCharactersInOnePass) {
  EXPECT_EQ(TMondrel::EscapeLinkName(u"50% + Plan [A]"), u"50%25%20%2B%20Plan%20%5BA%5D");
  EXPECT_EQ(TMondrel::EscapeLinkName(u"*#%<>+ []\""), u"%2A%23%25%3C%3E%2B%20%5B%5D%22");
  EXPECT_EQ(TMondrel::EscapeLinkName(u"Ärger/(&)?ß\u20AC"), u"Ärger/(&)?ß\u20AC");
  EXPECT_EQ(TMondrel::EscapeLinkName(u"%25"), u"%2525");  // an escape is never re-escaped
  EXPECT_EQ(TMondrel::EscapeLinkName(u""), u"");
}

TEST(LinkComposition, AComposedLinkReadsBackAfterOneDecoding) {
  fakes::FakeRegistry registry;
  TMondrel mondrel(u"Config.xml", fakes::WithoutConfig(registry));
  mondrel.SetProName(u"qnMondrel");
  // The empty name and the name of two blanks still work, because the blank before the GUID comes
  // from ComposeLink and not from the name.
  for (const std::u16string name :
       {u"Plan A", u"50% + Plan [A]", u"a*b#c", u"x\"y<z>", u"", u"  "}) {
    SCOPED_TRACE(testing::PrintToString(name));
    const std::u16string link = mondrel.ComposeLink(name, kGuid);
    EXPECT_TRUE(link.starts_with(u"qnMondrel://"));
    // LinkTextFrom decodes only text with this marker, so a composed link without it would never
    // be recognised.
    ASSERT_NE(link.find(u"%20("), std::u16string::npos);
    const std::u16string decoded = UrlDecode(link);
    EXPECT_EQ(decoded, u"qnMondrel://" + name + u" " + kGuid);
    std::u16string guid;
    EXPECT_TRUE(TMondrel::IsDocLink(decoded, guid));
    EXPECT_EQ(guid, kGuid);
  }
}

}  // namespace
}  // namespace qn
