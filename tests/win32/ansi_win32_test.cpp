#include "os/win32/ansi_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace qn::os::win32 {
namespace {

String Repeat(StringView piece, std::size_t times) {
  String text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The test prefixes run with Windows-1252 as the ANSI code page, as western European
// Windows does; the other code pages are checked through ShortString directly.
TEST(Win32AnsiCodePage, WesternCodePageKeepsUmlautsAndEuroAndMarksTheRest) {
  ASSERT_EQ(::GetACP(), 1252u);
  Win32AnsiCodePage ansi;
  EXPECT_EQ(ansi.ToShortString(u"äöü€ ÄÖÜß"), u"äöü€ ÄÖÜß");
  // No best fit: "Ł" would otherwise come back as "L".
  EXPECT_EQ(ansi.ToShortString(u"Łódź 日本"), u"?ód? ??");
  EXPECT_EQ(ansi.ToShortString(u""), u"");
  EXPECT_EQ(ansi.ToShortString(Repeat(u"ä", 300)), Repeat(u"ä", 255));
}

TEST(ShortString, CutsAfter255BytesBetweenCharacters) {
  const struct {
    const char* name;
    UINT codePage;
    String text;
    String expected;
  } cases[] = {
      {"1252, exactly 255", 1252, Repeat(u"x", 255), Repeat(u"x", 255)},
      {"1252, 300", 1252, Repeat(u"€", 300), Repeat(u"€", 255)},
      // Shift-JIS: "日" takes two bytes; the 128th would end at byte 256.
      {"932, double-byte", 932, u"a" + Repeat(u"日", 200), u"a" + Repeat(u"日", 127)},
      {"932, single-byte first", 932, Repeat(u"日", 127) + u"ab", Repeat(u"日", 127) + u"a"},
      // UTF-8: "€" takes three bytes, "😀" four.
      {"UTF-8, three bytes", CP_UTF8, Repeat(u"€", 100), Repeat(u"€", 85)},
      {"UTF-8, four bytes", CP_UTF8, u"ab" + Repeat(u"😀", 70), u"ab" + Repeat(u"😀", 63)},
      {"UTF-8, surrogate pairs beyond the scan", CP_UTF8, Repeat(u"😀", 600), Repeat(u"😀", 63)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortString(c.text, c.codePage), c.expected);
  }
}

}  // namespace
}  // namespace qn::os::win32
