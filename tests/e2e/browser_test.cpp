// The browser display mode: the installed program clicked as Windows starts it logs in to
// the Indexserver simulator on behalf of the Windows user, asks for the document's URL
// and hands it to the browser, here the recording stand-in. The simulator serves an
// archive with documents whose URLs must never reach a browser (browser_archive.txt).
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/cipher_key.h"
#include "config/secure.h"
#include "e2e_support.h"
#include "elosim/elosim_control.h"
#include "os/win32/wide.h"

namespace qn::e2e {
namespace {

using elosim::BrowserRecorder;
using elosim::BrowserStart;
using tools::DialogIcon;

constexpr const wchar_t* kInvoiceUrl =
    L"http://127.0.0.1/ix-demo/download/4711/v3/Rechnung_2024_0815.pdf";
constexpr const wchar_t* kTabbedBrowsing =
    L"Software\\Microsoft\\Internet Explorer\\TabbedBrowsing";
constexpr const wchar_t* kDisplayFailed = L"Fehler beim Anzeigen des Dokuments.\r\n";

std::wstring Quote(std::wstring_view text) { return L"\"" + std::wstring(text) + L"\""; }

std::wstring GuidNumbered(const wchar_t* last4) {
  return L"(1A2B3C4D-0000-4000-8000-00000000" + std::wstring(last4) + L")";
}

// Config.xml as an administrator leaves it, for the simulator of this test.
void WriteConfig(std::u16string_view password) {
  WriteConfigFile(ConfigXml(ProtectedPassword(password), Environment(L"QN_IXSIM_URL")));
}

class BrowserE2E : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    DeleteTree(HKEY_CURRENT_USER, kTabbedBrowsing);
    WriteConfig(u"Qu1llon!");
    browser.emplace();
    browser->RegisterHttp();
  }
  void TearDown() override {
    browser.reset();
    DeleteTree(HKEY_CURRENT_USER, kTabbedBrowsing);
    std::error_code ignored;
    std::filesystem::remove(ConfigPath(), ignored);
    E2ETest::TearDown();
  }

  static tools::RunResult Click(const std::wstring& guid) {
    return RunMondrel(Quote(L"qnMondrel://Dokument%20" + guid));
  }
  static ::testing::AssertionResult ShowedNothing(const tools::RunResult& result) {
    if (!EndedCleanly(result)) return EndedCleanly(result);
    if (result.dialogs.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected no dialog, got:\n" << Report(result);
  }
  static ::testing::AssertionResult ShowedError(const tools::RunResult& result,
                                                std::wstring_view text) {
    return ShowedOneDialog(result, L"Fehler", L"Fehler", text, DialogIcon::Error);
  }
  // The browser starts so far; a start the shell made is logged after the program ended,
  // so a click that should start it is waited for.
  std::vector<BrowserStart> StartsAfterOneClick() const { return browser->WaitForStarts(1); }

  std::optional<BrowserRecorder> browser;
};

TEST_F(BrowserE2E, TheDocumentsUrlReachesTheRegisteredBrowserExactly) {
  EXPECT_TRUE(ShowedNothing(Click(GuidNumbered(L"A001"))));
  const auto starts = StartsAfterOneClick();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].exe, browser->RecorderPath());
  EXPECT_EQ(starts[0].commandLine, Quote(browser->RecorderPath()) + L" " + Quote(kInvoiceUrl));
}

TEST_F(BrowserE2E, InternetExplorerWithoutTabsIsStartedWithTheUrlAsItsOneParameter) {
  const std::wstring folder = elosim::FreshTempPath(L"Internet Explorer", L"");
  const std::wstring ie = folder + L"\\iexplore.exe";
  browser->RegisterIe(folder);

  EXPECT_TRUE(ShowedNothing(Click(GuidNumbered(L"A001"))));
  auto starts = StartsAfterOneClick();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].exe, ie);
  EXPECT_EQ(starts[0].commandLine, Quote(ie) + L" " + Quote(kInvoiceUrl));

  // With tabbed browsing the URL goes to the shell, which starts the registered command
  // (Internet Explorer takes the URL from it by DDE, which the stand-in does not).
  WriteDword(HKEY_CURRENT_USER, kTabbedBrowsing, L"Enabled", 1);
  EXPECT_TRUE(ShowedNothing(Click(GuidNumbered(L"A001"))));
  starts = browser->WaitForStarts(2);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].commandLine, Quote(ie) + L" -nohome");
  browser.reset();
  ::DeleteFileW(ie.c_str());
  ::RemoveDirectoryW(folder.c_str());
}

