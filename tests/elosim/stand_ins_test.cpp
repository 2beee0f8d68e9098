// The recording browser and the Internet Explorer windows, as the program meets them:
// through the shell's "open" and through window classes and titles.
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/registry.h"
#include "common/report.h"
#include "elosim/elosim_control.h"
#include "os/win32/com.h"

namespace qn::elosim::test {
namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* kHttpCommand = L"http\\shell\\open\\command";
// A document URL as the Indexserver gives it, with what a shell might want to rewrite.
constexpr const wchar_t* kUrl =
    L"http://127.0.0.1:8080/ix-demo/download/4711/v3/Rechnung%202024.pdf?ticket=5F&x=(A)";

std::wstring Quote(const std::wstring& text) { return L"\"" + text + L"\""; }

std::optional<std::wstring> HttpCommand() {
  return tools::ReadText(HKEY_CLASSES_ROOT, kHttpCommand, L"");
}

std::intptr_t Open(const std::wstring& file, const wchar_t* parameters) {
  return reinterpret_cast<std::intptr_t>(
      ::ShellExecuteW(nullptr, L"open", file.c_str(), parameters, nullptr, SW_SHOWNORMAL));
}

class StandIns : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(com_.Started()); }
  os::win32::ComApartment com_;
};

// The shell runs the recorder for http and https links with the URL as it was given,
// and the classes root shows the command the program reads; both are put back after.
TEST_F(StandIns, BrowserRecordsAShellOpenOfALinkExactly) {
  const std::optional<std::wstring> before = HttpCommand();
  {
    BrowserRecorder browser;
    browser.RegisterHttp();
    const std::wstring exe = browser.RecorderPath();
    EXPECT_EQ(HttpCommand(), Quote(exe) + L" \"%1\"");
    ASSERT_GT(Open(kUrl, nullptr), 32);
    ASSERT_EQ(browser.WaitForStarts(1).size(), 1u);
    const std::wstring secure = L"https://127.0.0.1/x?a=b";
    ASSERT_GT(Open(secure, nullptr), 32);
    const std::vector<BrowserStart> starts = browser.WaitForStarts(2);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].exe, exe);
    EXPECT_EQ(starts[0].commandLine, Quote(exe) + L" " + Quote(kUrl));
    EXPECT_EQ(starts[1].commandLine, Quote(exe) + L" " + Quote(secure));
  }
  EXPECT_EQ(HttpCommand(), before);
}

// Registered as Internet Explorer: the program finds "iexplore" in the command and starts
// that executable with the URL as its parameters. The shell's own open of the URL runs
// the registered command as it stands: it holds no "%1", so no URL follows (Internet
// Explorer took it by DDE), and the log tells the two ways apart.
TEST_F(StandIns, BrowserStandsInForInternetExplorer) {
  const std::wstring folder = FreshTempPath(L"Internet Explorer", L"");
  const std::wstring ie = folder + L"\\iexplore.exe";
  {
    BrowserRecorder browser;
    browser.RegisterIe(folder);
    EXPECT_EQ(HttpCommand(), Quote(ie) + L" -nohome");
    ASSERT_GT(Open(ie, kUrl), 32);
    ASSERT_EQ(browser.WaitForStarts(1).size(), 1u);
    ASSERT_GT(Open(kUrl, nullptr), 32);
    const std::vector<BrowserStart> starts = browser.WaitForStarts(2);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].exe, ie);
    EXPECT_EQ(starts[0].commandLine, Quote(ie) + L" " + kUrl);
    EXPECT_EQ(starts[1].exe, ie);
    EXPECT_EQ(starts[1].commandLine, Quote(ie) + L" -nohome");
  }
  ::DeleteFileW(ie.c_str());
  ::RemoveDirectoryW(folder.c_str());
}

// The windows are found as the program searches them; every WM_CLOSE posted before the
// test's stop is recorded, and nothing is before the stop.
TEST_F(StandIns, IeWindowsRecordWhichWindowsWereClosed) {
  const std::wstring frameTitle =
      L"Rechnung (1A2B3C4D-0000-4000-8000-00000000A001) - Internet Explorer";
  const std::wstring tabTitle = L"(1A2B3C4D-0000-4000-8000-00000000A001) Rechnung";
  const struct {
    const char* what;
    bool withTab;
    std::vector<const wchar_t*> closeClasses;  // the windows the test closes, in order
    const wchar_t* recorded;
  } cases[] = {
      {"the tab", true, {L"TabWindowClass"}, L"closed=TabWindowClass"},
      {"the frame without tabs", false, {L"IEFrame"}, L"closed=IEFrame"},
      {"the tab, then the frame",
       true,
       {L"TabWindowClass", L"IEFrame"},
       L"closed=TabWindowClass closed=IEFrame"},
      {"nothing", true, {}, L"closed=none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IeWindows windows(frameTitle, c.withTab ? std::optional(tabTitle) : std::nullopt);
    const HWND frame = ::FindWindowW(L"IEFrame", nullptr);
    ASSERT_NE(frame, nullptr);
    wchar_t text[256] = {};
    ::GetWindowTextW(frame, text, 256);
    EXPECT_EQ(text, frameTitle);
    const HWND frameTab = ::FindWindowExW(frame, nullptr, L"Frame Tab", nullptr);
    const HWND tab = frameTab != nullptr
                         ? ::FindWindowExW(frameTab, nullptr, L"TabWindowClass", nullptr)
                         : nullptr;
    EXPECT_EQ(tab != nullptr, c.withTab);
    if (tab != nullptr) {
      ::GetWindowTextW(tab, text, 256);
      EXPECT_EQ(text, tabTitle);
    }
    for (const wchar_t* closeClass : c.closeClasses) {
      ::PostMessageW(std::wstring_view(closeClass) == L"IEFrame" ? frame : tab, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(windows.Closed(), L"") << "nothing is recorded before the stop";
    EXPECT_EQ(windows.WaitClosed(20s), c.recorded);
  }
}

// Without the stop the stand-in ends at its own limit, and says so: a test that forgot to
// wait for the program can never read "closed=none" from it.
TEST_F(StandIns, IeWindowsEndingAtTheirLimitSayNoneOfTheExpectedTexts) {
  IeWindows windows(L"Internet Explorer", L"Startseite", 1);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (windows.Closed().empty() && std::chrono::steady_clock::now() < deadline) {
    ::Sleep(20);
  }
  EXPECT_EQ(windows.Closed(), L"limit closed=none");
  EXPECT_EQ(windows.WaitClosed(20s), L"limit closed=none");
}

}  // namespace
}  // namespace qn::elosim::test
