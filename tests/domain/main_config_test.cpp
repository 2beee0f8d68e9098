/*
 * Checks the configuration window's controller from start to close without a real window, disk or
 * server. The fixture hands TF_MainConfig a recording view and fakes for files, sessions and
 * environment; FormCreate loads Config.xml and fills the view, which calls the form's change
 * handlers back as an edit field would. Tests then type, click and close, and compare the view's
 * records, the login calls and the file's bytes. A test that starts the same form again must call
 * ResetView before FormCreate and CloseWindow after it, or messages and an old session port carry
 * over.
 */
#include "configtool/main_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "config/cipher_key.h"
#include "config/secure.h"
#include "fakes/fake_files.h"
#include "fakes/fake_platform.h"
#include "fakes/mondrel_platform.h"
#include "platform/platform.h"

namespace qn {
namespace {

constexpr char16_t kExePath[] = u"C:\\Program Files\\Quillon for Mondrel\\qn_Mondrel_config.exe";
// Sits in the folder of kExePath, because the form works out this path from the executable path
// the environment reports; changing one folder without the other makes FormCreate miss the file.
constexpr char16_t kConfigPath[] = u"C:\\Program Files\\Quillon for Mondrel\\Config.xml";
constexpr char kWsdl[] = "http://ix.example/ix-demo/";
// What reading or writing an element that holds more than one text reports.
constexpr char16_t kNotAValue[] =
    u"Das Element \"Password\" enthält mehr als einen einfachen Text und kann nicht als Wert "
    u"gelesen oder geschrieben werden.";

// A text of the XML layer where the parser's own words or positions show: libxml2 on the
// host, MSXML on Windows.
String ByParser(const char16_t* libxml2, const char16_t* msxml) {
#ifdef _WIN32
  // Callers pass both texts on every platform, so the one not used here is cast to void to avoid
  // an unused-parameter warning.
  static_cast<void>(libxml2);
  return msxml;
#else
  static_cast<void>(msxml);
  return libxml2;
#endif
}

// Gives the password as Config.xml stores it: encrypted with the configured key, then turned into
// UTF-8 because the fake files hold bytes. The same text gives the same result each time, so tests
// can compare it with what was saved.
std::string Protected(const String& password) {
  return Utf16ToUtf8Lenient(EncryptString(password, EncryptExponent, CipherModulus));
}

std::string ConfigXml(const std::string& passwordElement, const std::string& user = "anna") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Quillon -->\n<program><ELO><IX>"
         "<User>" +
         user + "</User>" + passwordElement + "<WSDL>" + kWsdl +
         "</WSDL></IX></ELO><Other keep=\"1\"/></program>\n";
}

std::string PasswordElement(const String& password) {
  return "<Password>" + Protected(password) + "</Password>";
}

// The window as the controller sees it: edits that fire their change handler when
// their text changes, and a record of everything else it was asked to do.
class FakeView : public MainConfigView {
 public:
  // Goes through Type, so when FormCreate fills a field the form's own change handler runs before
  // this call returns.
  void SetFieldText(MainConfigField field, const String& text) override { Type(field, text); }
  // What a keystroke does: the field takes the text and fires its handler on a change.
  void Type(MainConfigField field, const String& text) {
    // The enum value is the index into fields, so each enumerator has to stay below 3.
    String& current = fields[static_cast<std::size_t>(field)];
    // Equal text fires nothing. Typing "" into an empty field therefore never reaches the form; a
    // test has to type something else first.
    if (current == text) return;
    // Stored before the handler runs, so a handler that sets the same text again ends at the
    // comparison above instead of recursing.
    current = text;
    switch (field) {
      case MainConfigField::User:
        form->LEdit_IXUserChange(text);
        break;
      case MainConfigField::Password:
        form->LEdit_IXPasswortChange(text);
        break;
      case MainConfigField::WSDL:
        form->LEdit_IXWSDLChange(text);
        break;
    }
  }
  const String& Field(MainConfigField field) const {
    return fields[static_cast<std::size_t>(field)];
  }
  std::vector<String> MessageTexts() const {
    std::vector<String> texts;
    for (const auto& message : messages) texts.push_back(message.text);
    return texts;
  }

