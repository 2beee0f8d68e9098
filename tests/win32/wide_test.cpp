#include "os/win32/wide.h"

#include <gtest/gtest.h>

namespace qn::os::win32 {
namespace {

TEST(Wide, ConversionKeepsEveryCodeUnit) {
  // A lone surrogate and a NUL inside the text must pass through unchanged.
  const String text(u"ä€\U0001F600\xD800\0x", 7);
  const std::wstring wide = ToWide(text);
  ASSERT_EQ(wide.size(), text.size());
  EXPECT_EQ(wide[0], L'\u00E4');
  EXPECT_EQ(FromWide(wide), text);
}

TEST(SystemMessage, HasNoTrailingLineBreak) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED}) {
    const String message = SystemMessage(code);
    ASSERT_FALSE(message.empty());
    EXPECT_NE(message.back(), u'\n');
    EXPECT_NE(message.back(), u'\r');
  }
}

TEST(SystemMessage, UnknownCodeIsNamedInHex) {
  EXPECT_EQ(SystemMessage(0x2000ABCDu), u"Systemfehler 0x2000ABCD.");
}

}  // namespace
}  // namespace qn::os::win32
