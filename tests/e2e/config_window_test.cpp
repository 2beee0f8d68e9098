// The configuration window as an administrator uses it: the installed
// qn_Mondrel_config.exe started beside a Config.xml, worked through its controls from
// outside (typing, clicks, the close box) and observed on the screen, in the file and in
// the Indexserver simulator's call log.
//
// ConfigWindowFiles needs no Indexserver: Config.xml is missing or does not load, so no
// login is ever tried. ConfigWindowLogin logs in to the simulator of the ixsim fixture.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "config/cipher_key.h"
#include "config/secure.h"
#include "e2e_support.h"
#include "os/win32/unique_handle.h"
#include "os/win32/wide.h"
#include "platform/platform.h"
#include "simulator.h"

namespace qn::e2e {
namespace {

using tools::DialogIcon;
using tools::DialogRecord;
using tools::DrivenProgram;
using tools::WindowDriver;

constexpr const wchar_t* kCaption = L">Quillon< for Mondrel - Konfiguration";
// The error messages are the error dialogs of both programs: caption and heading "Fehler".
constexpr const wchar_t* kMessageCaption = L"Fehler";
constexpr char kPassword[] = "Qu1llon!";
constexpr const wchar_t* kWrongPassword = L"[ELOIX:5023] Wrong user name or password.";

// Makes the file writable again after a test made it read-only; nothing if it is missing.
void MakeWritable() {
  std::error_code ignored;
  std::filesystem::permissions(ConfigPath(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, ignored);
}

void WriteBytes(const std::string& bytes) {
  MakeWritable();
  WriteConfigFile(bytes);
}

std::optional<std::string> ReadBytes() {
  std::ifstream in(ConfigPath(), std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) return std::nullopt;
  return bytes;
}

std::string SimulatorUrl() { return tools::ToUtf8(Environment(L"QN_IXSIM_URL")); }

// Config.xml as an administrator leaves it.
std::string ConfigXml(const std::string& user, const std::string& storedPassword,
                      const std::string& wsdl) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<program>\r\n  <ELO>\r\n    <IX>\r\n"
         "      <User>" +
         user + "</User>\r\n      <Password>" + storedPassword + "</Password>\r\n      <WSDL>" +
         wsdl + "</WSDL>\r\n    </IX>\r\n  </ELO>\r\n</program>\r\n";
}

// Config.xml as the window saves it: the same elements in the same order, every line
// ending in LF (reading XML turns each CRLF into LF, and that is what is written back).
std::string SavedXml(const std::string& user, const std::string& storedPassword,
                     const std::string& wsdl) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<program>\n  <ELO>\n    <IX>\n"
         "      <User>" +
         user + "</User>\n      <Password>" + storedPassword + "</Password>\n      <WSDL>" + wsdl +
         "</WSDL>\n    </IX>\n  </ELO>\n</program>\n";
}

std::string Describe(const std::vector<DialogRecord>& dialogs) {
  tools::RunResult result;
  result.started = true;
  result.dialogs = dialogs;
  return Report(result);
}

::testing::AssertionResult NoDialog(const std::vector<DialogRecord>& dialogs) {
  if (dialogs.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected no dialog, got:\n" << Describe(dialogs);
}

// One error message of the program with exactly this text, answered with OK.
::testing::AssertionResult OneError(const std::vector<DialogRecord>& dialogs,
                                    std::wstring_view text) {
  if (dialogs.size() != 1) {
    return ::testing::AssertionFailure() << "expected one error, got:\n" << Describe(dialogs);
  }
  const DialogRecord& dialog = dialogs[0];
  if (dialog.caption != kMessageCaption || dialog.heading != L"Fehler" ||
      dialog.icon != DialogIcon::Error || dialog.end != tools::DialogEnd::OkPressed ||
      dialog.text != text) {
    return ::testing::AssertionFailure() << "expected the error " << Narrow(text) << ", got:\n"
                                         << Describe(dialogs);
  }
  return ::testing::AssertionSuccess();
}

// The running window and its controls, found as a person finds them.
class ConfigWindow {
 public:
  ConfigWindow() : program_(L"\"" + Environment(L"QN_MONDREL_CONFIG_EXE") + L"\"", Options()) {
    HWND window = program_.WaitForWindow(kCaption);
    if (window == nullptr) return;
    driver_.emplace(program_, window);
    user = driver_->Labelled(L"Benutzer");
    password = driver_->Labelled(L"Passwort");
    wsdl = driver_->Labelled(L"WSDL Location");
    connect = driver_->Button(L"Verbinde");
    save = driver_->Button(L"&Speichern");
    close = driver_->Button(L"&Schlie\u00dfen");
    led = connect == nullptr ? nullptr : ::GetWindow(connect, GW_HWNDNEXT);
  }

  ::testing::AssertionResult Shown() {
    if (driver_ && user && password && wsdl && connect && save && close && led) {
      return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure();
    if (!driver_) {
      failure << "the window did not show";
    } else {
      failure << "a control is missing";
    }
    if (program_.TimedOut()) failure << "; the limit passed";
    if (::WaitForSingleObject(program_.Process(), 0) == WAIT_OBJECT_0) {
      failure << "; the program ended with exit code " << std::hex << program_.ExitCode();
    }
    return failure << "\n" << Describe(program_.TakeDialogs());
  }
  WindowDriver& Driver() { return *driver_; }
  DrivenProgram& Program() { return program_; }
  std::vector<DialogRecord> Dialogs() { return program_.TakeDialogs(); }

  std::wstring Text(HWND control) const { return driver_->Text(control); }
  // What the LED tells a screen reader, and that its colour on the screen agrees.
  // The screen catches up with the window a little later than its state: a message box
  // that was just answered may still cover the LED until the window has repainted, so
  // the colour is looked at again for up to two seconds.
  ::testing::AssertionResult LedShows(const wchar_t* name, COLORREF colour) {
    const std::wstring text = driver_->Text(led);
    COLORREF seen = driver_->CentreColour(led);
    for (int look = 0; look < 50 && seen != colour; ++look) {
      program_.Deliver(driver_->Window(), WM_NULL, 0, 0);
      ::Sleep(40);
      seen = driver_->CentreColour(led);
    }
    if (text == name && seen == colour) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "LED \"" << Narrow(text) << "\" in colour " << std::hex << seen << ", expected \""
           << Narrow(name) << "\" in " << colour;
  }
  // Replaces a field's text as a person does: select all, delete, type.
  bool Retype(HWND field, std::wstring_view text) {
    return driver_->Clear(field) && driver_->Type(field, text);
  }
  // Closes by the close box and waits for the program to end.
  ::testing::AssertionResult CloseAndEnd() {
    driver_->Close();
    if (!program_.WaitForExit()) return ::testing::AssertionFailure() << "did not end";
    if (program_.ExitCode() != 0) {
      return ::testing::AssertionFailure() << "exit code " << program_.ExitCode();
    }
    return ::testing::AssertionSuccess();
  }

  HWND user = nullptr, password = nullptr, wsdl = nullptr;
  HWND connect = nullptr, save = nullptr, close = nullptr, led = nullptr;

 private:
  static tools::RunOptions Options() {
    tools::RunOptions options;
    // A whole session of typing, tests and saves.
    options.timeout = std::max(RunTimeout() * 4, std::chrono::milliseconds(60000));
    return options;
  }

  DrivenProgram program_;
  std::optional<WindowDriver> driver_;
};

constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

class ConfigWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    MakeWritable();
    std::error_code ignored;
    std::filesystem::remove(ConfigPath(), ignored);
  }
};

using ConfigWindowFiles = ConfigWindowTest;

TEST_F(ConfigWindowFiles, WithoutConfigXmlTheProgramNamesThePathAndEndsWithoutAWindow) {
  std::error_code ignored;
  std::filesystem::remove(ConfigPath(), ignored);
  DrivenProgram program(L"\"" + Environment(L"QN_MONDREL_CONFIG_EXE") + L"\"");
  ASSERT_TRUE(program.WaitForExit());
  EXPECT_EQ(program.ExitCode(), 0u);
  EXPECT_FALSE(program.ShowedWindow());
  EXPECT_TRUE(OneError(program.TakeDialogs(), L"Die Datei: \"" + Environment(L"QN_INSTALL_DIR") +
                                                  L"\\Config.xml\" existiert nicht."));
  EXPECT_FALSE(ReadBytes().has_value());
}

// With the diagnostic log on, the session is one line, with the message it showed.
TEST_F(ConfigWindowFiles, TheDiagnosticLogRecordsTheSessionAndItsMessage) {
  std::error_code ignored;
  std::filesystem::remove(ConfigPath(), ignored);
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() /
      ("qn_config_" + std::to_string(::GetCurrentProcessId()) + ".log");
  std::filesystem::remove(log, ignored);
  WriteText(HKEY_CURRENT_USER, kDisplayModeKey, L"DiagnosticLog", log.wstring());
  DrivenProgram program(L"\"" + Environment(L"QN_MONDREL_CONFIG_EXE") + L"\"");
  EXPECT_TRUE(program.WaitForExit());
  const std::wstring message =
      L"Die Datei: \"" + Environment(L"QN_INSTALL_DIR") + L"\\Config.xml\" existiert nicht.";
  EXPECT_TRUE(OneError(program.TakeDialogs(), message));
  DeleteTree(HKEY_CURRENT_USER, kMakerKey);

  std::ifstream in(log, std::ios::binary);
  std::string line;
  ASSERT_TRUE(std::getline(in, line)) << log.string();
  std::string second;
  EXPECT_FALSE(std::getline(in, second)) << "a second line: " << second;
  std::filesystem::remove(log, ignored);
  // After the time: program, job, display mode, GUID, outcome, duration, message.
  const auto fields = line.find('\t');
  ASSERT_NE(fields, std::string::npos) << line;
  const std::string rest = line.substr(fields + 1);
  const std::string before = "qn_Mondrel_config\tWindow\t-\t-\tFehler\t";
  EXPECT_EQ(rest.substr(0, before.size()), before);
  EXPECT_EQ(rest.substr(rest.rfind('\t') + 1), tools::ToUtf8(message) + "\r");
}

// A file that does not load is reported, and the window opens inert: nothing of it can
// be edited, tested or saved, and the file is never rewritten.
TEST_F(ConfigWindowFiles, AFileThatDoesNotLoadLeavesTheWindowInertAndTheFileUntouched) {
  const std::string valid =
      ConfigXml("anna", ProtectedPassword(u"geheim"), "http://127.0.0.1:9/ix/");
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  for (int i = 0; i < 5000; ++i) deep += "</a>";
  const std::wstring unread = L"Die XML-Daten konnten nicht gelesen werden";
  const struct {
    const char* name;
    std::string bytes;
    std::wstring error;
  } cases[] = {
      {"not well-formed", valid.substr(0, valid.size() - 12),
       unread + L" (Zeile 10, Spalte 1): Extra content at the end of the document"},
      {"another root", "<configuration><ELO><IX><User>anna</User></IX></ELO></configuration>",
       L"Das Wurzelelement der Konfiguration hei\u00dft nicht \"program\"."},
      {"empty", "", unread + L": Es sind keine Daten vorhanden."},
      {"entities",
       "<?xml version=\"1.0\"?><!DOCTYPE program [<!ENTITY a \"aaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
       "<program><ELO><IX><User>&c;</User></IX></ELO></program>",
       unread + L" (Zeile 1, Spalte 22): Eine DTD (<!DOCTYPE ...>) ist nicht erlaubt."},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE program [<!ENTITY x SYSTEM \"file:///C:/windows/"
       "win.ini\">]><program><ELO><IX><User>&x;</User></IX></ELO></program>",
       unread + L" (Zeile 1, Spalte 22): Eine DTD (<!DOCTYPE ...>) ist nicht erlaubt."},
      {"deep", "<program>" + deep + "</program>",
       // MSXML stops at its own depth limit before the window's, and names no reason.
       unread + L": error"},
      {"NUL",
       "<program><ELO><IX><User>an" + std::string(1, '\0') + "na</User></IX></ELO></program>",
       unread + L" (Zeile 1, Spalte 27): Das Zeichen U+0000 ist in XML nicht erlaubt."},
      {"huge", "<program><!--" + std::string(2 * 1024 * 1024, 'x') + "--></program>",
       L"Die Datei \"" + ConfigPath().wstring() +
           L"\" konnte nicht gelesen werden: Die Datei ist gr\u00f6\u00dfer als 1048576 Bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(c.bytes);
    ConfigWindow window;
    ASSERT_TRUE(window.Shown());
    EXPECT_TRUE(OneError(window.Dialogs(), c.error));
    for (HWND field : {window.user, window.password, window.wsdl}) {
      EXPECT_EQ(window.Text(field), L"");
      EXPECT_FALSE(window.Driver().Enabled(field));
      EXPECT_FALSE(window.Driver().Type(field, L"x"));
    }
    EXPECT_FALSE(window.Driver().Press(window.connect));
    EXPECT_FALSE(window.Driver().Press(window.save));
    EXPECT_TRUE(window.Driver().Enabled(window.close));
    EXPECT_TRUE(window.LedShows(L"Verbindung: ungetestet", kGrey));
    EXPECT_TRUE(NoDialog(window.Dialogs()));
    // "&Schließen" ends the program like the close box.
    EXPECT_TRUE(window.Driver().Press(window.close));
    EXPECT_TRUE(window.Program().WaitForExit());
    EXPECT_EQ(ReadBytes(), c.bytes);
  }
}

// A password element holding elements fails where it is read; the window stays usable
// for the rest, and nothing is rewritten unless the user saves.
TEST_F(ConfigWindowFiles, APasswordHoldingElementsIsReportedAndTheWindowStaysUsable) {
  const std::string bytes =
      "<program><ELO><IX><User>anna</User><Password><b>1A</b></Password>"
      "<WSDL>ftp://127.0.0.1/ix/</WSDL></IX></ELO></program>";
  WriteBytes(bytes);
  ConfigWindow window;
  ASSERT_TRUE(window.Shown());
  EXPECT_TRUE(OneError(window.Dialogs(),
                       L"Das Element \"Password\" enth\u00e4lt mehr als einen einfachen Text und "
                       L"kann nicht als Wert gelesen oder geschrieben werden."));
  EXPECT_EQ(window.Text(window.user), L"anna");
  EXPECT_TRUE(window.Driver().Enabled(window.user));
  EXPECT_TRUE(window.LedShows(L"Verbindung: ungetestet", kGrey));
  EXPECT_TRUE(window.CloseAndEnd());
  EXPECT_EQ(ReadBytes(), bytes);
}

class ConfigWindowLogin : public ConfigWindowTest {
 protected:
  void SetUp() override {
    transport_ = testplatform::MakeTransport();
    simulator_.emplace(ixtest::StartSimulator(), *transport_);
    simulator_->ClearCalls();
    simulator_->SetFaults("");
  }
  void TearDown() override {
    simulator_->SetFaults("");
    ConfigWindowTest::TearDown();
  }

  // The passwords the simulator was asked to log in with, in order.
  std::vector<std::string> LoginPasswords() {
    std::vector<std::string> passwords;
    for (const auto& call : simulator_->Calls()) {
      if (call.operation == "login") passwords.push_back(call.Argument("String_3").value_or("?"));
    }
    return passwords;
  }

  std::unique_ptr<os::HttpTransport> transport_;
  std::optional<ixtest::Simulator> simulator_;
};

TEST_F(ConfigWindowLogin, OpensWithTheStoredValuesAndShowsTheSilentTestOnTheLed) {
  const struct {
    const char16_t* password;
    const wchar_t* led;
    COLORREF colour;
  } cases[] = {
      {u"Qu1llon!", L"Verbindung: erfolgreich", kGreen},
      {u"falsch", L"Verbindung: fehlgeschlagen", kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8Lenient(c.password));
    const std::string bytes =
        ConfigXml("Quillon Service", ProtectedPassword(c.password), SimulatorUrl());
    WriteBytes(bytes);
    ConfigWindow window;
    ASSERT_TRUE(window.Shown());
    EXPECT_TRUE(NoDialog(window.Dialogs()));
    EXPECT_EQ(window.Text(window.user), L"Quillon Service");
    EXPECT_EQ(window.Text(window.wsdl), os::win32::ToWide(FromUtf8(SimulatorUrl())));
    EXPECT_EQ(window.Text(window.password), os::win32::ToWide(c.password));
    EXPECT_EQ(::SendMessageW(window.password, EM_GETPASSWORDCHAR, 0, 0), L'*');
    EXPECT_TRUE(window.LedShows(c.led, c.colour));
    EXPECT_TRUE(window.CloseAndEnd());
    EXPECT_EQ(ReadBytes(), bytes);
  }
}

// "Verbinde" tests what the fields hold, saved or not, and only it reports a failure.
TEST_F(ConfigWindowLogin, VerbindeTestsTheTypedValuesBeforeAnySave) {
  const std::string bytes =
      ConfigXml("Quillon Service", ProtectedPassword(u"Qu1llon!"), SimulatorUrl());
  WriteBytes(bytes);
  ConfigWindow window;
  ASSERT_TRUE(window.Shown());
  ASSERT_TRUE(window.LedShows(L"Verbindung: erfolgreich", kGreen));

  ASSERT_TRUE(window.Retype(window.password, L"falsch"));
  ASSERT_TRUE(window.Driver().Press(window.connect));
  EXPECT_TRUE(OneError(window.Dialogs(), std::wstring(L"Fehler: \r\n") + kWrongPassword));
  EXPECT_TRUE(window.LedShows(L"Verbindung: fehlgeschlagen", kRed));

  ASSERT_TRUE(window.Retype(window.password, L"Qu1llon!"));
  ASSERT_TRUE(window.Driver().Press(window.connect));
  EXPECT_TRUE(NoDialog(window.Dialogs()));
  EXPECT_TRUE(window.LedShows(L"Verbindung: erfolgreich", kGreen));

  // The address is tested as typed too: a port where nothing listens.
  ASSERT_TRUE(window.Retype(window.wsdl, L"http://127.0.0.1:9/ix-demo/"));
  ASSERT_TRUE(window.Driver().Press(window.connect));
  EXPECT_TRUE(OneError(window.Dialogs(),
                       L"Fehler: \r\nDie HTTP-Anfrage an 127.0.0.1 ist fehlgeschlagen: Verbindung "
                       L"abgelehnt (Fehler 12029)."));
  EXPECT_TRUE(window.LedShows(L"Verbindung: fehlgeschlagen", kRed));

  EXPECT_TRUE(window.CloseAndEnd());
  EXPECT_EQ(LoginPasswords(),
            (std::vector<std::string>{"\"Qu1llon!\"", "\"falsch\"", "\"Qu1llon!\""}));
  EXPECT_EQ(ReadBytes(), bytes) << "nothing was saved";
}

TEST_F(ConfigWindowLogin, ClosingLogsOutAndDropsUnsavedEdits) {
  const std::string bytes =
      ConfigXml("Quillon Service", ProtectedPassword(u"Qu1llon!"), SimulatorUrl());
  WriteBytes(bytes);
  ConfigWindow window;
  ASSERT_TRUE(window.Shown());
  ASSERT_TRUE(window.Driver().Type(window.user, L" 2"));
  ASSERT_TRUE(window.Retype(window.password, L""));
  EXPECT_TRUE(window.CloseAndEnd());
  EXPECT_TRUE(NoDialog(window.Dialogs()));
  EXPECT_EQ(ReadBytes(), bytes);
  const auto operations = simulator_->Operations();
  ASSERT_FALSE(operations.empty());
  EXPECT_EQ(operations.front(), "login");
  EXPECT_EQ(operations.back(), "logout");
}

TEST_F(ConfigWindowLogin, SavingWritesTheEditsTheSameWayEachTimeWithoutAMessage) {
  WriteBytes(ConfigXml("Quillon Service", ProtectedPassword(u"Qu1llon!"), SimulatorUrl()));
  ConfigWindow window;
  ASSERT_TRUE(window.Shown());
  ASSERT_TRUE(window.Retype(window.user, L"Anna Berger"));
  ASSERT_TRUE(window.Driver().Press(window.save));
  EXPECT_TRUE(NoDialog(window.Dialogs()));
  // The whole file: the edited value in its place, everything else as it was.
  const std::string saved = SavedXml("Anna Berger", ProtectedPassword(u"Qu1llon!"), SimulatorUrl());
  EXPECT_EQ(ReadBytes(), saved);
  ASSERT_TRUE(window.Driver().Press(window.save));
  EXPECT_TRUE(NoDialog(window.Dialogs()));
  EXPECT_EQ(ReadBytes(), saved);

  // A password typed and deleted again is stored empty.
  ASSERT_TRUE(window.Driver().Type(window.password, L"x"));
  ASSERT_TRUE(window.Driver().Clear(window.password));
  ASSERT_TRUE(window.Driver().Press(window.save));
  EXPECT_EQ(ReadBytes(), SavedXml("Anna Berger", "", SimulatorUrl()));
  EXPECT_TRUE(window.CloseAndEnd());
  EXPECT_TRUE(NoDialog(window.Dialogs()));
}

TEST_F(ConfigWindowLogin, ARefusedSaveShowsTheReasonAndTheWindowKeepsTheEdits) {
  const std::string bytes =
      ConfigXml("Quillon Service", ProtectedPassword(u"Qu1llon!"), SimulatorUrl());
  WriteBytes(bytes);
  ConfigWindow window;
  ASSERT_TRUE(window.Shown());
  ASSERT_TRUE(window.Retype(window.user, L"Anna Berger"));
  std::filesystem::permissions(ConfigPath(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  ASSERT_TRUE(window.Driver().Press(window.save));
  EXPECT_TRUE(
      OneError(window.Dialogs(), L"Die Datei \"" + ConfigPath().wstring() +
                                     L"\" konnte nicht gespeichert werden: Access denied."));
  EXPECT_EQ(ReadBytes(), bytes);
  EXPECT_EQ(window.Text(window.user), L"Anna Berger");

  // Once the file may be written again, the same window saves the kept edits.
  MakeWritable();
  ASSERT_TRUE(window.Driver().Press(window.save));
  EXPECT_TRUE(NoDialog(window.Dialogs()));
  EXPECT_EQ(ReadBytes(), SavedXml("Anna Berger", ProtectedPassword(u"Qu1llon!"), SimulatorUrl()));
  EXPECT_TRUE(window.CloseAndEnd());
}

// An editor holding Config.xml open without sharing it for writing or deleting: the save
// is refused with the reason, the file stays as it was and no temporary file stays beside
// it; once the editor lets go, the same window saves the kept edits.
TEST_F(ConfigWindowLogin, ASaveWhileAnotherProgramHoldsTheFileSaysSoAndLosesNothing) {
  const std::string bytes =
      ConfigXml("Quillon Service", ProtectedPassword(u"Qu1llon!"), SimulatorUrl());
  WriteBytes(bytes);
  // The entries of the program's folder that belong to Config.xml: the file and any
  // temporary file of a save.
  const auto configEntries = [] {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(ConfigPath().parent_path())) {
      const std::wstring name = entry.path().filename().wstring();
      if (name.find(L"Config.xml") != std::wstring::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::wstring> onlyTheFile = {L"Config.xml"};
  ConfigWindow window;
  ASSERT_TRUE(window.Shown());
  ASSERT_TRUE(window.Retype(window.user, L"Anna Berger"));
  {
    const os::win32::unique_file held(::CreateFileW(ConfigPath().wstring().c_str(), GENERIC_READ,
                                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    ASSERT_TRUE(window.Driver().Press(window.save));
    EXPECT_TRUE(OneError(window.Dialogs(),
                         L"Die Datei \"" + ConfigPath().wstring() +
                             L"\" konnte nicht gespeichert werden: Die Datei wird von einem "
                             L"anderen Programm verwendet."));
  }
  EXPECT_EQ(ReadBytes(), bytes);
  EXPECT_EQ(configEntries(), onlyTheFile);
  EXPECT_EQ(window.Text(window.user), L"Anna Berger");

  ASSERT_TRUE(window.Driver().Press(window.save));
  EXPECT_TRUE(NoDialog(window.Dialogs()));
  EXPECT_EQ(ReadBytes(), SavedXml("Anna Berger", ProtectedPassword(u"Qu1llon!"), SimulatorUrl()));
  EXPECT_EQ(configEntries(), onlyTheFile);
  EXPECT_TRUE(window.CloseAndEnd());
}

TEST_F(ConfigWindowLogin, APasswordSplitAtLineBreaksWorksAndIsSavedWithHyphens) {
  std::string split = ProtectedPassword(u"Qu1llon!");
  std::replace(split.begin(), split.end(), '-', '\n');
  for (std::size_t at = split.find('\n'); at != std::string::npos; at = split.find('\n', at + 2)) {
    split.insert(at, "\r");
  }
  WriteBytes(ConfigXml("Quillon Service", split, SimulatorUrl()));
  ConfigWindow window;
  ASSERT_TRUE(window.Shown());
  EXPECT_TRUE(window.LedShows(L"Verbindung: erfolgreich", kGreen));
  EXPECT_EQ(window.Text(window.password), L"Qu1llon!");
  ASSERT_TRUE(window.Driver().Press(window.save));
  EXPECT_EQ(ReadBytes(),
            SavedXml("Quillon Service", ProtectedPassword(u"Qu1llon!"), SimulatorUrl()));
  EXPECT_TRUE(window.CloseAndEnd());
  EXPECT_TRUE(NoDialog(window.Dialogs()));
}

// Tab walks "&Speichern", "&Schließen", the three fields and "Verbinde" in this order and
// round again, and Space presses the focused button.
TEST_F(ConfigWindowLogin, TheKeyboardAloneReachesAndPressesEveryControl) {
  WriteBytes(ConfigXml("Quillon Service", ProtectedPassword(u"falsch"), SimulatorUrl()));
  ConfigWindow window;
  ASSERT_TRUE(window.Shown());
  WindowDriver& driver = window.Driver();
  ASSERT_EQ(driver.Focused(), window.save);
  std::vector<HWND> order;
  for (HWND focus = window.save; order.size() < 6;) {
    ASSERT_TRUE(driver.Key(VK_TAB));
    focus = driver.WaitForFocusMove(focus);
    ASSERT_NE(focus, nullptr) << "Tab moved nothing after " << order.size() << " steps";
    order.push_back(focus);
  }
  EXPECT_EQ(order, (std::vector<HWND>{window.close, window.user, window.password, window.wsdl,
                                      window.connect, window.save}));

  // Round again to "Verbinde", and press it with Space.
  for (HWND focus = window.save; focus != window.connect;) {
    ASSERT_TRUE(driver.Key(VK_TAB));
    focus = driver.WaitForFocusMove(focus);
    ASSERT_NE(focus, nullptr);
  }
  ASSERT_TRUE(driver.Key(VK_SPACE));
  // The press shows the failed login's message; round trips give the program its turn.
  std::vector<DialogRecord> dialogs;
  for (int round = 0; round < 100 && dialogs.empty(); ++round) {
    ASSERT_TRUE(window.Program().Deliver(driver.Window(), WM_NULL, 0, 0));
    dialogs = window.Dialogs();
    ::Sleep(20);
  }
  EXPECT_TRUE(OneError(dialogs, std::wstring(L"Fehler: \r\n") + kWrongPassword));
  EXPECT_TRUE(window.CloseAndEnd());
}

// An address that is no web address, and a server that never answers, end in the
// login's error; the latter within the session's time limits.
TEST_F(ConfigWindowLogin, ABadAddressOrASilentServerEndsInTheLoginsError) {
  WriteBytes(
      ConfigXml("Quillon Service", ProtectedPassword(u"Qu1llon!"), "file:///C:/windows/win.ini"));
  {
    ConfigWindow window;
    ASSERT_TRUE(window.Shown());
    EXPECT_TRUE(NoDialog(window.Dialogs()));
    EXPECT_TRUE(window.LedShows(L"Verbindung: fehlgeschlagen", kRed));
    ASSERT_TRUE(window.Driver().Press(window.connect));
    EXPECT_TRUE(
        OneError(window.Dialogs(),
                 L"Fehler: \r\nDie Dienstbeschreibung \"file:///C:/windows/win.ini/ix?WSDL\" "
                 L"konnte nicht geladen werden: Die Adresse ist keine http- oder "
                 L"https-Adresse."));
    EXPECT_TRUE(window.CloseAndEnd());
  }
  WriteBytes(ConfigXml("Quillon Service", ProtectedPassword(u"Qu1llon!"), SimulatorUrl()));
  simulator_->SetFaults("hang@wsdl");
  ConfigWindow window;
  ASSERT_TRUE(window.Shown()) << "the silent test at start must end by itself";
  EXPECT_TRUE(NoDialog(window.Dialogs()));
  EXPECT_TRUE(window.LedShows(L"Verbindung: fehlgeschlagen", kRed));
  EXPECT_TRUE(window.CloseAndEnd());
}

// A fault text of a megabyte full of bidi and other controls: "Verbinde" shows a readable
// part of it.
TEST_F(ConfigWindowLogin, AHostileFaultTextIsShownShortAndClean) {
  WriteBytes(ConfigXml("Quillon Service", ProtectedPassword(u"Qu1llon!"), SimulatorUrl()));
  simulator_->SetFaults("hostile-fault@login");
  ConfigWindow window;
  ASSERT_TRUE(window.Shown());
  EXPECT_TRUE(NoDialog(window.Dialogs())) << "the test at the start is silent";
  ASSERT_TRUE(window.Driver().Press(window.connect));
  EXPECT_TRUE(ShowedOneReadableError(
      window.Dialogs(), L"Fehler: \r\n[ELOIX:5023] Wrong user name or password. Rechnung_\uFFFD",
      kShownTextLength, "the login's fault text of a megabyte"));
  EXPECT_TRUE(window.LedShows(L"Verbindung: fehlgeschlagen", kRed));
  EXPECT_TRUE(window.CloseAndEnd());
}

// Over HTTPS, with the simulator's test CA trusted in the prefix (CTest's ixsim_trusted
// fixture): the silent test at the start and "Verbinde" log in over TLS.
using ConfigWindowHttps = ConfigWindowLogin;

TEST_F(ConfigWindowHttps, TheSilentTestAndVerbindeLogInOverHttps) {
  ASSERT_EQ(SimulatorUrl().rfind("https://", 0), 0u)
      << "run through CTest, whose trusted simulator fixture serves HTTPS";
  WriteBytes(ConfigXml("Quillon Service", ProtectedPassword(u"Qu1llon!"), SimulatorUrl()));
  ConfigWindow window;
  ASSERT_TRUE(window.Shown());
  EXPECT_TRUE(window.LedShows(L"Verbindung: erfolgreich", kGreen));
  simulator_->ClearCalls();
  ASSERT_TRUE(window.Driver().Press(window.connect));
  EXPECT_TRUE(NoDialog(window.Dialogs()));
  EXPECT_TRUE(window.LedShows(L"Verbindung: erfolgreich", kGreen));
  EXPECT_EQ(LoginPasswords(), std::vector<std::string>{"\"Qu1llon!\""});
  EXPECT_TRUE(window.CloseAndEnd());
}

}  // namespace
}  // namespace qn::e2e
