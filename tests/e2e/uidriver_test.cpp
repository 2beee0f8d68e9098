// Known answers for the UI driver itself, from the probe program, so that a failing
// end-to-end test points at the program under test and not at the driver.
#include <string>

#include "e2e_support.h"

namespace qn::e2e {
namespace {

using tools::DialogEnd;
using tools::DialogIcon;
using tools::RunOptions;
using tools::RunProgram;

std::wstring ProbeExe() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + L"qn_dialog_probe.exe";
}

std::wstring ProbeCommand(std::wstring_view arguments) {
  return L"\"" + ProbeExe() + L"\" " + std::wstring(arguments);
}

RunOptions Limit(std::chrono::milliseconds timeout) {
  RunOptions options;
  options.timeout = timeout;
  return options;
}

// One dialog per run, as qn_Mondrel shows at most one: under Wine on an emulated CPU a
// second top-level window created while the first is being torn down can lose its X
// window, which is a fault of that setup and not of the program under test.
tools::RunResult RunProbeExpectingOneDialog(const std::wstring& arguments) {
  const tools::RunResult result = RunProgram(ProbeCommand(arguments), Limit(RunTimeout()));
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 7u);
  EXPECT_EQ(result.dialogs.size(), 1u) << Report(result);
  return result;
}

TEST(UiDriver, ReadsATaskDialog) {
  // The content spans two lines: CR LF must come back as the two characters they are.
  const tools::RunResult result = RunProbeExpectingOneDialog(
      L"task \"T caption\" \"T heading\" \"line one\r\nline \u00e4\u00f6\u00fc\" info");
  ASSERT_EQ(result.dialogs.size(), 1u);
  const tools::DialogRecord& task = result.dialogs[0];
  EXPECT_TRUE(task.isTaskDialog);
  EXPECT_EQ(task.caption, L"T caption");
  EXPECT_EQ(task.heading, L"T heading");
  EXPECT_EQ(task.text, L"line one\r\nline \u00e4\u00f6\u00fc") << Report(result);
  EXPECT_EQ(task.statics, (std::vector<std::wstring>{task.heading, task.text}));
  EXPECT_EQ(task.icon, DialogIcon::Information) << Report(result);
  EXPECT_EQ(task.buttons.size(), 1u);
  EXPECT_EQ(task.end, DialogEnd::OkPressed) << Report(result);
}

TEST(UiDriver, ReadsAMessageBox) {
  const struct {
    const wchar_t* kind;
    DialogIcon icon;
  } cases[] = {{L"error", DialogIcon::Error}, {L"none", DialogIcon::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.kind));
    const tools::RunResult result =
        RunProbeExpectingOneDialog(L"box \"B caption\" \"box text\r\n\" " + std::wstring(c.kind));
    ASSERT_EQ(result.dialogs.size(), 1u);
    const tools::DialogRecord& box = result.dialogs[0];
    EXPECT_FALSE(box.isTaskDialog);
    EXPECT_EQ(box.caption, L"B caption");
    EXPECT_EQ(box.heading, L"");
    EXPECT_EQ(box.text, L"box text\r\n") << Report(result);
    EXPECT_EQ(box.icon, c.icon) << Report(result);
    EXPECT_EQ(box.buttons.size(), 1u);
    EXPECT_EQ(box.end, DialogEnd::OkPressed) << Report(result);
  }
}

TEST(UiDriver, PassesTheCommandLineThroughUnchanged) {
  // Quotes, backslashes before quotes, blanks and non-ASCII text: the bytes a URL handler
  // receives must be exactly those given, not re-quoted.
  const std::wstring command =
      ProbeCommand(L"cmdline \"qnMondrel://Plan%20A%20(x)\"  tail\\\"q \"\u00fc \u20ac\"\t\"\"");
  const tools::RunResult result = RunProgram(command, Limit(RunTimeout()));

  ASSERT_EQ(result.dialogs.size(), 1u) << Report(result);
  EXPECT_EQ(result.dialogs[0].text, command) << Report(result);
  EXPECT_EQ(result.exitCode, 7u);
}

// Dialogs that refuse the driver's clicks and go another way: the program closes its own
// dialog (then waits, so that its exit is not taken for the dialog's end), or ends while
// the dialog shows. The probe acts 3 s after the dialog appeared, well after the driver's
// clicks and well within its wait.
TEST(UiDriver, TellsADialogTheProgramClosedFromOneThatWentWithTheProcess) {
  const struct {
    const char* what;
    const wchar_t* arguments;
    DialogEnd end;
  } cases[] = {
      {"closed by the program", L"closes 3000 sleep 1500", DialogEnd::Closed},
      {"gone with the process", L"exits 3000", DialogEnd::GoneWithProcess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options = Limit(RunTimeout());
    options.dismissTimeout = std::chrono::milliseconds(8000);
    const tools::RunResult result = RunProgram(ProbeCommand(c.arguments), options);

    EXPECT_FALSE(result.timedOut) << Report(result);
    EXPECT_EQ(result.exitCode, 7u);
    ASSERT_EQ(result.dialogs.size(), 1u) << Report(result);
    EXPECT_EQ(result.dialogs[0].end, c.end) << Report(result);
  }
}

TEST(UiDriver, TerminatesAtTheLimitWhenADialogCannotBeDismissed) {
  RunOptions options = Limit(RunTimeout());
  options.dismissTimeout = std::chrono::milliseconds(1000);
  const tools::RunResult result = RunProgram(ProbeCommand(L"stubborn"), options);

  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.exitCode, tools::kTerminatedExitCode);
  ASSERT_EQ(result.dialogs.size(), 1u) << Report(result);
  EXPECT_EQ(result.dialogs[0].caption, L"Stubborn");
  EXPECT_EQ(result.dialogs[0].end, DialogEnd::StillShowing);
}

TEST(UiDriver, TerminatesAProcessThatOutlivesTheLimit) {
  const auto started = std::chrono::steady_clock::now();
  const tools::RunResult result =
      RunProgram(ProbeCommand(L"sleep 600000"), Limit(std::chrono::milliseconds(1500)));

  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.exitCode, tools::kTerminatedExitCode);
  EXPECT_TRUE(result.dialogs.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST(UiDriver, ReportsAProgramThatCannotBeStarted) {
  const tools::RunResult result =
      RunProgram(L"\"C:\\does not exist\\nothing.exe\" x", Limit(std::chrono::seconds(5)));

  EXPECT_FALSE(result.started);
  EXPECT_NE(result.startError, 0u);
}

}  // namespace
}  // namespace qn::e2e
