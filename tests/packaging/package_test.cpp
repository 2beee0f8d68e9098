// The Windows Installer package of one flavour (QN_PACKAGE_FLAVOUR: machine or user) over
// its whole life in a fresh prefix: installed silently it registers the protocol exactly
// as "qn_Mondrel.exe QuietInstall" does, the installed program finds itself registered
// and shows a document in browser mode, removal leaves only a changed Config.xml, and a
// later version replaces an earlier one without touching Config.xml.
#include <windows.h>
// After windows.h, which they need.
#include <msi.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/cipher_key.h"
#include "config/secure.h"
#include "e2e_support.h"
#include "elosim/elosim_control.h"
#include "os/win32/wide.h"

namespace qn::e2e {
namespace {

namespace fs = std::filesystem;
using tools::DialogIcon;

constexpr const wchar_t* kRegistered =
    L"Das Protokoll \"qnMondrel\" wurde erfolgreich registriert.";
constexpr const wchar_t* kConfigCaption = L">Quillon< for Mondrel - Konfiguration";
constexpr const wchar_t* kShortcut = L"Quillon for Mondrel - Konfiguration.lnk";
constexpr const wchar_t* kInvoiceUrl =
    L"http://127.0.0.1/ix-demo/download/4711/v3/Rechnung_2024_0815.pdf";
constexpr const wchar_t* kInvoiceLink =
    L"\"qnMondrel://Dokument%20(1A2B3C4D-0000-4000-8000-00000000A001)\"";

bool PerMachine() { return Environment(L"QN_PACKAGE_FLAVOUR") == L"machine"; }

fs::path KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) {
    throw std::runtime_error("SHGetFolderPathW failed");
  }
  return path;
}

// Where the package puts the programs, and the shortcut.
fs::path InstallDir() {
  return PerMachine() ? KnownFolder(CSIDL_PROGRAM_FILES) / L"Quillon for Mondrel"
                      : KnownFolder(CSIDL_LOCAL_APPDATA) / L"Programs" / L"Quillon for Mondrel";
}
// How many of the places a Start-menu shortcut may be in hold it: the all-users menu for
// the per-machine package on Windows, the user's menu otherwise (Wine's msi resolves
// ProgramMenuFolder to the user's menu also for ALLUSERS=1).
int ShortcutsFound() {
  return static_cast<int>(fs::exists(KnownFolder(CSIDL_COMMON_PROGRAMS) / kShortcut)) +
         static_cast<int>(fs::exists(KnownFolder(CSIDL_PROGRAMS) / kShortcut));
}
// The protocol's keys below the root the flavour writes to.
HKEY PackageRoot() { return PerMachine() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// The file's bytes; "(missing)" when it cannot be read.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return "(missing)";
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return in ? bytes : "(missing)";
}
void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::wstring> FilesIn(const fs::path& folder) {
  std::vector<std::wstring> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().wstring());
  }
  return names;
}

// Config.xml as an administrator leaves it: the simulator and the technical account.
std::string ConfiguredXml() {
  return ConfigXml(ProtectedPassword(u"Qu1llon!"), Environment(L"QN_IXSIM_URL"));
}

::testing::AssertionResult Msiexec(const std::wstring& arguments) {
  tools::RunOptions options;
  options.timeout = std::chrono::minutes(3);
  const tools::RunResult result = tools::RunProgram(L"msiexec.exe " + arguments, options);
  if (!EndedCleanly(result))
    return ::testing::AssertionFailure()
           << "msiexec " << Narrow(arguments) << ": " << Report(result);
  return ::testing::AssertionSuccess();
}

// The protocol's key tree and its WarnOnOpen key, named alike whatever their root.
struct Registration {
  std::wstring classes, warn;
  bool operator==(const Registration&) const = default;
};
Registration ReadRegistration(HKEY root) {
  const auto dump = [](std::optional<tools::RegKey> key) {
    if (!key) return std::wstring(L"(no key)\n");
    key->name = L"KEY";
    return tools::FormatTree(*key);
  };
  return {dump(tools::ReadTree(root, kClassesKey)), dump(tools::ReadTree(root, kWarnOnOpenKey))};
}
void PrintTo(const Registration& r, std::ostream* os) {
  *os << tools::ToUtf8(r.classes) << tools::ToUtf8(r.warn);
}

// The products installed under the package's UpgradeCode, as version texts.
std::vector<std::wstring> InstalledVersions() {
  const std::wstring upgradeCode = Environment(L"QN_PACKAGE_UPGRADE_CODE");
  std::vector<std::wstring> versions;
  wchar_t product[39];
  for (DWORD i = 0; ::MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, i, product) == ERROR_SUCCESS;
       ++i) {
    wchar_t version[64];
    DWORD size = 64;
    ::MsiGetProductInfoW(product, INSTALLPROPERTY_VERSIONSTRING, version, &size);
    versions.emplace_back(version);
  }
  return versions;
}

class InstalledPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The harness's prefix holds the programs where the per-machine package goes.
    ResetRegistry();
    fs::remove_all(InstallDir());
    const std::wstring exe = (InstallDir() / L"qn_Mondrel.exe").wstring();
    ::SetEnvironmentVariableW(L"QN_MONDREL_EXE", exe.c_str());
    ASSERT_EQ(MondrelExe(), exe);
  }
  void TearDown() override {
    ResetRegistry();
    fs::remove_all(InstallDir());
  }

  static std::wstring Msi() { return L"\"" + Environment(L"QN_PACKAGE_MSI") + L"\""; }
  static std::wstring OldMsi() { return L"\"" + Environment(L"QN_PACKAGE_OLD_MSI") + L"\""; }
  static fs::path ConfigXml() { return InstallDir() / L"Config.xml"; }
};

