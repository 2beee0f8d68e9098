#include "configtool/main_config.h"

#include <exception>
#include <utility>

#include "common/error.h"
#include "config/cipher_key.h"
#include "config/secure.h"

namespace qn {
namespace {

// The wait cursor for as long as the window blocks, also when the login throws.
class WaitCursor {
 public:
  explicit WaitCursor(MainConfigView& view) : view_(view) { view_.SetWaitCursor(true); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  ~WaitCursor() { view_.SetWaitCursor(false); }

 private:
  MainConfigView& view_;
};

}  // namespace

TF_MainConfig::TF_MainConfig(MainConfigView& view, MainConfigPlatform platform)
    : FView(view), FPlatform(platform) {}

TF_MainConfig::~TF_MainConfig() = default;

void TF_MainConfig::ShowError(const String& text) { FView.ShowMessage(os::ErrorDialog(text)); }

void TF_MainConfig::FormCreate() {
  try {
    Elo = FPlatform.sessions.NewSession();
    FConfigFile = ConfigPathFor(FPlatform.environment.ExecutablePath());
    if (!FPlatform.files.FileExists(FConfigFile)) {
      ShowError(u"Die Datei: \"" + FConfigFile + u"\" existiert nicht.");
      FView.Terminate();
      return;
    }
  } catch (const std::exception& error) {
    ShowError(MessageOf(error));
    FView.Terminate();
    return;
  }

  try {
    FConfig.reset();
    FDocument = std::make_unique<TDMXML>(FPlatform.xml, FPlatform.files);
    FDocument->Open(FConfigFile);
    FConfig = Getprogram(*FDocument->XMLDoc);
  } catch (const std::exception& error) {
    // Nothing of a document that failed to load is read or written again: the
    // fields stay empty and disabled, and "Verbinde" and "&Speichern" do nothing.
    FConfig.reset();
    FDocument.reset();
    FView.EnableEditing(false);
    ShowError(MessageOf(error));
    return;
  }

  try {
    // Each text that differs from the empty field fires its change handler, which
    // writes it back: the password thereby returns in the form EncryptString gives.
    FView.SetFieldText(MainConfigField::User, FConfig->ELO().IX().User());
    FView.SetFieldText(MainConfigField::Password, DecryptString(FConfig->ELO().IX().Password(),
                                                                DecryptExponent, CipherModulus));
    FView.SetFieldText(MainConfigField::WSDL, FConfig->ELO().IX().WSDL());
  } catch (const std::exception& error) {
    // The window stays usable; the test needs every value, so it is not run.
    ShowError(MessageOf(error));
    return;
  }
  ConnectIX(true);
}

template <typename Write>
void TF_MainConfig::WriteSetting(const Write& write) {
  if (!FConfig) return;
  try {
    write(FConfig->ELO().IX());
  } catch (const std::exception& error) {
    ShowError(MessageOf(error));
  }
}

void TF_MainConfig::LEdit_IXUserChange(const String& text) {
  WriteSetting([&](const IXMLIXType& ix) { ix.SetUser(text); });
}

void TF_MainConfig::LEdit_IXPasswortChange(const String& text) {
  WriteSetting([&](const IXMLIXType& ix) {
    ix.SetPassword(EncryptString(text, EncryptExponent, CipherModulus));
  });
}

void TF_MainConfig::LEdit_IXWSDLChange(const String& text) {
  WriteSetting([&](const IXMLIXType& ix) { ix.SetWSDL(text); });
}

void TF_MainConfig::B_IXConectionClick() { ConnectIX(false); }

void TF_MainConfig::B_SpeichernClick() {
  if (!FConfig) return;
  try {
    FDocument->Save();
  } catch (const std::exception& error) {
    ShowError(MessageOf(error));
  }
}

void TF_MainConfig::B_AbbrechenClick() { FView.Close(); }

void TF_MainConfig::FormClose() {
  if (!Elo) return;
  Elo->Logout();
  Elo.reset();
}

void TF_MainConfig::ConnectIX(bool Silent) {
  if (!FConfig || !Elo) return;
  try {
    const IXMLIXType ix = FConfig->ELO().IX();
    Elo->SetUsername(ix.User());
    Elo->SetPassword(DecryptString(ix.Password(), DecryptExponent, CipherModulus));
    Elo->SetIXUrl(ix.WSDL());
    String errorText;
    bool connected = false;
    {
      const WaitCursor wait(FView);
      connected = Elo->Login(errorText, false);
    }
    FView.SetLed(connected ? LedState::Green : LedState::Red);
    if (!connected && !Silent) ShowError(u"Fehler: \r\n" + errorText);
  } catch (const std::exception&) {
    // A setting that cannot be read ends the test without a message.
  }
}

}  // namespace qn