  void EnableEditing(bool enabled) override { editable = enabled; }
  void SetLed(LedState state) override { leds.push_back(state); }
  void ShowMessage(const os::MessageDialog& dialog) override { messages.push_back(dialog); }
  void Close() override { closed = true; }
  void Terminate() override { terminated = true; }
  void SetWaitCursor(bool on) noexcept override {
    // clientCalls leads to the fixture's portCalls, which is null until a session has its client;
    // that case counts as 0 calls.
    waits.push_back({on, *clientCalls == nullptr ? 0 : (*clientCalls)->size()});
  }

  struct Wait {
    bool on;
    std::size_t callsSoFar;  // of the session's port when the cursor changed
    bool operator==(const Wait& other) const {
      return on == other.on && callsSoFar == other.callsSoFar;
    }
  };

  // Not owned. ResetView sets this and clientCalls; Type and SetWaitCursor follow them without a
  // check, so a newly built view must not be used before that.
  TF_MainConfig* form = nullptr;
  // Points to the fixture's pointer and not to the vector, since the vector exists only once a
  // session has opened and may be another one after the next start.
  std::vector<String>** clientCalls = nullptr;
  std::array<String, 3> fields;
  bool editable = true;
  std::vector<LedState> leds;  // every colour set, in order; empty: still grey
  std::vector<os::MessageDialog> messages;
  std::vector<Wait> waits;
  bool closed = false;
  bool terminated = false;
};

struct Settings {
  String user, password, wsdl;
};

class MainConfig : public testing::Test {
 protected:
  // form is already constructed when this body runs. Path and file are filled in afterwards, which
  // works because the form looks at them no earlier than FormCreate.
  MainConfig() : xml(testplatform::MakeXmlFactory()) {
    environment.executablePath = kExePath;
    files.files[kConfigPath] = ConfigXml(PasswordElement(u"secret"));
    // Keeps the address of the session's client, so tests can read its calls and change its
    // answers. The pointers are good only while the session lives; CloseWindow resets them.
    sessions.setup = [this](fakes::FakeSoapClient& client) {
      port = &client;
      portCalls = &client.calls;
    };
    ResetView();
  }

  // A new window for the next start of the same controller.
  void ResetView() {
    // Assigning instead of building another view keeps the object's address, to which form has
    // been bound since its construction. The assignment also wipes form and clientCalls, so both
    // are linked again below.
    view = FakeView();
    view.form = &form;
    view.clientCalls = &portCalls;
  }

  // The user closes the window with "&Schließen"; the window then runs FormClose.
  void CloseWindow() {
    form.B_AbbrechenClick();
    ASSERT_TRUE(view.closed);
    form.FormClose();
    port = nullptr;
    portCalls = nullptr;
  }

  // The settings as Config.xml on disk holds them.
  Settings Stored() const {
    auto document = xml->CreateDocument({});
    document->Load(files.files.at(kConfigPath));
    const IXMLIXType ix = Getprogram(*document).ELO().IX();
    return {ix.User(), ix.Password(), ix.WSDL()};
  }

  std::vector<String> Logins() const {
    std::vector<String> logins;
    if (port == nullptr) return logins;
    for (const auto& call : port->calls) {
      // rfind with position 0 can match at the start only, so this is a prefix test.
      if (call.rfind(u"login ", 0) == 0) logins.push_back(call);
    }
    return logins;
  }

  fakes::FakeEnvironment environment;
  fakes::FakeFileSystem files;
  std::unique_ptr<os::XmlFactory> xml;
  fakes::FakeSessions sessions;
  fakes::FakeSoapClient* port = nullptr;  // the session's port while it lives
  std::vector<String>* portCalls = nullptr;
  FakeView view;
  // Declared last because its initialiser dereferences xml and takes view, files, sessions and
  // environment, which must exist by then. Members are destroyed in reverse order, so the form
  // also goes before them.
  TF_MainConfig form{view, {files, *xml, sessions, environment}};
};

TEST_F(MainConfig, MissingConfigFileIsNamedWithItsFullPathAndEndsTheProgram) {
  files.files.clear();
  form.FormCreate();

  EXPECT_EQ(form.ConfigFile(), kConfigPath);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].caption, u"Fehler");
  EXPECT_EQ(view.messages[0].heading, u"Fehler");
  EXPECT_EQ(view.messages[0].icon, os::DialogIcon::Error);
  EXPECT_EQ(view.messages[0].text,
            u"Die Datei: \"C:\\Program Files\\Quillon for Mondrel\\Config.xml\" existiert nicht.");
  EXPECT_TRUE(view.terminated);
  // The extra parentheses keep the comma of the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ(view.fields, (std::array<String, 3>{}));
  EXPECT_TRUE(view.leds.empty());
  EXPECT_TRUE(Logins().empty());
  // The start must not create a default file in place of the missing one.
  EXPECT_TRUE(files.files.empty());
}

