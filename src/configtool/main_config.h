#pragma once

#include <memory>
#include <optional>

#include "common/text.h"
#include "config/config.h"
#include "config/dmxml.h"
#include "elo/elo.h"
#include "os/dialogs.h"
#include "os/environment.h"
#include "os/file_system.h"
#include "os/xml.h"

namespace qn {

// The three edits of the window, in tab order.
enum class MainConfigField { User, Password, WSDL };

// The lit colour of the connection LED: grey until a test has run, then its result.
enum class LedState { Grey, Green, Red };

// What the controller asks of the window. The window starts with empty, enabled
// fields and a grey LED.
class MainConfigView {
 public:
  virtual ~MainConfigView() = default;
  // Sets a field's text. Like a real edit, the window calls the field's change
  // handler exactly when the new text differs from the text it held.
  virtual void SetFieldText(MainConfigField field, const String& text) = 0;
  // Enables or disables the three fields, "Verbinde" and "&Speichern" ("&Schließen"
  // stays enabled).
  virtual void EnableEditing(bool enabled) = 0;
  virtual void SetLed(LedState state) = 0;
  // A modal message with one OK button; returns when the user has closed it.
  virtual void ShowMessage(const os::MessageDialog& dialog) = 0;
  // Closes the window; the window then runs FormClose.
  virtual void Close() = 0;
  // Ends the program without using the window.
  virtual void Terminate() = 0;
  // The wait cursor while the window blocks on the login.
  virtual void SetWaitCursor(bool on) noexcept = 0;
};

// The platform services the configuration window works through; owned by the caller.
struct MainConfigPlatform {
  os::FileSystem& files;
  os::XmlFactory& xml;
  EloSessionFactory& sessions;   // the one session the window tests the login with
  os::Environment& environment;  // the executable's path, beside which Config.xml lives
};

// The window's logic: edits the Indexserver settings of Config.xml (the password only
// in protected form), tests the login with them and saves the file on request. Each
// handler reports its failures to the view and never throws.
class TF_MainConfig {
 public:
  TF_MainConfig(MainConfigView& view, MainConfigPlatform platform);
  TF_MainConfig(const TF_MainConfig&) = delete;
  TF_MainConfig& operator=(const TF_MainConfig&) = delete;
  ~TF_MainConfig();

  // Opens Config.xml beside the executable, fills the fields and tests silently.
  void FormCreate();
  // Each writes the field's new text into the document (the password encrypted).
  void LEdit_IXUserChange(const String& text);
  void LEdit_IXPasswortChange(const String& text);
  void LEdit_IXWSDLChange(const String& text);
  // Tests the login with the document's values and reports a failure.
  void B_IXConectionClick();
  // Writes the document to FConfigFile; silent on success.
  void B_SpeichernClick();
  void B_AbbrechenClick();
  // Logs the session out and frees it; unsaved edits are dropped.
  void FormClose();

  const String& ConfigFile() const { return FConfigFile; }

 private:
  // The only place the connection is tested; any failure besides a refused login
  // ends it without a message and leaves the LED as it was.
  void ConnectIX(bool Silent);
  // Writes one setting through the view of the loaded document; does nothing when
  // none was loaded.
  template <typename Write>
  void WriteSetting(const Write& write);
  void ShowError(const String& text);

  MainConfigView& FView;
  MainConfigPlatform FPlatform;
  std::unique_ptr<TElo> Elo;
  // Declared before FConfig: the view must go before the document it points into.
  std::unique_ptr<TDMXML> FDocument;
  // Empty unless Config.xml was loaded: no handler touches a document that was not.
  std::optional<IXMLProgramType> FConfig;
  String FConfigFile;
};

}  // namespace qn
