// Clicked links: parsed to a GUID and handed to document display, or refused with the
// GUID error; hostile command lines change nothing and end the program normally.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"
#include "elosim/elosim_control.h"

namespace qn::e2e {
namespace {

using tools::DialogIcon;

// Invalid UTF-8 and lone surrogate escapes decode to U+FFFD without taking a blank with
// them, so every link has exactly one of these outcomes.
enum class Outcome {
  Display,    // the GUID was found: the Java client, asked for it, reports it unknown
  GuidError,  // no GUID in the link
  Nothing,    // no dialog at all
};

std::wstring Repeat(std::wstring_view piece, size_t times) {
  std::wstring result;
  result.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) result += piece;
  return result;
}

// Windows refuses command lines of 32,767 characters or more; the exe path takes part.
size_t RoomForArguments() { return 32766 - MondrelExe().size() - 3; }

bool IsDisplayError(const tools::DialogRecord& dialog) {
  return dialog.caption == L"qn_Mondrel" && dialog.heading.empty() &&
         dialog.icon == DialogIcon::None && !dialog.isTaskDialog &&
         dialog.text ==
             L"Zu der angegebenen Guid wurde kein Dokument gefunden. Guid: " + std::wstring(kGuid);
}

bool IsGuidError(const tools::DialogRecord& dialog) {
  return dialog.caption == L"Fehler" && dialog.heading == L"Fehler" && dialog.text == kGuidError &&
         dialog.icon == DialogIcon::Error;
}

::testing::AssertionResult ShowedOutcome(const tools::RunResult& result, Outcome expected) {
  if (expected == Outcome::Nothing) return ShowedNothing(result);
  ::testing::AssertionResult clean = EndedCleanly(result);
  if (!clean) return clean;
  if (result.dialogs.size() != 1 || result.dialogs[0].end != tools::DialogEnd::OkPressed) {
    return ::testing::AssertionFailure() << "expected one dialog ended with OK, got:\n"
                                         << Report(result);
  }
  const tools::DialogRecord& dialog = result.dialogs[0];
  const bool display = expected == Outcome::Display;
  if (display ? IsDisplayError(dialog) : IsGuidError(dialog)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << (display ? "expected the display error for the GUID" : "expected the GUID error")
         << ", got:\n"
         << Report(result);
}

struct LinkCase {
  const char* name;
  std::wstring arguments;  // the command line after the quoted executable
  Outcome outcome;
};

// Links are shown in the ELO Java client, whose simulator knows no document of kGuid:
// the GUID the program found in the link is the one it asks the client for, as the
// client's call log shows.
class LinkE2E : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    WriteText(HKEY_CURRENT_USER, kDisplayModeKey, L"useFATClient", L"2");
    sim.emplace(SimFormOfThisLane());
  }
  void TearDown() override {
    sim.reset();
    E2ETest::TearDown();
  }

  // Runs the program with the arguments, the client's call log emptied first.
  tools::RunResult Run(std::wstring_view arguments) {
    sim->ClearCalls();
    return RunMondrel(arguments);
  }
  // How the run ended, and what it asked the Java client: for a display the active view
  // and then exactly kGuid; otherwise nothing.
  ::testing::AssertionResult Ended(const tools::RunResult& result, Outcome expected) const {
    ::testing::AssertionResult ended = ShowedOutcome(result, expected);
    if (!ended) return ended;
    std::vector<std::wstring> wanted;
    if (expected == Outcome::Display) {
      wanted = {L"getActiveView()", L"gotoGuid(\"" + std::wstring(kGuid) + L"\")"};
    }
    const std::vector<std::wstring> calls = sim->Invocations();
    if (calls == wanted) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "the Java client was asked:";
    for (const std::wstring& call : calls) failure << "\n  " << Narrow(call);
    failure << "\nexpected:";
    for (const std::wstring& call : wanted) failure << "\n  " << Narrow(call);
    return failure;
  }

  std::optional<elosim::EloSim> sim;
};

TEST_F(LinkE2E, ValidLinkReachesDocumentDisplayWithItsGuid) {
  const std::wstring guid = kGuid;
  const LinkCase cases[] = {
      {"as a browser hands it over", L"\"qnMondrel://Plan%20A%20" + guid + L"\"", Outcome::Display},
      {"split over unquoted arguments", L"qnMondrel://Plan A " + guid, Outcome::Display},
      {"with a slash after the GUID", L"\"qnMondrel://Plan%20A%20" + guid + L"/\"",
       Outcome::Display},
      {"with trailing blanks and tabs", L"\"qnMondrel://Plan%20A%20" + guid + L" \t \"",
       Outcome::Display},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Ended(Run(c.arguments), c.outcome));
  }
}

TEST_F(LinkE2E, ClickedLinkStartsTheRegisteredProgramWithTheLinkAsOneArgument) {
  ASSERT_TRUE(EndedCleanly(RunMondrel(L"QuietInstall")));
  const std::wstring link = L"qnMondrel://Plan%20A%20" + std::wstring(kGuid);

  // What Windows runs for the click: the registered command with %1 replaced.
  const std::optional<std::wstring> command = tools::HandlerCommandLine(link);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(*command, L"\"" + MondrelExe() + L"\" \"" + link + L"\"");
  tools::RunOptions options;
  options.timeout = RunTimeout();
  EXPECT_TRUE(Ended(tools::RunProgram(*command, options), Outcome::Display));
}