TEST_F(MainConfig, StartFillsTheFieldsAndTestsSilentlyUnderTheWaitCursor) {
  const std::string original = files.files[kConfigPath];
  form.FormCreate();

  EXPECT_EQ(view.Field(MainConfigField::User), u"anna");
  EXPECT_EQ(view.Field(MainConfigField::Password), u"secret");
  EXPECT_EQ(view.Field(MainConfigField::WSDL), FromUtf8(kWsdl));
  EXPECT_TRUE(view.editable);
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.leds, std::vector<LedState>{LedState::Green});
  // Plain mode: the technical account itself, on behalf of nobody.
  EXPECT_EQ(Logins(), std::vector<String>{u"login anna/secret as <nil>"});
  EXPECT_EQ(port->location.rfind(FromUtf8(kWsdl), 0), 0u);
  ASSERT_EQ(view.waits.size(), 2u);
  // The cursor goes on before the first call, and switching it off already sees the full count, so
  // no port call runs outside the wait.
  EXPECT_EQ(view.waits[0], (FakeView::Wait{true, 0}));
  EXPECT_EQ(view.waits[1], (FakeView::Wait{false, port->calls.size()}));
  EXPECT_EQ(files.replaced, 0);
  EXPECT_EQ(files.files[kConfigPath], original);
}

TEST_F(MainConfig, OnlyATestByTheButtonReportsAFailedLogin) {
  files.files[kConfigPath] = ConfigXml(PasswordElement(u"wrong"));
  form.FormCreate();
  EXPECT_EQ(view.leds, std::vector<LedState>{LedState::Red});
  EXPECT_TRUE(view.messages.empty());

  // The same failing login as at the start, now asked for by the user: the LED is set to red a
  // second time, and this time the text is shown.
  form.B_IXConectionClick();
  EXPECT_EQ(view.leds, (std::vector<LedState>{LedState::Red, LedState::Red}));
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].heading, u"Fehler");
  EXPECT_EQ(view.messages[0].text, u"Fehler: \r\nFalsches Passwort");

  // A server that cannot be reached is reported the same way, with its own text.
  port->description = u"Keine Verbindung zum Indexserver.";
  // The password is still the wrong one. With the description replaced, the form has to pass on
  // the client's text and not a fixed one.
  form.B_IXConectionClick();
  EXPECT_EQ(view.MessageTexts().back(), u"Fehler: \r\nKeine Verbindung zum Indexserver.");
  EXPECT_EQ(view.leds.back(), LedState::Red);
}

TEST_F(MainConfig, ATypedPasswordIsTestedBeforeAnySave) {
  form.FormCreate();
  view.Type(MainConfigField::Password, u"wrong");
  form.B_IXConectionClick();
  EXPECT_EQ(view.leds.back(), LedState::Red);
  EXPECT_EQ(Logins().back(), u"login anna/wrong as <nil>");

  view.Type(MainConfigField::Password, u"secret");
  view.Type(MainConfigField::User, u"bob");
  // The login takes its user from the edit in memory; the file still says anna.
  form.B_IXConectionClick();
  EXPECT_EQ(view.leds.back(), LedState::Green);
  EXPECT_EQ(Logins().back(), u"login bob/secret as <nil>");
  // One message for two button tests: the successful one reports through the LED alone.
  EXPECT_EQ(view.MessageTexts(), std::vector<String>{u"Fehler: \r\nFalsches Passwort"});
  EXPECT_EQ(files.replaced, 0);
}