// The server decides the URL: whatever it sends that is no absolute http or https address
// starts nothing and is reported.
TEST_F(BrowserE2E, AUrlThatIsNoWebAddressStartsNothing) {
  const std::wstring refused =
      L"\" wird nicht geöffnet: nur http- und https-Adressen mit "
      L"einem Servernamen sind erlaubt.";
  const std::wstring controls =
      L"Die Adresse des Dokuments enthält Steuerzeichen und wird nicht geöffnet.";
  const struct {
    const wchar_t* guid;
    std::wstring error;
  } cases[] = {
      {L"B001", L"Die Adresse \"file:///C:/windows/system32/calc.exe" + refused},
      {L"B002", L"Die Adresse \"\\\\127.0.0.1\\share\\evil.exe" + refused},
      {L"B003", L"Die Adresse \"javascript:alert(document.cookie)" + refused},
      {L"B004", L"Die Adresse \"ms-settings:privacy" + refused},
      {L"B005", L"Die Adresse \"C:\\windows\\system32\\calc.exe" + refused},
      {L"B006", controls},
      {L"B007", controls},
      {L"B008", L"Die Adresse \"http:///ix-demo/download/4711.pdf" + refused},
      {L"A002", L"Der Indexserver hat keine Adresse für das Dokument geliefert."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.guid));
    EXPECT_TRUE(ShowedError(Click(GuidNumbered(c.guid)), kDisplayFailed + c.error));
  }
  // Only the one valid click after them reaches the browser.
  EXPECT_TRUE(ShowedNothing(Click(GuidNumbered(L"A001"))));
  const auto starts = StartsAfterOneClick();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].commandLine, Quote(browser->RecorderPath()) + L" " + Quote(kInvoiceUrl));
}

TEST_F(BrowserE2E, TheServersRefusalsAreShownAndNoBrowserIsStarted) {
  EXPECT_TRUE(ShowedError(Click(L"(1A2B3C4D-0000-4000-8000-00000000FFFF)"),
                          L"[ELOIX:5005] Object \"(1A2B3C4D-0000-4000-8000-00000000FFFF)\" not "
                          L"found."));
  WriteConfig(u"falsch");
  EXPECT_TRUE(
      ShowedError(Click(GuidNumbered(L"A001")), L"[ELOIX:5023] Wrong user name or password."));
  WriteConfig(u"");
  EXPECT_TRUE(
      ShowedError(Click(GuidNumbered(L"A001")), L"[ELOIX:5023] Wrong user name or password."));
  ::Sleep(1000);  // time for a browser that was started by mistake to log itself
  EXPECT_TRUE(browser->Starts().empty());
}

// Over HTTPS, with the simulator's test CA trusted in the prefix (CTest's
// ixsim_browser_trusted fixture): the click logs in over TLS and hands on the same URL.
using BrowserOverHttps = BrowserE2E;

TEST_F(BrowserOverHttps, TheDocumentsUrlReachesTheBrowserAfterALoginOverHttps) {
  ASSERT_TRUE(Environment(L"QN_IXSIM_URL").starts_with(L"https://"))
      << "run through CTest, whose trusted simulator fixture serves HTTPS";
  EXPECT_TRUE(ShowedNothing(Click(GuidNumbered(L"A001"))));
  const auto starts = StartsAfterOneClick();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].commandLine, Quote(browser->RecorderPath()) + L" " + Quote(kInvoiceUrl));
}

}  // namespace
}  // namespace qn::e2e
