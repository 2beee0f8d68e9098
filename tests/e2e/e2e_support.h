#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/registry.h"
#include "common/report.h"
#include "elosim/elosim_control.h"
#include "regdump/regdump.h"
#include "uidriver/uidriver.h"

namespace qn::e2e {

inline constexpr const wchar_t* kGuidError =
    L"Aus dem \u00fcbergebenen Link konnte keine GUID ermittelt werden.";
inline constexpr const wchar_t* kGuid = L"(12345678-9ABC-DEF0-1234-56789ABCDEF0)";

// The registry keys the program may touch, below their roots.
inline constexpr const wchar_t* kClassesKey = L"Software\\Classes\\qnMondrel";
inline constexpr const wchar_t* kWarnOnOpenKey =
    L"SOFTWARE\\Microsoft\\Internet Explorer\\ProtocolExecute\\qnmondrel";
inline constexpr const wchar_t* kMakerKey = L"Software\\korvane-systems";
inline constexpr const wchar_t* kDisplayModeKey = L"Software\\korvane-systems\\Quillon Mondrel";
// The ELO clients' per-user keys (the simulator's logged-in user among them).
inline constexpr const wchar_t* kEloKeys = L"Software\\ELO Digital";

// The variable of the test's environment; empty when it is not set.
std::wstring Environment(const wchar_t* name);
using elosim::SimFormOfThisLane;
// The installed program's Windows path, from QN_MONDREL_EXE.
const std::wstring& MondrelExe();
// The command Windows must run for a link: the quoted path, a blank and "%1" in quotes.
std::wstring ExpectedCommand();
// The limit for one run; QN_E2E_TIMEOUT_MS raises it on slow machines.
std::chrono::milliseconds RunTimeout();

// Starts the installed program as Windows would: the quoted executable path, then (after
// one blank, if not empty) the arguments exactly as given. It is ended at `timeout`.
tools::RunResult RunMondrel(std::wstring_view arguments,
                            std::chrono::milliseconds timeout = RunTimeout());

// Every key the program may write, as it stands now.
struct RegistrySnapshot {
  std::optional<tools::RegKey> machineClasses, userClasses, machineWarn, userWarn, maker;
  bool operator==(const RegistrySnapshot&) const = default;
};
RegistrySnapshot TakeSnapshot();
std::wstring Describe(const RegistrySnapshot& snapshot);

// Deletes every key the program may write.
void ResetRegistry();
// tools::DeleteTree, and a key the registry kept is a failure.
void DeleteTree(HKEY root, const std::wstring& path);
using tools::WriteDword;
using tools::WriteText;

// Logs "Anna Berger" in to the ELO Windows client simulator of `kind`, as the client
// records it.
void LogInToEloClient(elosim::ClientKind kind = elosim::ClientKind::Professional);

// The Config.xml beside the installed programs.
std::filesystem::path ConfigPath();
// The protected form the configuration program stores for `password`.
std::string ProtectedPassword(std::u16string_view password);
// Config.xml as an administrator leaves it: the technical account "Quillon Service", its
// password in the stored (protected) form and the service address.
std::string ConfigXml(const std::string& storedPassword, std::wstring_view address);
// Writes `bytes` as the installed Config.xml; throws when that fails.
void WriteConfigFile(const std::string& bytes);

// Readable forms for assertion messages (gtest prints wide strings poorly).
std::string Narrow(std::wstring_view text);
std::string Report(const tools::RunResult& result);

// The run started, ended by itself within the limit and returned 0.
::testing::AssertionResult EndedCleanly(const tools::RunResult& result);

// The run ended cleanly (as EndedCleanly) and showed no dialog at all.
::testing::AssertionResult ShowedNothing(const tools::RunResult& result);

// Exactly one dialog with this caption, heading and text, ended by the driver's OK press.
::testing::AssertionResult ShowedOneDialog(const tools::RunResult& result,
                                           std::wstring_view caption, std::wstring_view heading,
                                           std::wstring_view text, tools::DialogIcon icon);

// Exactly one error dialog, ended by the driver's OK press, whose text begins with
// `start` and is fit to be read: at most `maxLength` code units, no control character but
// CR and LF, no bidi control (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), no
// unpaired surrogate and no SOAP markup. Prints the text's length under `what`.
::testing::AssertionResult ShowedOneReadableError(const std::vector<tools::DialogRecord>& dialogs,
                                                  std::wstring_view start, std::size_t maxLength,
                                                  const char* what);

// Each test starts without any of the program's keys and leaves none behind.
class E2ETest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRegistry(); }
  void TearDown() override { ResetRegistry(); }
};

}  // namespace qn::e2e