TEST_F(InstalledPackage, InstallsRunsUpgradesAndUninstallsLikeTheProgramsOwnRegistration) {
  // What the program writes itself, run from the folder the package installs to.
  fs::create_directories(InstallDir());
  fs::copy_file(Environment(L"QN_PACKAGE_PROGRAM"), InstallDir() / L"qn_Mondrel.exe");
  const tools::RunResult quiet = RunMondrel(L"QuietInstall");
  ASSERT_TRUE(EndedCleanly(quiet));
  // Wine grants the machine-wide keys, so the program writes below HKLM.
  const Registration reference = ReadRegistration(HKEY_LOCAL_MACHINE);
  ASSERT_NE(reference.classes, L"(no key)\n");
  ResetRegistry();
  fs::remove_all(InstallDir());

  // Installed silently: the same keys below the flavour's root, and nothing elsewhere.
  ASSERT_TRUE(Msiexec(L"/i " + Msi() + L" /qn"));
  EXPECT_EQ(ReadRegistration(PackageRoot()), reference);
  EXPECT_EQ(ReadRegistration(PerMachine() ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE),
            (Registration{L"(no key)\n", L"(no key)\n"}));
  const std::string templateXml = ReadBytes(Environment(L"QN_PACKAGE_TEMPLATE"));
  EXPECT_EQ(ReadBytes(ConfigXml()), templateXml);
  EXPECT_TRUE(fs::exists(InstallDir() / L"qn_Mondrel_config.exe"));
  EXPECT_EQ(ShortcutsFound(), 1);

  // Started without arguments the program finds itself registered and writes nothing.
  const RegistrySnapshot installed = TakeSnapshot();
  EXPECT_TRUE(ShowedOneDialog(RunMondrel(L""), L"Informationen", L"Info", kRegistered,
                              DialogIcon::Information));
  EXPECT_EQ(TakeSnapshot(), installed) << Narrow(Describe(TakeSnapshot()));

  // The configuration program opens the installed template without an error.
  {
    tools::DrivenProgram config(L"\"" + (InstallDir() / L"qn_Mondrel_config.exe").wstring() +
                                L"\"");
    const HWND window = config.WaitForWindow(kConfigCaption);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(config.TakeDialogs().empty());
    config.Deliver(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(config.WaitForExit());
  }

  // A link clicked in browser mode reaches the browser from the installed folder.
  const std::string configured = ConfiguredXml();
  WriteBytes(ConfigXml(), configured);
  {
    elosim::BrowserRecorder browser;
    browser.RegisterHttp();
    const tools::RunResult click = RunMondrel(kInvoiceLink);
    EXPECT_TRUE(EndedCleanly(click));
    EXPECT_TRUE(click.dialogs.empty()) << Report(click);
    const auto starts = browser.WaitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].commandLine,
              L"\"" + browser.RecorderPath() + L"\" \"" + std::wstring(kInvoiceUrl) + L"\"");
  }

  // Removed silently: no key, no program, no shortcut; the changed Config.xml stays.
  ASSERT_TRUE(Msiexec(L"/x " + Msi() + L" /qn"));
  EXPECT_EQ(TakeSnapshot(), RegistrySnapshot{}) << Narrow(Describe(TakeSnapshot()));
  EXPECT_EQ(FilesIn(InstallDir()), std::vector<std::wstring>{L"Config.xml"});
  EXPECT_EQ(ReadBytes(ConfigXml()), configured);
  EXPECT_EQ(ShortcutsFound(), 0);
  EXPECT_TRUE(InstalledVersions().empty());

  // An earlier version installs the template; the later one replaces the product but
  // keeps the changed Config.xml, and one registration stands.
  fs::remove_all(InstallDir());
  ASSERT_TRUE(Msiexec(L"/i " + OldMsi() + L" /qn"));
  EXPECT_EQ(ReadBytes(ConfigXml()), templateXml);
  EXPECT_EQ(InstalledVersions(), std::vector<std::wstring>{L"0.9.0"});
  WriteBytes(ConfigXml(), configured);
  ASSERT_TRUE(Msiexec(L"/i " + Msi() + L" /qn"));
  EXPECT_EQ(ReadBytes(ConfigXml()), configured);
  EXPECT_EQ(InstalledVersions(), std::vector<std::wstring>{Environment(L"QN_PACKAGE_VERSION")});
  EXPECT_EQ(ReadRegistration(PackageRoot()), reference);
  EXPECT_EQ(ReadRegistration(PerMachine() ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE),
            (Registration{L"(no key)\n", L"(no key)\n"}));

  // A repair that reinstalls every file brings back a missing program but leaves the
  // changed Config.xml. (Wine's msiexec /f fails; REINSTALL is what it runs on Windows.)
  fs::remove(InstallDir() / L"qn_Mondrel_config.exe");
  ASSERT_TRUE(Msiexec(L"/i " + Msi() + L" REINSTALL=ALL REINSTALLMODE=vamus /qn"));
  EXPECT_TRUE(fs::exists(InstallDir() / L"qn_Mondrel_config.exe"));
  EXPECT_EQ(ReadBytes(ConfigXml()), configured);

  ASSERT_TRUE(Msiexec(L"/x " + Msi() + L" /qn"));
  EXPECT_EQ(TakeSnapshot(), RegistrySnapshot{}) << Narrow(Describe(TakeSnapshot()));
  EXPECT_EQ(FilesIn(InstallDir()), std::vector<std::wstring>{L"Config.xml"});
  EXPECT_EQ(ShortcutsFound(), 0);
  EXPECT_TRUE(InstalledVersions().empty());
}

}  // namespace
}  // namespace qn::e2e
