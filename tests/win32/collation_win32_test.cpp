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

}  // namespace
}  // namespace qn::os::win32
