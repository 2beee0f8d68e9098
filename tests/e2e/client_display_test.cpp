// Document display in the ELO Windows and Java clients and link creation from them:
// the installed program clicked as Windows starts it, against the client simulator
// (its call log shows every call the program made) and the stand-in Internet Explorer
// windows. The 64-bit lane reaches the simulator as a local server, as the real clients
// are; under an emulated CPU the 32-bit lane loads it in-process (see CMakeLists.txt).
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "elosim/elosim_control.h"

namespace qn::e2e {
namespace {

using elosim::EloSim;
using elosim::IeWindows;
using elosim::kFolderGuid;
using elosim::kInvoiceGuid;
using elosim::kPlanGuid;
using tools::DialogIcon;
using Lines = std::vector<std::wstring>;

constexpr const wchar_t* kStartElo = L"Bitte starten Sie ELO und melden Sie sich an!";
constexpr const wchar_t* kStartJavaElo = L"Bitte starten Sie ELO und melden sie sich an!";
constexpr const wchar_t* kUnknownGuid = L"(12345678-9ABC-DEF0-1234-56789ABCDEF0)";

std::wstring Quoted(std::wstring_view text) { return L"\"" + std::wstring(text) + L"\""; }

class ClientE2E : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    DeleteTree(HKEY_CURRENT_USER, kEloKeys);
    sim.emplace(SimFormOfThisLane());
  }
  void TearDown() override {
    sim.reset();
    DeleteTree(HKEY_CURRENT_USER, kEloKeys);
    E2ETest::TearDown();
  }

  static void SetMode(const wchar_t* stored) {
    WriteText(HKEY_CURRENT_USER, kDisplayModeKey, L"useFATClient", stored);
  }
  static tools::RunResult Click(std::wstring_view guid) {
    return RunMondrel(Quoted(L"qnMondrel://Rechnung%20" + std::wstring(guid)));
  }
  // Exactly one error dialog of the entry, pressed.
  static ::testing::AssertionResult ShowedError(const tools::RunResult& result,
                                                std::wstring_view text) {
    return ShowedOneDialog(result, L"Fehler", L"Fehler", text, DialogIcon::Error);
  }
  // Exactly one of the Java mode's own message boxes.
  static ::testing::AssertionResult ShowedJavaMessage(const tools::RunResult& result,
                                                      std::wstring_view text) {
    return ShowedOneDialog(result, L"qn_Mondrel", L"", text, DialogIcon::None);
  }

  // Registered for each test; a test that needs the clients missing ends it.
  std::optional<EloSim> sim;
};

// Every client call is looked up by name right before it is invoked, with locale 0.
void ExpectLateBound(const std::vector<elosim::Call>& calls) {
  const elosim::Call* lookup = nullptr;
  for (const auto& call : calls) {
    if (call.what == L"GetIDsOfNames") {
      lookup = &call;
    } else if (call.what == L"Invoke") {
      ASSERT_NE(lookup, nullptr) << Narrow(call.line);
      EXPECT_EQ(lookup->member, call.member) << Narrow(call.line);
      EXPECT_EQ(call.locale, 0u) << Narrow(call.line);
      lookup = nullptr;
    }
  }
}

// The program created its client objects in the form this lane registered the simulator
// in: out of process ("local") as the real clients are reached, unless the lane names the
// in-process form (QN_ELOSIM_FORM). A stale InprocServer32 or a fallback to another class
// context would show here.
void ExpectCreatedInThisLanesForm(const std::vector<elosim::Call>& calls) {
  const wchar_t* form = SimFormOfThisLane() == elosim::SimForm::LocalServer ? L"local" : L"inproc";
  size_t creations = 0;
  for (const auto& call : calls) {
    if (call.what != L"Create") continue;
    ++creations;
    EXPECT_EQ(call.member, form) << Narrow(call.line);
  }
  EXPECT_GT(creations, 0u) << "no Create line in the call log";
}

