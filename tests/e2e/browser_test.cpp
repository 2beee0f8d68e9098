// The browser display mode: the installed program clicked as Windows starts it logs in to
// the Indexserver simulator on behalf of the Windows user, asks for the document's URL
// and hands it to the browser, here the recording stand-in. The simulator serves an
// archive with documents whose URLs must never reach a browser (browser_archive.txt),
// readable by the Windows user's ELO user and not by the technical account; its call log
// shows whom the program logged in as and as whom it read the document.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/cipher_key.h"
#include "config/secure.h"
#include "e2e_support.h"
#include "elosim/elosim_control.h"
#include "os/win32/wide.h"
#include "simulator.h"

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

// The account the tests run as, which Wine reports to the program as its Windows user;
// the simulator's fixture makes it an alias of the ELO user "Anna Berger".
std::string WindowsUser() {
  wchar_t name[257] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  return ::GetUserNameW(name, &size) ? tools::ToUtf8(name) : std::string();
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// One call of the simulator's log as these tests compare it: the operation, a login's
// run-as name, a document's GUID, the user the call acted as, and its outcome.
std::string Brief(const ixtest::LoggedCall& call) {
  std::string brief = call.operation;
  auto add = [&](const char* name) {
    if (const auto value = call.Argument(name)) brief += " " + std::string(name) + "=" + *value;
  };
  if (call.operation == "login") add("String_5");
  if (call.operation == "checkoutDoc") add("String_2");
  add("user");
  const size_t arrow = call.line.rfind(" -> ");
  return brief + (arrow == std::string::npos ? " (no outcome)" : call.line.substr(arrow));
}

// The calls by which the program becomes the Windows user: a run-as login under the
// Windows name, which is no ELO name; the technical account's session, which finds the
// ELO user the name belongs to; and the run-as login on behalf of that user.
std::vector<std::string> LogInAsTheWindowsUser() {
  const std::string name = WindowsUser();
  return {"login String_5=" + Quote(name) + R"( -> fault "[ELOIX:5025] Run-as user \")" + name +
              R"(\" does not exist.")",
          R"(login String_5=nil user="Quillon Service" -> ok)",
          R"(getConstants user="Quillon Service" -> ok)",
          R"(checkoutUsers user="Quillon Service" -> ok)",
          R"(login String_5="Anna Berger" user="Anna Berger" -> ok)",
          R"(getServerInfo user="Anna Berger" -> ok)"};
}

class BrowserE2E : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    DeleteTree(HKEY_CURRENT_USER, kTabbedBrowsing);
    WriteConfig(u"Qu1llon!");
    browser.emplace();
    browser->RegisterHttp();
    transport_ = ixtest::MakeTransport();
    simulator_.emplace(ixtest::StartSimulator(), *transport_);
    simulator_->ClearCalls();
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
  static ::testing::AssertionResult ShowedError(const tools::RunResult& result,
                                                std::wstring_view text) {
    return ShowedOneDialog(result, L"Fehler", L"Fehler", text, DialogIcon::Error);
  }
  // The browser starts so far; a start the shell made is logged after the program ended,
  // so a click that should start it is waited for.
  std::vector<BrowserStart> StartsAfterOneClick() const { return browser->WaitForStarts(1); }
  // The calls the simulator logged since the last time, as Brief gives them. A program
  // that has ended is answered for each call it made: the simulator logs a call before
  // it replies.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    for (const ixtest::LoggedCall& call : simulator_->Calls()) calls.push_back(Brief(call));
    simulator_->ClearCalls();
    return calls;
  }
  // The calls of a click that reads the document as the Windows user's ELO user.
  static std::vector<std::string> ReadAsTheWindowsUser(const std::wstring& guid,
                                                       const std::string& outcome = "ok") {
    std::vector<std::string> calls = LogInAsTheWindowsUser();
    calls.push_back("checkoutDoc String_2=" + Quote(tools::ToUtf8(guid)) +
                    R"( user="Anna Berger" -> )" + outcome);
    return calls;
  }

  std::optional<BrowserRecorder> browser;
  std::unique_ptr<os::HttpTransport> transport_;
  std::optional<ixtest::Simulator> simulator_;
};

TEST_F(BrowserE2E, TheDocumentsUrlReachesTheRegisteredBrowserExactly) {
  EXPECT_TRUE(ShowedNothing(Click(GuidNumbered(L"A001"))));
  EXPECT_EQ(TakeCalls(), ReadAsTheWindowsUser(GuidNumbered(L"A001")));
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
    EXPECT_EQ(TakeCalls(), ReadAsTheWindowsUser(GuidNumbered(c.guid)));
  }
  // Only the one valid click after them reaches the browser.
  EXPECT_TRUE(ShowedNothing(Click(GuidNumbered(L"A001"))));
  const auto starts = StartsAfterOneClick();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].commandLine, Quote(browser->RecorderPath()) + L" " + Quote(kInvoiceUrl));
}

// Each refusal is the last call of its click: the program got no URL, and once it has
// ended and no browser runs, none has logged a start.
TEST_F(BrowserE2E, TheServersRefusalsAreShownAndNoBrowserIsStarted) {
  const std::wstring unknown = L"(1A2B3C4D-0000-4000-8000-00000000FFFF)";
  EXPECT_TRUE(ShowedError(Click(unknown),
                          L"[ELOIX:5005] Object \"(1A2B3C4D-0000-4000-8000-00000000FFFF)\" not "
                          L"found."));
  EXPECT_EQ(TakeCalls(),
            ReadAsTheWindowsUser(unknown, R"(fault "[ELOIX:5005] Object \")" +
                                              tools::ToUtf8(unknown) + R"(\" not found.")"));
  const std::vector<std::string> wrongPassword = {
      "login String_5=" + Quote(WindowsUser()) +
          R"( -> fault "[ELOIX:5023] Wrong user name or password.")",
      R"(login String_5=nil -> fault "[ELOIX:5023] Wrong user name or password.")"};
  const struct {
    const char* what;
    const char16_t* password;
  } passwords[] = {{"a wrong password", u"falsch"}, {"no password", u""}};
  for (const auto& c : passwords) {
    SCOPED_TRACE(c.what);
    WriteConfig(c.password);
    EXPECT_TRUE(
        ShowedError(Click(GuidNumbered(L"A001")), L"[ELOIX:5023] Wrong user name or password."));
    EXPECT_EQ(TakeCalls(), wrongPassword);
  }
  ASSERT_TRUE(browser->WaitUntilNoneRuns());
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