TEST_F(LinkE2E, TextWithoutAValidGuidShowsTheGuidError) {
  const LinkCase cases[] = {
      {"option with a slash", L"/QuietInstall", Outcome::GuidError},
      {"a plain word", L"Hallo", Outcome::GuidError},
      {"lower-case hex digits",
       L"\"qnMondrel://Plan%20A%20(12345678-9abc-def0-1234-56789abcdef0)\"", Outcome::GuidError},
      {"no blank before the GUID",
       L"\"qnMondrel://Plan%20A(12345678-9ABC-DEF0-1234-56789ABCDEF0)\"", Outcome::GuidError},
      {"GUID without brackets", L"\"qnMondrel://Plan%20A%2012345678-9ABC-DEF0-1234-56789ABCDEF0\"",
       Outcome::GuidError},
      {"more text after the GUID", L"\"qnMondrel://Plan%20A%20" + std::wstring(kGuid) + L" x\"",
       Outcome::GuidError},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Ended(Run(c.arguments), c.outcome));
  }
}

TEST_F(LinkE2E, HostileLinksEndNormallyAndSelectNoOption) {
  const std::wstring guid = kGuid;
  const std::wstring tail = L"%20" + guid;
  const size_t room = RoomForArguments();
  const LinkCase cases[] = {
      {"a link at the command-line limit",
       L"\"qnMondrel://" + std::wstring(room - 14 - tail.size(), L'A') + tail + L"\"",
       Outcome::Display},
      {"escapes filling the command line", L"\"" + Repeat(L"%20(", (room - 2) / 4) + L"\"",
       Outcome::GuidError},
      {"surrogate pairs as %u escapes filling the command line",
       L"\"qnMondrel://" + Repeat(L"%uD83D%uDE00", (room - 16 - tail.size()) / 12) + tail + L"\"",
       Outcome::Display},
      {"embedded escaped quotes", L"\"qnMondrel://Plan\\\"A\\\"" + tail + L"\"", Outcome::Display},
      {"a quote that is never closed", L"\"qnMondrel://Plan" + tail, Outcome::Display},
      {"quotes inside the argument", L"qnMondrel://\"Plan A\"" + tail, Outcome::Display},
      {"%00 in the name", L"\"qnMondrel://Plan%00A" + tail + L"\"", Outcome::Display},
      {"%00 inside the GUID", L"\"qnMondrel://Plan%20(%0012345678-9ABC-DEF0-1234-56789ABCDEF0)\"",
       Outcome::GuidError},
      {"lone surrogates as %u escapes", L"\"qnMondrel://%uD800Plan%uDFFF" + tail + L"\"",
       Outcome::Display},
      {"invalid UTF-8 escapes", L"\"qnMondrel://Plan%C3%28%FF%FE%80" + tail + L"\"",
       Outcome::Display},
      {"a truncated escape swallowing the blank", L"\"qnMondrel://Plan%2" + tail + L"\"",
       Outcome::GuidError},
      {"escapes cut off at the end", L"\"qnMondrel://Plan" + tail + L"%u12\"", Outcome::Display},
      {"escaped line breaks after the GUID", L"\"qnMondrel://Plan%09" + tail + L"%0D%0A\"",
       Outcome::Display},
      {"non-ASCII characters that are not escaped",
       L"\"qnMondrel://Pl\u00e4n \U0001F600" + tail + L"\"", Outcome::Display},
      {"two thousand arguments", Repeat(L"a ", 2000) + L"qnMondrel://Plan" + tail,
       Outcome::Display},
      {"two thousand empty arguments", Repeat(L"\"\" ", 2000) + L"Uninstall", Outcome::Nothing},
      {"an option name as the link's name", L"\"qnMondrel://Uninstall" + tail + L"\"",
       Outcome::Display},
      {"an option name as the link", L"\"qnMondrel://useBrowser\"", Outcome::GuidError},
      {"an option followed by a link in one argument",
       L"\"QuietUninstall qnMondrel://x" + tail + L"\"", Outcome::Display},
      {"an option name glued to the GUID", L"useJAVAClient" + tail, Outcome::Display},
  };
  // Registered beforehand, so that a link selecting Uninstall or a display mode would show.
  ASSERT_TRUE(EndedCleanly(RunMondrel(L"QuietInstall")));
  const RegistrySnapshot before = TakeSnapshot();
  ASSERT_TRUE(before.machineClasses.has_value());

  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(MondrelExe().size() + 3 + c.arguments.size(), 32766u);

    EXPECT_TRUE(Ended(Run(c.arguments), c.outcome));
    const RegistrySnapshot after = TakeSnapshot();
    EXPECT_TRUE(after == before) << tools::ToUtf8(Describe(after));
  }
}

}  // namespace
}  // namespace qn::e2e