TEST_F(ClientE2E, WindowsModeShowsTheDocumentAndClosesTheTabThatCarriedTheLink) {
  struct Case {
    const char* what;
    const wchar_t* view;  // the view the client shows
    Lines views;          // the SelectView calls
  };
  const Case cases[] = {{"archive view active", L"1", {L"SelectView(0)"}},
                        {"search list active", L"4", {L"SelectView(0)", L"SelectView(1)"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetMode(L"1");
    LogInToEloClient();
    sim->SetScenario(std::wstring(L"[client Elo.professional]\nview = ") + c.view + L"\n");
    sim->ClearCalls();
    IeWindows ie(L"Internet Explorer", L"Rechnung " + std::wstring(kInvoiceGuid) + L" - IE");

    EXPECT_TRUE(ShowedNothing(Click(kInvoiceGuid)));
    Lines expected{L"GetEntryId(-1)", L"GetObjFromGuid(" + Quoted(kInvoiceGuid) + L")",
                   L"GotoId(4711)"};
    expected.insert(expected.end(), c.views.begin(), c.views.end());
    expected.push_back(L"BringToFront()");
    EXPECT_EQ(sim->Invocations(), expected);
    const auto calls = sim->Calls();
    ExpectLateBound(calls);
    ExpectCreatedInThisLanesForm(calls);
    for (const auto& call : calls) {
      if (call.what == L"Invoke") {
        EXPECT_EQ(call.kind, L"METHOD") << Narrow(call.line);
      }
    }
    EXPECT_EQ(ie.WaitClosed(), L"closed=TabWindowClass");
  }
}

TEST_F(ClientE2E, WindowsModeRefusals) {
  struct Case {
    const char* what;
    bool loggedIn;
    std::wstring scenario;
    const wchar_t* guid;
    const wchar_t* error;
    Lines calls;
  };
  const std::wstring lookup = L"GetObjFromGuid(" + Quoted(kUnknownGuid) + L")";
  const Case cases[] = {
      {"nobody logged in", false, L"", kUnknownGuid, kStartElo, {}},
      {"client without selection or view",
       true,
       L"[client Elo.professional]\nentry = -1\nview = -1\n",
       kUnknownGuid,
       kStartElo,
       {L"GetEntryId(-1)", L"SelectView(0)"}},
      {"client not answering",
       true,
       L"[client Elo.professional]\nraise = GetEntryId: RPC\n",
       kUnknownGuid,
       kStartElo,
       {L"GetEntryId(-1)"}},
      {"unknown GUID",
       true,
       L"",
       kUnknownGuid,
       L"Guid nicht gefunden.",
       {L"GetEntryId(-1)", lookup}},
      {"no workspace",
       true,
       L"[client Elo.professional]\nworkspace = off\n",
       kUnknownGuid,
       L"Kein Arbeitsbereich aktiv.",
       {L"GetEntryId(-1)", lookup}},
      {"lookup answers NULL",
       true,
       L"[client Elo.professional]\nnull = GetObjFromGuid\n",
       kUnknownGuid,
       L"Kein Arbeitsbereich aktiv.",
       {L"GetEntryId(-1)", lookup}},
      {"lookup raises",
       true,
       L"[client Elo.professional]\nraise = GetObjFromGuid: Zugriff verweigert\n",
       kUnknownGuid,
       L"Kein Arbeitsbereich aktiv.",
       {L"GetEntryId(-1)", lookup}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetMode(L"1");
    DeleteTree(HKEY_CURRENT_USER, kEloKeys);
    if (c.loggedIn) LogInToEloClient();
    sim->SetScenario(c.scenario);
    sim->ClearCalls();
    IeWindows ie(L"Internet Explorer", L"Rechnung " + std::wstring(c.guid));

    EXPECT_TRUE(ShowedError(Click(c.guid), c.error));
    EXPECT_EQ(sim->Invocations(), c.calls);
    if (!c.loggedIn) {
      EXPECT_TRUE(sim->LogLines().empty());  // no object was created
    }
    EXPECT_EQ(ie.WaitClosed(), L"closed=none");
  }
}

TEST_F(ClientE2E, WindowsModeClosesOnlyATabWhoseTitleHoldsTheExactGuid) {
  const std::wstring guid = kInvoiceGuid;
  std::wstring lower = guid;
  for (auto& c : lower) c = static_cast<wchar_t>(::towlower(c));
  struct Case {
    const char* what;
    std::wstring frame;
    std::optional<std::wstring> tab;
    const wchar_t* closed;
  };
  const Case cases[] = {
      {"a window without tabs", L"Rechnung " + guid, std::nullopt, L"closed=IEFrame"},
      {"the GUID in other letter case", L"IE", L"Rechnung " + lower, L"closed=none"},
      {"the GUID ends at character 254", L"IE", std::wstring(254 - guid.size(), L'x') + guid,
       L"closed=TabWindowClass"},
      {"the GUID beyond character 254", L"IE", std::wstring(255 - guid.size(), L'x') + guid,
       L"closed=none"},
      {"a frame title with a tab that does not hold it", guid, L"Startseite", L"closed=none"},
  };
  SetMode(L"1");
  LogInToEloClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IeWindows ie(c.frame, c.tab);
    EXPECT_TRUE(ShowedNothing(Click(guid)));
    EXPECT_EQ(ie.WaitClosed(), c.closed);
  }
}

TEST_F(ClientE2E, JavaModeReportsEachOutcomeInOneMessageBox) {
  struct Case {
    const char* what;
    bool installed;
    std::wstring scenario;
    const wchar_t* guid;
    std::wstring message;  // empty: none
    Lines calls;
  };
  const std::wstring notFound =
      L"Zu der angegebenen Guid wurde kein Dokument gefunden. Guid: " + std::wstring(kUnknownGuid);
  const Case cases[] = {
      {"shown",
       true,
       L"",
       kInvoiceGuid,
       L"",
       {L"getActiveView()", L"gotoGuid(" + Quoted(kInvoiceGuid) + L")", L"toFront()"}},
      {"not installed", false, L"", kInvoiceGuid, kStartJavaElo, {}},
      {"no active view",
       true,
       L"[client ELO.enterprise]\nview = 0\n",
       kInvoiceGuid,
       kStartJavaElo,
       {L"getActiveView()", L"gotoGuid(" + Quoted(kInvoiceGuid) + L")", L"toFront()"}},
      {"unknown GUID",
       true,
       L"",
       kUnknownGuid,
       notFound,
       {L"getActiveView()", L"gotoGuid(" + Quoted(kUnknownGuid) + L")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetMode(L"2");
    sim->SetScenario(c.scenario);
    sim->ClearCalls();
    if (!c.installed) sim.reset();
    const tools::RunResult result = Click(c.guid);
    if (c.message.empty()) {
      EXPECT_TRUE(ShowedNothing(result));
    } else {
      EXPECT_TRUE(ShowedJavaMessage(result, c.message));
    }
    if (!c.installed) {
      sim.emplace(SimFormOfThisLane());
      continue;
    }
    EXPECT_EQ(sim->Invocations(), c.calls);
    ExpectLateBound(sim->Calls());
  }
}

// With nothing stored the browser mode runs; it needs Config.xml beside the program.
TEST_F(ClientE2E, BrowserModeWithoutConfigXmlSaysWhatIsMissing) {
  EXPECT_TRUE(ShowedError(Click(kInvoiceGuid),
                          L"Fehler beim Anzeigen des Dokuments.\r\nDie Konfigurationsdatei \"" +
                              Environment(L"QN_INSTALL_DIR") + L"\\Config.xml\" existiert nicht."));
  EXPECT_TRUE(sim->LogLines().empty());
}

}  // namespace
}  // namespace qn::e2e
