#include <gtest/gtest.h>

#include "os/win32/collation_win32.h"

namespace qn::os::win32 {
namespace {

TEST(Win32Collation, IgnoresLetterCaseAndSortsByTheLocale) {
  Win32Collation collation;
  EXPECT_EQ(collation.CompareIgnoringCase(u"Export", u"export"), 0);
  EXPECT_EQ(collation.CompareIgnoringCase(u"\u00C4rger", u"\u00E4rger"), 0);
  EXPECT_LT(collation.CompareIgnoringCase(u"Backup.old", u"export"), 0);
  EXPECT_GT(collation.CompareIgnoringCase(u"import", u"Export"), 0);
  EXPECT_LT(collation.CompareIgnoringCase(u"", u"a"), 0);
}

TEST(Win32Collation, UpperCasesTheWholeTextByTheLocale) {
  Win32Collation collation;
  EXPECT_EQ(collation.ToUpper(u"\u00e4pfel"), u"\u00c4PFEL");
  EXPECT_EQ(collation.ToUpper(u"Zeit 2024-\u00fc"), u"ZEIT 2024-\u00dc");
  EXPECT_EQ(collation.ToUpper(u""), u"");
  // Upper-casing does not sort accented names in: the key of "äpfel" is greater than ZEIT.
  EXPECT_GT(collation.ToUpper(u"\u00e4pfel"), collation.ToUpper(u"Zeit"));
}

}  // namespace
}  // namespace qn::os::win32
