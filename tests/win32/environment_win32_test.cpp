#include "os/win32/environment_win32.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace qn::os::win32 {
namespace {

TEST(Win32Environment, ExecutablePathNamesThisProgram) {
  const String path = Win32Environment().ExecutablePath();
  const StringView name = u"\\qn_win32_tests.exe";
  ASSERT_GT(path.size(), name.size() + 2);
  EXPECT_EQ(path.substr(1, 2), u":\\");
  EXPECT_TRUE(SameTextAscii(StringView(path).substr(path.size() - name.size()), name))
      << Utf16ToUtf8Lenient(path);
}

TEST(Win32Environment, LogonUserNameIsReportedWithoutTerminator) {
  const String name = Win32Environment().LogonUserName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.find(u'\0'), String::npos);
}

}  // namespace
}  // namespace qn::os::win32