TEST_F(MainConfig, ClosingDropsUnsavedEditsAndLogsOut) {
  const std::string original = files.files[kConfigPath];
  form.FormCreate();
  view.Type(MainConfigField::User, u"bob");
  view.Type(MainConfigField::Password, u"other");
  view.Type(MainConfigField::WSDL, u"http://elsewhere/ix/");
  CloseWindow();

  EXPECT_EQ(files.files[kConfigPath], original);
  EXPECT_EQ(files.replaced, 0);
  // The silent test at the start logged in, so closing has a session to end. The assertion guards
  // back(), which is undefined on an empty vector.
  ASSERT_FALSE(sessions.calls.empty());
  EXPECT_EQ(sessions.calls.back(), u"logout T1");
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(MainConfig, SavingTwiceWritesTheSameFileWithoutAMessage) {
  form.FormCreate();
  view.Type(MainConfigField::User, u"bob");
  view.Type(MainConfigField::Password, u"neu");
  form.B_SpeichernClick();
  // A copy, so the second save is compared with the content of the first. Were the encrypted
  // password encrypted once more on saving, the two would differ.
  const std::string first = files.files[kConfigPath];
  form.B_SpeichernClick();

  EXPECT_EQ(files.replaced, 2);
  EXPECT_EQ(files.files[kConfigPath], first);
  EXPECT_TRUE(view.messages.empty());
  const Settings stored = Stored();
  EXPECT_EQ(stored.user, u"bob");
  EXPECT_EQ(stored.password, EncryptString(u"neu", EncryptExponent, CipherModulus));
  EXPECT_EQ(stored.wsdl, FromUtf8(kWsdl));
  // What the window does not edit survives.
  EXPECT_NE(first.find("<!-- Quillon -->"), std::string::npos);
  EXPECT_NE(first.find("<Other keep=\"1\"/>"), std::string::npos);
}

TEST_F(MainConfig, ARefusedSaveShowsTheReasonAndKeepsTheEdits) {
  const std::string original = files.files[kConfigPath];
  // Set before FormCreate: loading works on a read-only file, and the one message comes from the
  // save.
  files.readOnly.insert(kConfigPath);
  form.FormCreate();
  view.Type(MainConfigField::User, u"bob");
  form.B_SpeichernClick();

  EXPECT_EQ(view.MessageTexts(), std::vector<String>{u"Die Datei \"" + String(kConfigPath) +
                                                     u"\" ist schreibgeschützt."});
  EXPECT_EQ(view.messages[0].heading, u"Fehler");
  EXPECT_EQ(files.files[kConfigPath], original);
  EXPECT_FALSE(view.closed);

  files.readOnly.clear();
  // Nothing is typed in between, so the saved "bob" is the edit the form kept through the refused
  // save.
  form.B_SpeichernClick();
  EXPECT_EQ(Stored().user, u"bob");
}

TEST_F(MainConfig, AnEmptyPasswordStaysEmptyUntilTheUserTypes) {
  struct Case {
    const char* what;
    std::string element;
  };
  const Case cases[] = {{"empty element", "<Password/>"},
                        {"start and end tag", "<Password></Password>"},
                        {"missing element", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetView();
    files.files[kConfigPath] = ConfigXml(c.element);
    form.FormCreate();
    EXPECT_EQ(view.Field(MainConfigField::Password), u"");
    // Saving without an edit must not turn the empty password into an encrypted block.
    form.B_SpeichernClick();
    EXPECT_EQ(Stored().password, u"");

    // The detour over "x" makes the handler run for an empty text after a real one, and the stored
    // result must be empty again.
    view.Type(MainConfigField::Password, u"x");
    view.Type(MainConfigField::Password, u"");
    form.B_SpeichernClick();
    EXPECT_EQ(Stored().password, u"");
    EXPECT_EQ(Logins().back(), u"login anna/<empty> as <nil>");
    // Ends the session before the next start, so that the next case's port comes from its own
    // login.
    CloseWindow();
  }
}

TEST_F(MainConfig, APasswordSplitAtLineBreaksIsShownRightAndSavedWithHyphens) {
  const String password = u"Qu1llon!2";  // five blocks
  const std::string hyphenated = Protected(password);
  // A block takes two characters and the ninth is padded, so there are (9 + 1) / 2 = 5 blocks with
  // 4 hyphens between them. Without hyphens the loop below would have nothing to replace.
  ASSERT_EQ(std::count(hyphenated.begin(), hyphenated.end(), '-'), 4);
  for (const std::string separator : {"\r\n", "\n", "--", "\n-\n"}) {
    SCOPED_TRACE(separator);
    std::string split;
    // Hyphens stand only between blocks, as the digits of a block are letters and numerals, so
    // replacing them leaves the blocks intact.
    for (const char c : hyphenated) split += c == '-' ? separator : std::string(1, c);
    files.files[kConfigPath] = ConfigXml("<Password>" + split + "</Password>");
    ResetView();
    form.FormCreate();
    EXPECT_EQ(view.Field(MainConfigField::Password), password);
    form.B_SpeichernClick();
    EXPECT_EQ(Stored().password, FromUtf8(hyphenated));
    CloseWindow();
  }
}

TEST_F(MainConfig, AFileThatDidNotLoadIsNeverReadOrWritten) {
  // These 46 characters lack the closing "</program>", so libxml2 reports the position just behind
  // them, column 47.
  const std::string broken = "<program><ELO><IX><User>anna</User></IX></ELO>";
  files.files[kConfigPath] = broken;
  form.FormCreate();

  EXPECT_EQ(view.MessageTexts(),
            std::vector<String>{ByParser(
                u"Die XML-Daten konnten nicht gelesen werden (Zeile 1, Spalte 47): Premature end "
                u"of data in tag program line 1",
                u"Die XML-Daten konnten nicht gelesen werden (Zeile 1, Spalte 46): Extra content "
                u"at the end of the document")});
  EXPECT_FALSE(view.editable);
  EXPECT_EQ(view.fields, (std::array<String, 3>{}));
  EXPECT_TRUE(view.leds.empty());

  // Nothing reaches a document that was never loaded, whatever the window passes on.
  view.Type(MainConfigField::User, u"bob");
  view.Type(MainConfigField::Password, u"secret");
  // Called on the form directly, past the view's comparison with the old text, so the handler runs
  // in any case.
  form.LEdit_IXWSDLChange(u"http://elsewhere/");
  form.B_IXConectionClick();
  form.B_SpeichernClick();
  EXPECT_EQ(view.messages.size(), 1u);
  EXPECT_TRUE(view.leds.empty());
  EXPECT_TRUE(Logins().empty());
  EXPECT_EQ(files.replaced, 0);
  EXPECT_EQ(files.files[kConfigPath], broken);
  CloseWindow();
  // No login took place, so closing must not log out either.
  EXPECT_TRUE(sessions.calls.empty());
}

TEST_F(MainConfig, AHostileConfigFileEndsInTheXmlLayersTextAndIsNeverRewritten) {
  struct Case {
    const char* what;
    std::string content;
    String message;  // the text the XML or file layer reports
  };
  // This file loads; the error arises when the password is read as a value, since the element
  // mixes text with a child element.
  const std::string passwordWithElements =
      ConfigXml("<Password>" + Protected(u"secret") + "<b>x</b></Password>");
  const String noDtdAt18 =
      u"Die XML-Daten konnten nicht gelesen werden (Zeile 1, Spalte 18): Eine DTD (<!DOCTYPE "
      u"...>) ist nicht erlaubt.";
  const String noDtdAt19 =
      u"Die XML-Daten konnten nicht gelesen werden (Zeile 1, Spalte 19): Eine DTD (<!DOCTYPE "
      u"...>) ist nicht erlaubt.";
  const String noDtdAt1 =
      u"Die XML-Daten konnten nicht gelesen werden (Zeile 1, Spalte 1): Eine DTD (<!DOCTYPE "
      u"...>) ist nicht erlaubt.";
  // substr(39) cuts off the 38 characters of the XML declaration and its line break, because a
  // declaration may stand only at the very start and the DOCTYPE goes there. libxml2 reports the
  // undefined entity at column 28, which is 25 plus the three characters of "&u;". The NUL is the
  // user's third character, column 27; its string is built with a length of 5, or it would end at
  // the NUL.
  const Case cases[] = {
      {"DTD", "<!DOCTYPE program>" + ConfigXml(PasswordElement(u"secret")).substr(39),
       ByParser(noDtdAt18.c_str(), noDtdAt1.c_str())},
      {"internal entity",
       "<!DOCTYPE program [<!ENTITY u \"anna\">]><program><ELO><IX><User>&u;</User>"
       "</IX></ELO></program>",
       ByParser(noDtdAt19.c_str(), noDtdAt1.c_str())},
      {"external entity",
       "<!DOCTYPE program [<!ENTITY u SYSTEM \"file:///etc/passwd\">]><program><ELO><IX>"
       "<User>&u;</User></IX></ELO></program>",
       ByParser(noDtdAt19.c_str(), noDtdAt1.c_str())},
      {"entity without DTD", ConfigXml(PasswordElement(u"secret"), "&u;"),
       ByParser(u"Die XML-Daten konnten nicht gelesen werden (Zeile 3, Spalte 28): Entity 'u' "
                u"not defined",
                u"Die XML-Daten konnten nicht gelesen werden (Zeile 3, Spalte 24): Entity 'u' "
                u"not defined")},
      {"NUL", ConfigXml(PasswordElement(u"secret"), std::string("an\0na", 5)),
       ByParser(u"Die XML-Daten konnten nicht gelesen werden (Zeile 3, Spalte 27): Char 0x0 out "
                u"of allowed range",
                u"Die XML-Daten konnten nicht gelesen werden (Zeile 3, Spalte 27): Das Zeichen "
                u"U+0000 ist in XML nicht erlaubt.")},
      {"root not program", "<config><ELO><IX><User>anna</User></IX></ELO></config>",
       u"Das Wurzelelement der Konfiguration heißt nicht \"program\"."},
      {"Password with elements", passwordWithElements, kNotAValue},
      {"huge", ConfigXml(PasswordElement(u"secret")) + "<!--" + std::string(2 << 20, 'x') + "-->",
       u"Die Datei \"" + String(kConfigPath) + u"\" ist zu groß."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetView();
    // Replacing the content also resets the replaced counter and the read-only set, while the
    // object the form was given stays the same.
    files = {};
    files.files[kConfigPath] = c.content;
    form.FormCreate();
    form.B_IXConectionClick();
    // Closing comes before the checks, so a message, login or write caused by FormClose would show
    // in them as well.
    CloseWindow();

    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, c.message);
    EXPECT_EQ(view.messages[0].heading, u"Fehler");
    EXPECT_TRUE(view.leds.empty());
    EXPECT_TRUE(sessions.calls.empty());
    EXPECT_EQ(files.replaced, 0);
    EXPECT_EQ(files.files[kConfigPath], c.content);
  }
}

TEST_F(MainConfig, AnElementHoldingElementsFailsItsOwnEditsOnly) {
  files.files[kConfigPath] = ConfigXml("<Password>" + Protected(u"secret") + "<b>x</b></Password>");
  form.FormCreate();
  EXPECT_EQ(view.MessageTexts(), std::vector<String>{kNotAValue});
  EXPECT_TRUE(view.editable);

  // The element still holds a child element, so the write is refused for the same reason as the
  // read at the start.
  view.Type(MainConfigField::Password, u"neu");
  EXPECT_EQ(view.MessageTexts(), (std::vector<String>{kNotAValue, kNotAValue}));

  // A field whose text the document cannot hold is refused with the XML layer's reason.
  view.Type(MainConfigField::WSDL, String(u"http://a\u0001b/"));
  EXPECT_EQ(
      view.MessageTexts(),
      (std::vector<String>{kNotAValue, kNotAValue,
                           u"Der Text enthält das Zeichen U+0001, das in XML nicht erlaubt ist."}));

  view.Type(MainConfigField::User, u"bob");
  form.B_SpeichernClick();
  // One message from the start, one for the password and one for the WSDL; editing the user and
  // saving add none.
  EXPECT_EQ(view.messages.size(), 3u);
  const std::string saved = files.files[kConfigPath];
  EXPECT_NE(saved.find("<User>bob</User>"), std::string::npos);
  // The refused edit left the old address in the document, so the save writes it unchanged.
  EXPECT_NE(saved.find(std::string("<WSDL>") + kWsdl + "</WSDL>"), std::string::npos);
}

}  // namespace
}  // namespace qn
