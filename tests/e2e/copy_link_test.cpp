// Link creation from the selection in the ELO Windows and Java clients: the installed
// program started with CopyLinkWindows / CopyLinkJava against the client simulator,
// the clipboard read afterwards as another program reads it.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "e2e_support.h"
#include "elosim/elosim_control.h"
#include "uidriver/clipboard.h"

namespace qn::e2e {
namespace {

using elosim::EloSim;
using tools::ClipboardContents;
using tools::ClipboardFormat;
using tools::ClipboardHtml;
using tools::ClipboardText;
using tools::DialogIcon;
using tools::FillClipboard;

constexpr const wchar_t* kPlanLink =
    L"qnMondrel://50%25%20%2B%20Plan%20%5BA%5D%20(1A2B3C4D-0000-4000-8000-00000000A002)";

// The "HTML Format" of the plan's link as another program reads it: the header's offsets
// count bytes from the start to "<html>", to the end, and to the fragment's first and
// past its last byte.
constexpr char kPlanHtml[] =
    "Version:0.9\r\n"
    "StartHTML:0000000105\r\n"
    "EndHTML:0000000283\r\n"
    "StartFragment:0000000139\r\n"
    "EndFragment:0000000249\r\n"
    "<html><body>\r\n<!--StartFragment-->"
    "<a href=\"qnMondrel://50%25%20%2B%20Plan%20%5BA%5D%20(1A2B3C4D-0000-4000-8000-00000000A002)\">"
    "50% + Plan [A]</a>"
    "<!--EndFragment-->\r\n</body></html>";

bool HasTestFormat(const std::vector<ClipboardFormat>& contents) {
  return std::any_of(contents.begin(), contents.end(), [](const ClipboardFormat& format) {
    return format.name == tools::kTestFormat;
  });
}

class CopyLinkE2E : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    DeleteTree(HKEY_CURRENT_USER, kEloKeys);
    sim.emplace(SimFormOfThisLane());
    FillClipboard(L"vorher");
    before = ClipboardContents();
  }
  void TearDown() override {
    sim.reset();
    DeleteTree(HKEY_CURRENT_USER, kEloKeys);
    E2ETest::TearDown();
  }
  ::testing::AssertionResult ClipboardUnchanged() const {
    const auto now = ClipboardContents();
    if (now == before) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the clipboard changed from\n"
                                         << tools::Describe(before) << "to\n"
                                         << tools::Describe(now);
  }

  std::optional<EloSim> sim;
  std::vector<ClipboardFormat> before;
};

