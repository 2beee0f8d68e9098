#include "e2e_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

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

namespace {

// The first unit of the text a dialog must not show, with its position; nullopt when
// there is none.
std::optional<std::pair<std::size_t, wchar_t>> FirstUnreadable(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    const bool control = (c < 0x20 && c != L'\r' && c != L'\n') || (c >= 0x7F && c <= 0x9F);
    const bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                      (c >= 0x2066 && c <= 0x2069);
    if (control || bidi || (c >= 0xD800 && c <= 0xDFFF)) return std::make_pair(i, c);
  }
  return std::nullopt;
}

}  // namespace

::testing::AssertionResult ShowedOneReadableError(const std::vector<tools::DialogRecord>& dialogs,
                                                  std::wstring_view start, std::size_t maxLength,
                                                  const char* what) {
  std::string shown;
  for (const tools::DialogRecord& dialog : dialogs) {
    shown += Narrow(dialog.caption) + " (" + tools::ToUtf8(tools::IconName(dialog.icon)) + ", " +
             tools::ToUtf8(tools::EndName(dialog.end)) + "): " + Narrow(dialog.text) + "\n";
  }
  if (dialogs.size() != 1) {
    return ::testing::AssertionFailure() << "expected one dialog, got:\n" << shown;
  }
  const tools::DialogRecord& dialog = dialogs[0];
  const std::wstring& text = dialog.text;
  std::printf("[ dialog   ] %s: %zu characters shown\n", what, text.size());
  std::fflush(stdout);
  if (dialog.caption != L"Fehler" || dialog.icon != tools::DialogIcon::Error ||
      dialog.end != tools::DialogEnd::OkPressed) {
    return ::testing::AssertionFailure() << "expected an error dialog, got:\n" << shown;
  }
  if (!text.starts_with(start)) {
    return ::testing::AssertionFailure()
           << "the text does not begin with " << Narrow(start) << ":\n"
           << shown;
  }
  if (text.size() > maxLength) {
    return ::testing::AssertionFailure()
           << text.size() << " characters, more than " << maxLength << ":\n"
           << shown;
  }
  if (const auto unreadable = FirstUnreadable(text)) {
    char unit[16];
    std::snprintf(unit, sizeof unit, "U+%04X", static_cast<unsigned>(unreadable->second));
    return ::testing::AssertionFailure() << unit << " at " << unreadable->first << ":\n" << shown;
  }
  if (text.find(L"soapenv:") != std::wstring::npos || text.find(L"<?xml") != std::wstring::npos) {
    return ::testing::AssertionFailure() << "the reply's XML is shown:\n" << shown;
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
