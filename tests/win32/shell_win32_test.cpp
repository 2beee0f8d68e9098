#include "os/win32/shell_win32.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

std::wstring TempPath(const wchar_t* name) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder, length) + name;
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(Win32Shell, MissingFileGivesTheShellsErrorCode) {
  Win32Shell shell;
  EXPECT_EQ(shell.Open(u"C:\\gibt\\es\\nicht.exe", std::nullopt), SE_ERR_FNF);
}

// The parameters reach the started program: cmd creates the file they name.
TEST(Win32Shell, StartsTheProgramWithItsParameters) {
  const std::wstring marker = TempPath(L"qn_shell_test_marker.txt");
  ::DeleteFileW(marker.c_str());
  Win32Shell shell;
  const auto result = shell.Open(u"cmd.exe", u"/c echo gestartet> \"" + FromWide(marker) + u"\"");
  EXPECT_GT(result, 32);
  for (int turn = 0; turn < 200 && !Exists(marker); ++turn) ::Sleep(50);
  EXPECT_TRUE(Exists(marker));
  ::DeleteFileW(marker.c_str());
}

}  // namespace
}  // namespace qn::os::win32