TEST_F(CopyLinkE2E, TheSelectedDocumentBecomesALinkOnTheClipboard) {
  struct Case {
    const char* what;
    const wchar_t* option;
    std::optional<elosim::ClientKind> client;  // the Windows client with a user, or none
    std::wstring scenario;
  };
  const Case cases[] = {
      {"Windows client, archive view", L"CopyLinkWindows", elosim::ClientKind::Professional,
       L"[client Elo.professional]\narchiveSelected = 2\n"},
      {"Windows client (office), search list", L"-copylinkwindows", elosim::ClientKind::Office,
       L"[client Elo.office]\nview = 4\nsearchLines = 100, 4712\nsearchSelected = 1\n"},
      {"Java client", L"CopyLinkJava", std::nullopt, L"[client ELO.enterprise]\nentry = 4712\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteTree(HKEY_CURRENT_USER, kEloKeys);
    if (c.client) LogInToEloClient(*c.client);
    sim->SetScenario(c.scenario);
    FillClipboard(L"vorher");
    ASSERT_TRUE(HasTestFormat(ClipboardContents()));
    const tools::RunResult result = RunMondrel(c.option);
    EXPECT_TRUE(ShowedNothing(result));
    EXPECT_EQ(ClipboardText(), kPlanLink);
    EXPECT_EQ(ClipboardHtml(), kPlanHtml);
    // The clipboard was emptied first: nothing of the previous owner's is left.
    const auto after = ClipboardContents();
    EXPECT_FALSE(HasTestFormat(after)) << tools::Describe(after);
  }
}

// Every refusal shows its text (or nothing, for a Java client that is not there) and
// leaves the clipboard exactly as it was, formats included.
TEST_F(CopyLinkE2E, RefusalsLeaveTheClipboardAsItWas) {
  struct Case {
    const char* what;
    const wchar_t* option;
    bool loggedIn;
    std::wstring scenario;
    std::wstring error;  // empty: no dialog
  };
  const Case cases[] = {
      {"Windows client not running", L"CopyLinkWindows", false, L"",
       L"Bitte starten Sie ELO und melden Sie sich an!"},
      {"a folder selected", L"CopyLinkWindows", true,
       L"[client Elo.professional]\narchiveSelected = 0\n", L"Bitte wählen Sie ein Dokument aus."},
      {"a short name of blanks", L"CopyLinkWindows", true,
       L"[object 4711]\nguid = (1A2B3C4D-0000-4000-8000-00000000A001)\nshort =    \ntype = 254\n",
       L"Es konnte keine Kurzbezeichnung ermittelt werden."},
      {"the short name answers NULL", L"CopyLinkWindows", true,
       L"[client Elo.professional]\nnull = ObjShort\n",
       L"Es konnte keine Kurzbezeichnung ermittelt werden."},
      {"no GUID for the selection", L"CopyLinkWindows", true,
       L"[client Elo.professional]\nraise = GetGuidFromObj: Objekt gesperrt\n",
       L"Es konnte keine GUID ermittelt werden."},
      {"the selection cannot be read", L"CopyLinkWindows", true,
       L"[client Elo.professional]\nraise = ArcListLineSelected: Die Liste ist nicht bereit\n",
       L"Fehler beim Erstellen des Links.\r\nDie Liste ist nicht bereit"},
      {"Java client without a view", L"CopyLinkJava", false, L"[client ELO.enterprise]\nview = 0\n",
       L""},
      {"Java client with a folder", L"CopyLinkJava", false,
       L"[client ELO.enterprise]\nentry = 100\n", L"Bitte wählen Sie ein Dokument aus."},
      {"Java client without a selection", L"CopyLinkJava", false,
       L"[client ELO.enterprise]\nentry = 0\n", L"Es konnte keine GUID ermittelt werden."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteTree(HKEY_CURRENT_USER, kEloKeys);
    if (c.loggedIn) LogInToEloClient();
    sim->SetScenario(c.scenario);
    const tools::RunResult result = RunMondrel(c.option);
    if (c.error.empty()) {
      EXPECT_TRUE(ShowedNothing(result));
    } else {
      EXPECT_TRUE(ShowedOneDialog(result, L"Fehler", L"Fehler", c.error, DialogIcon::Error));
    }
    EXPECT_TRUE(ClipboardUnchanged());
  }
}

// The client's own exception text is shown, but a megabyte of it with NUL, controls,
// bidi controls and unpaired surrogates reaches the dialog short and readable.
TEST_F(CopyLinkE2E, AClientsHostileFailureTextIsShownShortAndClean) {
  const std::wstring start = L"Die Liste ist nicht bereit ";
  std::wstring hostile = start;
  while (hostile.size() < 1024 * 1024) {
    hostile += std::wstring(L"\0\x01\x1B[2J\x7F\x85 ", 9) +
               L"Rechnung_\u202Efdp.exe \u2066\u2069\u200F\u061C \xD800 \xDC00 \xDC00\xD800 "
               L"\u2028\t" +
               std::wstring(300, L'x') + L"\r\n";
  }
  LogInToEloClient();
  sim->SetScenario(L"[client Elo.professional]\nraise = ArcListLineSelected: " +
                   tools::Quoted(hostile) + L"\n");
  const tools::RunResult result = RunMondrel(L"CopyLinkWindows");
  EXPECT_TRUE(EndedCleanly(result));
  EXPECT_TRUE(ShowedOneReadableError(
      result.dialogs, L"Fehler beim Erstellen des Links.\r\n" + start + L"\uFFFD\uFFFD\uFFFD[2J",
      kShownTextLength, "the client's exception text of a megabyte"));
  EXPECT_TRUE(ClipboardUnchanged());
}

TEST_F(CopyLinkE2E, AJavaClientThatIsNotInstalledLeavesEverythingAsItWas) {
  sim.reset();
  const tools::RunResult result = RunMondrel(L"CopyLinkJava");
  EXPECT_TRUE(ShowedNothing(result));
  EXPECT_TRUE(ClipboardUnchanged());
}

}  // namespace
}  // namespace qn::e2e
