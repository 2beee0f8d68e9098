#include "e2e_support.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/report.h"
#include "common/text.h"
#include "config/cipher_key.h"
#include "config/secure.h"
#include "os/win32/unique_handle.h"

namespace qn::e2e {

std::wstring Environment(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

namespace {

std::wstring Section(const wchar_t* title, const std::optional<tools::RegKey>& key) {
  if (!key) return std::wstring(title) + L": (no key)\n";
  tools::RegKey named = *key;
  named.name = title;
  return tools::FormatTree(named);
}

}  // namespace

const std::wstring& MondrelExe() {
  static const std::wstring exe = [] {
    std::wstring value = Environment(L"QN_MONDREL_EXE");
    if (value.empty()) throw std::runtime_error("QN_MONDREL_EXE is not set");
    return value;
  }();
  return exe;
}

std::wstring ExpectedCommand() { return L"\"" + MondrelExe() + L"\" \"%1\""; }

std::chrono::milliseconds RunTimeout() {
  const std::wstring value = Environment(L"QN_E2E_TIMEOUT_MS");
  const long ms = value.empty() ? 0 : std::wcstol(value.c_str(), nullptr, 10);
  return std::chrono::milliseconds(ms > 0 ? ms : 15000);
}

tools::RunResult RunMondrel(std::wstring_view arguments, std::chrono::milliseconds timeout) {
  std::wstring commandLine = L"\"" + MondrelExe() + L"\"";
  if (!arguments.empty()) {
    commandLine += L' ';
    commandLine += arguments;
  }
  tools::RunOptions options;
  options.timeout = timeout;
  return tools::RunProgram(commandLine, options);
}

RegistrySnapshot TakeSnapshot() {
  return RegistrySnapshot{tools::ReadTree(HKEY_LOCAL_MACHINE, kClassesKey),
                          tools::ReadTree(HKEY_CURRENT_USER, kClassesKey),
                          tools::ReadTree(HKEY_LOCAL_MACHINE, kWarnOnOpenKey),
                          tools::ReadTree(HKEY_CURRENT_USER, kWarnOnOpenKey),
                          tools::ReadTree(HKEY_CURRENT_USER, kMakerKey)};
}

std::wstring Describe(const RegistrySnapshot& snapshot) {
  return Section(L"HKLM classes", snapshot.machineClasses) +
         Section(L"HKCU classes", snapshot.userClasses) +
         Section(L"HKLM WarnOnOpen", snapshot.machineWarn) +
         Section(L"HKCU WarnOnOpen", snapshot.userWarn) + Section(L"HKCU maker", snapshot.maker);
}

void DeleteTree(HKEY root, const std::wstring& path) {
  tools::DeleteTree(root, path);
  // RegDeleteTreeW empties and removes the key; a key that is left means it was refused.
  if (tools::KeyExists(root, path)) throw std::runtime_error("registry key survived deletion");
}

void ResetRegistry() {
  DeleteTree(HKEY_LOCAL_MACHINE, kClassesKey);
  DeleteTree(HKEY_CURRENT_USER, kClassesKey);
  DeleteTree(HKEY_LOCAL_MACHINE, kWarnOnOpenKey);
  DeleteTree(HKEY_CURRENT_USER, kWarnOnOpenKey);
  DeleteTree(HKEY_CURRENT_USER, kMakerKey);
}

std::string Narrow(std::wstring_view text) { return tools::ToUtf8(tools::Quoted(text)); }

std::string Report(const tools::RunResult& result) {
  return tools::ToUtf8(tools::FormatReport(result));
}

::testing::AssertionResult EndedCleanly(const tools::RunResult& result) {
  if (!result.started) {
    return ::testing::AssertionFailure() << "not started, error " << result.startError;
  }
  if (result.timedOut) return ::testing::AssertionFailure() << "timed out:\n" << Report(result);
  if (result.exitCode != 0) {
    return ::testing::AssertionFailure() << "exit code " << result.exitCode << ":\n"
                                         << Report(result);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ShowedNothing(const tools::RunResult& result) {
  ::testing::AssertionResult clean = EndedCleanly(result);
  if (!clean) return clean;
  if (result.dialogs.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected no dialog, got:\n" << Report(result);
}

::testing::AssertionResult ShowedOneDialog(const tools::RunResult& result,
                                           std::wstring_view caption, std::wstring_view heading,
                                           std::wstring_view text, tools::DialogIcon icon) {
  if (result.dialogs.size() != 1) {
    return ::testing::AssertionFailure() << "expected one dialog, got:\n" << Report(result);
  }
  const tools::DialogRecord& dialog = result.dialogs[0];
  if (dialog.caption != caption || dialog.heading != heading || dialog.text != text ||
      dialog.icon != icon || dialog.buttons.size() != 1 ||
      dialog.end != tools::DialogEnd::OkPressed) {
    return ::testing::AssertionFailure()
           << "expected caption " << Narrow(caption) << " heading " << Narrow(heading) << " text "
           << Narrow(text) << " icon " << tools::ToUtf8(tools::IconName(icon))
           << " and one button, pressed, got:\n"
           << Report(result);
  }
  return ::testing::AssertionSuccess();
}

void LogInToEloClient(elosim::ClientKind kind) {
  elosim::EloSim::SetActiveUser(kind, L"Anna Berger");
}

std::filesystem::path ConfigPath() {
  return std::filesystem::path(Environment(L"QN_INSTALL_DIR")) / L"Config.xml";
}

std::string ProtectedPassword(std::u16string_view password) {
  return Utf16ToUtf8Lenient(EncryptString(password, EncryptExponent, CipherModulus));
}

std::string ConfigXml(const std::string& storedPassword, std::wstring_view address) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<program><ELO><IX>"
         "<User>Quillon Service</User><Password>" +
         storedPassword + "</Password><WSDL>" + tools::ToUtf8(address) +
         "</WSDL></IX></ELO></program>\n";
}

void WriteConfigFile(const std::string& bytes) {
  std::ofstream out(ConfigPath(), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("Config.xml cannot be written");
}

}  // namespace qn::e2e
