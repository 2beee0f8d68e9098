// Registration and removal of the URL protocol, seen in the registry and in the dialogs.
#include "e2e_support.h"

namespace qn::e2e {
namespace {

using tools::DialogIcon;

constexpr const wchar_t* kRegistered =
    L"Das Protokoll \"qnMondrel\" wurde erfolgreich registriert.";
constexpr const wchar_t* kRemoved = L"Das Protokoll wurde erfolgreich aus der Registry entfernt.";
// A string value as a well-formed REG_SZ: right type, text, exactly one terminating NUL.
::testing::AssertionResult IsString(const tools::RegKey* key, const wchar_t* name,
                                    std::wstring_view text) {
  const tools::RegValue* value = key != nullptr ? key->FindValue(name) : nullptr;
  if (value == nullptr) return ::testing::AssertionFailure() << Narrow(name) << " is missing";
  if (value->type != REG_SZ || value->Text() != text || !value->IsTerminatedString()) {
    return ::testing::AssertionFailure()
           << Narrow(name) << " is " << tools::ToUtf8(tools::TypeName(value->type)) << " "
           << tools::ToUtf8(tools::FormatData(*value)) << " (" << value->data.size()
           << " bytes), expected REG_SZ " << Narrow(text);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsDword(const tools::RegKey* key, const wchar_t* name, DWORD number) {
  const tools::RegValue* value = key != nullptr ? key->FindValue(name) : nullptr;
  if (value == nullptr) return ::testing::AssertionFailure() << Narrow(name) << " is missing";
  if (value->Dword() != number) {
    return ::testing::AssertionFailure()
           << Narrow(name) << " is " << tools::ToUtf8(tools::TypeName(value->type)) << " "
           << tools::ToUtf8(tools::FormatData(*value)) << ", expected REG_DWORD " << number;
  }
  return ::testing::AssertionSuccess();
}

void ExpectRegisteredForThisProgram() {
  // HKCR as a program sees it: on Wine it is HKLM\Software\Classes.
  const std::optional<tools::RegKey> protocol = tools::ReadTree(HKEY_CLASSES_ROOT, L"qnMondrel");
  ASSERT_TRUE(protocol.has_value()) << "HKCR\\qnMondrel does not exist";
  EXPECT_TRUE(IsString(&*protocol, L"", L"URL:qnMondrel (Quillon for Mondrel)"));
  EXPECT_TRUE(IsDword(&*protocol, L"EditFlags", 2));
  EXPECT_TRUE(IsString(&*protocol, L"Source Filter", L""));
  EXPECT_TRUE(IsString(&*protocol, L"URL Protocol", L""));
  EXPECT_EQ(protocol->values.size(), 4u) << tools::ToUtf8(tools::FormatTree(*protocol));
  EXPECT_TRUE(IsString(protocol->FindKey(L"shell\\open\\command"), L"", ExpectedCommand()));

  const std::optional<tools::RegKey> warn = tools::ReadTree(HKEY_LOCAL_MACHINE, kWarnOnOpenKey);
  ASSERT_TRUE(warn.has_value()) << "HKLM WarnOnOpen key does not exist";
  EXPECT_TRUE(IsDword(&*warn, L"WarnOnOpen", 0));
  // The machine-wide classes were writable, so nothing goes to the per-user fallbacks.
  EXPECT_FALSE(tools::KeyExists(HKEY_CURRENT_USER, kClassesKey));
  EXPECT_FALSE(tools::KeyExists(HKEY_CURRENT_USER, kWarnOnOpenKey));
}

void InstallQuietly() {
  const tools::RunResult result = RunMondrel(L"QuietInstall");
  ASSERT_TRUE(ShowedNothing(result));
}

std::wstring UpperAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

using ProtocolE2E = E2ETest;

TEST_F(ProtocolE2E, RunWithoutArgumentsRegistersTheProtocolAndSaysSo) {
  const tools::RunResult result = RunMondrel(L"");

  ASSERT_TRUE(EndedCleanly(result));
  EXPECT_TRUE(
      ShowedOneDialog(result, L"Informationen", L"Info", kRegistered, DialogIcon::Information));
  ExpectRegisteredForThisProgram();
}

TEST_F(ProtocolE2E, ExistingRegistrationIsKeptUnlessItNamesAnotherProgram) {
  const struct {
    const char* name;
    std::wstring command;
    bool rewritten;
  } cases[] = {
      {"this program's command", ExpectedCommand(), false},
      {"this command in other letter case", UpperAscii(ExpectedCommand()), false},
      {"another folder's program", L"\"C:\\Other Folder\\qn_Mondrel.exe\" \"%1\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRegistry();
    ASSERT_NO_FATAL_FAILURE(InstallQuietly());
    // Changed by hand: survives only if the program leaves the registration alone.
    WriteDword(HKEY_CLASSES_ROOT, L"qnMondrel", L"EditFlags", 7);
    WriteText(HKEY_CLASSES_ROOT, L"qnMondrel\\shell\\open\\command", L"", c.command);

    const tools::RunResult result = RunMondrel(L"");

    ASSERT_TRUE(EndedCleanly(result));
    EXPECT_TRUE(
        ShowedOneDialog(result, L"Informationen", L"Info", kRegistered, DialogIcon::Information));
    const std::optional<tools::RegValue> flags =
        tools::ReadValue(HKEY_CLASSES_ROOT, L"qnMondrel", L"EditFlags");
    const std::optional<tools::RegValue> command =
        tools::ReadValue(HKEY_CLASSES_ROOT, L"qnMondrel\\shell\\open\\command", L"");
    ASSERT_TRUE(flags && command);
    EXPECT_EQ(flags->Dword(), c.rewritten ? 2u : 7u);
    EXPECT_EQ(command->Text(), c.rewritten ? ExpectedCommand() : c.command);
  }
}

TEST_F(ProtocolE2E, QuietInstallInAnyLetterCaseRegistersWithoutADialog) {
  for (const wchar_t* arguments : {L"QuietInstall", L"-quietinstall", L"QUIETINSTALL extra args"}) {
    SCOPED_TRACE(Narrow(arguments));
    ResetRegistry();

    const tools::RunResult result = RunMondrel(arguments);

    ASSERT_TRUE(ShowedNothing(result));
    ExpectRegisteredForThisProgram();
  }
}

TEST_F(ProtocolE2E, UninstallRemovesTheProtocolKeyButKeepsWarnOnOpen) {
  ASSERT_NO_FATAL_FAILURE(InstallQuietly());

  const tools::RunResult result = RunMondrel(L"Uninstall");

  ASSERT_TRUE(EndedCleanly(result));
  EXPECT_TRUE(
      ShowedOneDialog(result, L"Informationen", L"Info", kRemoved, DialogIcon::Information));
  EXPECT_FALSE(tools::KeyExists(HKEY_CLASSES_ROOT, L"qnMondrel"));
  EXPECT_FALSE(tools::KeyExists(HKEY_LOCAL_MACHINE, kClassesKey));
  const std::optional<tools::RegValue> warn =
      tools::ReadValue(HKEY_LOCAL_MACHINE, kWarnOnOpenKey, L"WarnOnOpen");
  ASSERT_TRUE(warn.has_value());
  EXPECT_EQ(warn->Dword(), 0u);
}

TEST_F(ProtocolE2E, UninstallWithNothingRegisteredReportsTheFailureWithoutDetail) {
  const tools::RunResult result = RunMondrel(L"-UNINSTALL");

  ASSERT_TRUE(EndedCleanly(result));
  // The error text is empty here, so the dialog ends in the bare line break.
  EXPECT_TRUE(ShowedOneDialog(result, L"Fehler", L"Fehler",
                              L"Das Protokoll konnte nicht entfernt werden.\r\n",
                              DialogIcon::Error));
}

TEST_F(ProtocolE2E, QuietUninstallRemovesSilentlyAndFailsSilently) {
  ASSERT_NO_FATAL_FAILURE(InstallQuietly());

  const tools::RunResult removing = RunMondrel(L"QuietUninstall");
  ASSERT_TRUE(ShowedNothing(removing));
  EXPECT_FALSE(tools::KeyExists(HKEY_CLASSES_ROOT, L"qnMondrel"));

  const tools::RunResult nothingThere = RunMondrel(L"-quietuninstall");
  ASSERT_TRUE(ShowedNothing(nothingThere));
}

}  // namespace
}  // namespace qn::e2e
