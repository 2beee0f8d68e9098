#include "main/mondrel.h"

#include <array>
#include <exception>
#include <utility>

#include "common/error.h"

namespace qn {
namespace {

using os::RegistryAccess;
using os::RegistryRoot;

constexpr char16_t kDisplayModeKey[] = u"Software\\korvane-systems\\Quillon Mondrel";
constexpr char16_t kDisplayModeValue[] = u"useFATClient";
constexpr char16_t kWarnOnOpenKey[] = u"SOFTWARE\\Microsoft\\Internet Explorer\\ProtocolExecute\\";
constexpr char16_t kUserClasses[] = u"Software\\Classes\\";
constexpr char16_t kCommandKey[] = u"\\shell\\open\\command";

constexpr std::size_t kGuidLength = 38;

bool IsUpperHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

// The characters a link name must not carry as they are: they would end the name,
// start an escape or be mangled by browsers and by the link's own decoding.
bool NeedsEscape(char16_t c) {
  switch (c) {
    case u'*':
    case u'#':
    case u'%':
    case u'<':
    case u'>':
    case u'+':
    case u' ':
    case u'[':
    case u']':
    case u'"':
      return true;
    default:
      return false;
  }
}

// The outermost key from `base` down to `path` (which starts with it) that does not
// exist yet; empty when all of them exist.
String FirstMissingKey(os::Registry& registry, RegistryRoot root, const String& base,
                       const String& path) {
  for (std::size_t end = base.size();; end = path.find(u'\\', end + 1)) {
    const String key = path.substr(0, end);
    if (!registry.KeyExists(root, key)) return key;
    if (end == String::npos) return String();
  }
}

}  // namespace

TMondrel::TMondrel(String ConfigFile, MondrelPlatform platform)
    : FConfigFile(std::move(ConfigFile)), FPlatform(platform) {
  try {
    DMXML = std::make_unique<TDMXML>(FPlatform.xml, FPlatform.files);
    DMXML->Open(FConfigFile);
    FConfig = Getprogram(*DMXML->XMLDoc);
  } catch (const std::exception&) {
    // Without a configuration every job but the browser display still works.
    FConfig.reset();
  }
}

TMondrel::~TMondrel() = default;

bool TMondrel::CheckProtokol(String& Fehler) {
  if (FProName.empty() || FProDescribtion.empty() || FProExecuteStr.empty()) {
    Fehler = u"Es fehlen Angaben zum überprüfen ob das Protokoll installiert ist.";
    return false;
  }
  try {
    // The command key decides; the per-user location only counts when the
    // machine-wide view has no command key at all.
    const std::pair<RegistryRoot, String> places[] = {
        {RegistryRoot::ClassesRoot, FProName + kCommandKey},
        {RegistryRoot::CurrentUser, u"SOFTWARE\\Classes\\" + FProName + kCommandKey},
    };
    for (const auto& [root, path] : places) {
      const auto key = FPlatform.registry.OpenKey(root, path, RegistryAccess::Read);
      if (!key) continue;
      return SameTextAscii(key->ReadString(u"").value_or(String()), FProExecuteStr);
    }
    return false;
  } catch (const std::exception& error) {
    Fehler = u"Fehler beim überprüfen ob das Protokoll installiert ist.\r\n" + MessageOf(error);
    return false;
  }
}

bool TMondrel::RegisterProtocol(String& Fehler) {
  Fehler.clear();
  if (FProName.empty() || FProDescribtion.empty() || FProExecuteStr.empty()) {
    Fehler = u"Es fehlen Angaben zum Registrieren des Protokolls.";
    return false;
  }
  try {
    // Without write access to the machine-wide classes, register for this user.
    const std::pair<RegistryRoot, String> places[] = {
        {RegistryRoot::ClassesRoot, FProName},
        {RegistryRoot::CurrentUser, kUserClasses + FProName},
    };
    for (const auto& [root, base] : places) {
      if (WriteRegistration(root, base)) {
        DisableWarnOnOpen();
        return true;
      }
    }
    Fehler = u"Es konnte kein Registry-Schlüssel geöffnet werden.";
    return false;
  } catch (const std::exception& error) {
    Fehler = u"Fehler beim Registrieren des Protokolls.\r\n" + MessageOf(error);
    return false;
  }
}

bool TMondrel::WriteRegistration(RegistryRoot root, const String& base) {
  auto& registry = FPlatform.registry;
  const String commandPath = base + kCommandKey;
  // Found before anything is created: the keys this call adds are removed again when a
  // later step fails, so that no protocol key stays behind without its command.
  const String firstAdded = FirstMissingKey(registry, root, base, commandPath);
  auto key = registry.CreateKey(root, base);
  if (!key) return false;
  try {
    key->WriteString(u"", u"URL:" + FProName + u" (" + FProDescribtion + u")");
    key->WriteDword(u"EditFlags", 2);
    key->WriteString(u"Source Filter", u"");
    key->WriteString(u"URL Protocol", u"");

    const auto command = registry.CreateKey(root, commandPath);
    if (!command) {
      // Never fall back to writing the command anywhere else: a half registration
      // must be reported, not announced as installed.
      throw os::RegistryError(u"Der Registry-Schlüssel \"" + commandPath +
                              u"\" konnte nicht angelegt werden.");
    }
    command->WriteString(u"", FProExecuteStr);
  } catch (...) {
    key.reset();
    if (!firstAdded.empty()) registry.DeleteTree(root, firstAdded);
    throw;
  }
  return true;
}

void TMondrel::DisableWarnOnOpen() {
  try {
    const String path = kWarnOnOpenKey + LowerAscii(FProName);
    auto key = FPlatform.registry.CreateKey(RegistryRoot::LocalMachine, path);
    if (!key) key = FPlatform.registry.CreateKey(RegistryRoot::CurrentUser, path);
    if (key) key->WriteDword(u"WarnOnOpen", 0);
  } catch (const std::exception&) {
    // Only a convenience for the browser's prompt; the registration itself stands.
  }
}

bool TMondrel::UnregisterProtocol(String& Fehler) {
  Fehler.clear();
  if (FProName.empty()) {
    Fehler = u"Der Name des Protokolls wurde nicht angegeben.";
    return false;
  }
  try {
    auto& registry = FPlatform.registry;
    if (registry.KeyExists(RegistryRoot::ClassesRoot, FProName)) {
      return registry.DeleteTree(RegistryRoot::ClassesRoot, FProName);
    }
    const String userKey = u"SOFTWARE\\Classes\\" + FProName;
    if (registry.KeyExists(RegistryRoot::CurrentUser, userKey)) {
      return registry.DeleteTree(RegistryRoot::CurrentUser, userKey);
    }
    return false;
  } catch (const std::exception& error) {
    Fehler = MessageOf(error);
    return false;
  }
}

bool TMondrel::IsDocLink(StringView Link, String& GUID) {
  GUID.clear();
  const auto blank = Link.rfind(u' ');
  if (blank == StringView::npos) return false;
  const StringView candidate = Link.substr(blank + 1, kGuidLength);
  if (!IsGUID(candidate)) return false;
  GUID.assign(candidate);
  return true;
}

bool TMondrel::IsGUID(StringView aString) {
  if (aString.size() != kGuidLength) return false;
  for (const std::size_t dash : {9u, 14u, 19u, 24u}) {
    if (aString[dash] != u'-') return false;
  }
  // Digit groups at 1-based positions 2-9, 11-14, 16-19, 21-24 and 26-37.
  constexpr std::array<std::pair<std::size_t, std::size_t>, 5> groups{
      {{1, 8}, {10, 13}, {15, 18}, {20, 23}, {25, 36}}};
  for (const auto& [first, last] : groups) {
    for (std::size_t i = first; i <= last; ++i) {
      if (!IsUpperHexDigit(aString[i])) return false;
    }
  }
  return true;
}

String TMondrel::EscapeLinkName(StringView Name) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  String out;
  out.reserve(Name.size());
  for (const char16_t c : Name) {
    if (NeedsEscape(c)) {
      out += u'%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

String TMondrel::ComposeLink(StringView Name, StringView GUID) const {
  return FProName + u"://" + EscapeLinkName(Name) + u"%20" + String(GUID);
}

void TMondrel::ShowDocument(const String& GUID, String& Fehler) {
  Fehler = u"Das Dokument " + GUID + u" kann mit dieser Version noch nicht angezeigt werden.";
}

void TMondrel::CopyLinkToClipboardWindows(String& Fehler) {
  Fehler =
      u"Das Kopieren eines Links aus dem ELO Windows Client ist in dieser Version noch "
      u"nicht verfügbar.";
}

void TMondrel::CopyLinkToClipboardJava(String& Fehler) {
  Fehler =
      u"Das Kopieren eines Links aus dem ELO Java Client ist in dieser Version noch nicht "
      u"verfügbar.";
}

void TMondrel::SetDisplayMode(const String& UseFATClient) {
  const auto key = FPlatform.registry.CreateKey(os::RegistryRoot::CurrentUser, kDisplayModeKey);
  if (!key) return;
  if (UseFATClient == u"Windows") {
    key->WriteString(kDisplayModeValue, u"1");
  } else if (UseFATClient == u"Java") {
    key->WriteString(kDisplayModeValue, u"2");
  } else if (UseFATClient == u"Browser") {
    key->WriteString(kDisplayModeValue, u"0");
  }
}

String TMondrel::GetDisplayMode() {
  const auto key = FPlatform.registry.OpenKey(os::RegistryRoot::CurrentUser, kDisplayModeKey,
                                              RegistryAccess::Read);
  if (!key) return u"Browser";
  const String stored = key->ReadString(kDisplayModeValue).value_or(String());
  if (SameTextAscii(stored, u"1")) return u"Windows";
  if (SameTextAscii(stored, u"2")) return u"Java";
  return u"Browser";
}

}  // namespace qn
