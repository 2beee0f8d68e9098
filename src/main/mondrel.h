#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "common/text.h"
#include "config/config.h"
#include "config/dmxml.h"
#include "os/file_system.h"
#include "os/registry.h"
#include "os/xml.h"

namespace qn {

// The platform services TMondrel works through; owned by the caller.
struct MondrelPlatform {
  os::Registry& registry;
  os::XmlFactory& xml;
  os::FileSystem& files;
};

// The link handler of qn_Mondrel: identity and registration of the URL protocol,
// link parsing and composition, document display, link creation and the per-user
// display mode. Operations report failures as German text in Fehler.
class TMondrel {
 public:
  // Loads ConfigFile; a missing or broken file leaves FConfig empty and is not
  // reported here (only the browser display needs it).
  TMondrel(String ConfigFile, MondrelPlatform platform);
  TMondrel(const TMondrel&) = delete;
  TMondrel& operator=(const TMondrel&) = delete;
  ~TMondrel();

  const String& ProName() const { return FProName; }
  void SetProName(String value) { FProName = std::move(value); }
  const String& ProDescribtion() const { return FProDescribtion; }
  void SetProDescribtion(String value) { FProDescribtion = std::move(value); }
  const String& ProExecuteStr() const { return FProExecuteStr; }
  void SetProExecuteStr(String value) { FProExecuteStr = std::move(value); }
  const String& ConfigFile() const { return FConfigFile; }
  // The view of the loaded Config.xml; empty when it could not be loaded.
  const std::optional<IXMLProgramType>& Config() const { return FConfig; }

  // True when the protocol is registered with exactly ProExecuteStr (ASCII letter
  // case ignored). Leaves Fehler unchanged unless it reports an error.
  bool CheckProtokol(String& Fehler);
  // Writes the registration (HKCR, else HKCU\Software\Classes); clears Fehler first.
  bool RegisterProtocol(String& Fehler);
  // Deletes the protocol key tree; clears Fehler first. WarnOnOpen stays.
  bool UnregisterProtocol(String& Fehler);

  // Takes the GUID text after the last blank of Link; GUID is empty unless true.
  static bool IsDocLink(StringView Link, String& GUID);
  // True when aString is a 38-character GUID text with upper-case hex digits.
  static bool IsGUID(StringView aString);

  // ProName + "://" + escaped Name + "%20" + GUID.
  String ComposeLink(StringView Name, StringView GUID) const;
  // Escapes the ten characters * # % < > + blank [ ] " as %XX, in one pass.
  static String EscapeLinkName(StringView Name);

  void ShowDocument(const String& GUID, String& Fehler);
  void CopyLinkToClipboardWindows(String& Fehler);
  void CopyLinkToClipboardJava(String& Fehler);

  // Stores "Windows", "Java" or "Browser" as "1", "2", "0"; other texts store nothing.
  // A key that cannot be opened is ignored; a refused write throws RegistryError.
  void SetDisplayMode(const String& UseFATClient);
  // "Windows", "Java" or "Browser" (the default for anything missing or unknown).
  // Throws RegistryError when the stored value is not a string.
  String GetDisplayMode();

 private:
  // Writes the protocol key `base` and its command below `root`; false when the protocol
  // key cannot be created there. A failure after that throws and leaves none of the
  // keys this call created.
  bool WriteRegistration(os::RegistryRoot root, const String& base);
  void DisableWarnOnOpen();

  String FProName;
  String FProDescribtion;
  String FProExecuteStr;
  String FConfigFile;
  MondrelPlatform FPlatform;
  // Declared before FConfig: the view must go before the document it points into.
  std::unique_ptr<TDMXML> DMXML;
  std::optional<IXMLProgramType> FConfig;
};

}  // namespace qn
