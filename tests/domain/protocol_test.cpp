/*
 * Checks how TMondrel registers, finds and removes the qnMondrel URL protocol in a fake registry
 * that can be told to refuse access. Registration writes the protocol tree under HKEY_CLASSES_ROOT
 * or, failing that, under the user's Software\Classes, and sets WarnOnOpen to 0 under HKLM or else
 * HKCU. Checking and unregistering look at the machine-wide place first. Results come back as a
 * bool plus an error text that can be empty even on failure. Identify has to set name, description
 * and command before a registration can succeed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "fakes/fake_registry.h"
#include "fakes/mondrel_platform.h"
#include "main/mondrel.h"

namespace qn {
namespace {

using fakes::FakeRegistry;
using fakes::RegistryData;
using os::RegistryRoot;

constexpr char16_t kCommand[] = u"\"C:\\Program Files\\Quillon\\qn_Mondrel.exe\" \"%1\"";
// The protocol name is in lower case here; registry key names do not depend on case.
constexpr char16_t kWarnKey[] =
    u"SOFTWARE\\Microsoft\\Internet Explorer\\ProtocolExecute\\qnmondrel";
constexpr char16_t kClassesKey[] = u"qnMondrel";
constexpr char16_t kUserKey[] = u"Software\\Classes\\qnMondrel";

void Identify(TMondrel& mondrel) {
  mondrel.SetProName(u"qnMondrel");
  mondrel.SetProDescribtion(u"Quillon for Mondrel");
  mondrel.SetProExecuteStr(kCommand);
}

// Compares the full set of values at one place. An empty value name means the key's default value.
// Windows takes a key for a URL scheme when "URL Protocol" is present, so that value has to exist
// although it holds nothing.
void ExpectRegistration(const FakeRegistry& registry, RegistryRoot root,
                        const std::u16string& key) {
  EXPECT_EQ(registry.Get(root, key, u""), RegistryData(u"URL:qnMondrel (Quillon for Mondrel)"));
  EXPECT_EQ(registry.Get(root, key, u"EditFlags"), RegistryData(2u));
  EXPECT_EQ(registry.Get(root, key, u"Source Filter"), RegistryData(u""));
  EXPECT_EQ(registry.Get(root, key, u"URL Protocol"), RegistryData(u""));
  EXPECT_EQ(registry.Get(root, key + u"\\shell\\open\\command", u""), RegistryData(kCommand));
}

class Protocol : public testing::Test {
 protected:
  // registry is declared before mondrel, so it exists when it is handed over here and outlives
  // mondrel.
  Protocol() : mondrel(u"C:\\Program Files\\Quillon\\Config.xml", fakes::WithoutConfig(registry)) {
    Identify(mondrel);
  }

  FakeRegistry registry;
  TMondrel mondrel;
  // Starts non-empty so that a test can tell a text that was cleared from one that was never
  // touched.
  std::u16string Fehler = u"earlier text";
};

TEST_F(Protocol, RegistersMachineWideAndSwitchesOffTheWarning) {
  EXPECT_TRUE(mondrel.RegisterProtocol(Fehler));
  EXPECT_EQ(Fehler, u"");
  ExpectRegistration(registry, RegistryRoot::ClassesRoot, kClassesKey);
  EXPECT_EQ(registry.Get(RegistryRoot::LocalMachine, kWarnKey, u"WarnOnOpen"), RegistryData(0u));
  // The per-user places are a fallback and not a second copy, so they stay empty when the
  // machine-wide writes succeed.
  EXPECT_FALSE(registry.HasKey(RegistryRoot::CurrentUser, kUserKey));
  EXPECT_FALSE(registry.HasKey(RegistryRoot::CurrentUser, kWarnKey));

  // Found registered; an earlier error text is left alone.
  EXPECT_TRUE(mondrel.CheckProtokol(Fehler));
  EXPECT_EQ(Fehler, u"");
  Fehler = u"from before";
  EXPECT_TRUE(mondrel.CheckProtokol(Fehler));
  EXPECT_EQ(Fehler, u"from before");
}

// Set on a whole root, Root and Writes keep the protocol key from being opened for writing, which
// sends the registration on to the next root. ValueWrites lets the key open and fails when a value
// is set, which is too late for a fallback.
enum class Refusal { Root, Writes, ValueWrites };

struct Refused {
  RegistryRoot root;
  Refusal how;
  std::u16string below = u"";  // the scope below the root; empty: all of it
};

// Refusals add up, so a case can close several roots by one call per entry. below has no effect
// with Refusal::Root, which closes the whole root.
void Apply(FakeRegistry& registry, const Refused& refused) {
  switch (refused.how) {
    case Refusal::Root:
      registry.RefuseRoot(refused.root);
      break;
    case Refusal::Writes:
      registry.RefuseWrites(refused.root, refused.below);
      break;
    case Refusal::ValueWrites:
      registry.FailValueWrites(refused.root, refused.below);
      break;
  }
}

struct RegistrationCase {
  const char* what;
  std::vector<Refused> refused;
  std::u16string Fehler;                   // empty: registered
  std::optional<RegistryRoot> protocolAt;  // the one root holding the protocol key
  std::optional<RegistryRoot> warningAt;   // the one root holding WarnOnOpen = 0
};

// Registration falls back root by root the way the real registry refuses, and a failure
// leaves no protocol key anywhere.
TEST_F(Protocol, RegistrationFallsBackPerRootAndLeavesNothingHalfWritten) {
  const RegistryRoot hkcr = RegistryRoot::ClassesRoot;
  const RegistryRoot hkcu = RegistryRoot::CurrentUser;
  const RegistryRoot hklm = RegistryRoot::LocalMachine;
  // The quoted name is empty because the value that fails is a default value, either the protocol
  // key's or the command key's; both give the same text.
  const std::u16string writeDenied =
      u"Fehler beim Registrieren des Protokolls.\r\nDer Registry-Wert \"\" konnte nicht "
      u"geschrieben werden.\r\nZugriff verweigert";
  const std::u16string noKey = u"Es konnte kein Registry-Schlüssel geöffnet werden.";
  // Protocol and warning fall back independently: with HKLM refused the protocol stays in HKCR and
  // just WarnOnOpen goes to HKCU. A failed registration leaves WarnOnOpen unset even where HKLM
  // would take it, while a WarnOnOpen that cannot be written does not make the registration fail.
  const RegistrationCase cases[] = {
      {"HKCR refused", {{hkcr, Refusal::Root}}, u"", hkcu, hklm},
      {"HKCR read-only", {{hkcr, Refusal::Writes}}, u"", hkcu, hklm},
      {"HKLM refused", {{hklm, Refusal::Root}}, u"", hkcr, hkcu},
      {"HKLM read-only", {{hklm, Refusal::Writes}}, u"", hkcr, hkcu},
      {"HKCU refused", {{hkcu, Refusal::Root}}, u"", hkcr, hklm},
      {"HKCR and HKLM refused", {{hkcr, Refusal::Root}, {hklm, Refusal::Root}}, u"", hkcu, hkcu},
      {"HKCR and HKCU refused", {{hkcr, Refusal::Root}, {hkcu, Refusal::Root}}, noKey, {}, {}},
      {"HKCR read-only, HKCU refused",
       {{hkcr, Refusal::Writes}, {hkcu, Refusal::Root}},
       noKey,
       {},
       {}},
      {"all roots refused",
       {{hkcr, Refusal::Root}, {hkcu, Refusal::Root}, {hklm, Refusal::Root}},
       noKey,
       {},
       {}},
      {"HKLM value writes fail: the warning stays on",
       {{hklm, Refusal::ValueWrites}},
       u"",
       hkcr,
       {}},
      // From here on the protocol key opens and a later step fails: no fallback, and the
      // keys this call created are gone again.
      {"value writes fail in HKCR", {{hkcr, Refusal::ValueWrites}}, writeDenied, {}, {}},
      {"value writes fail in the per-user fallback",
       {{hkcr, Refusal::Root}, {hkcu, Refusal::ValueWrites}},
       writeDenied,
       {},
       {}},
      {"command key refused after the protocol values",
       {{hkcr, Refusal::Writes, u"qnMondrel\\shell\\open\\command"}},
       u"Fehler beim Registrieren des Protokolls.\r\nDer Registry-Schlüssel "
       u"\"qnMondrel\\shell\\open\\command\" konnte nicht angelegt werden.",
       {},
       {}},
      {"command write fails after the protocol values",
       {{hkcr, Refusal::ValueWrites, u"qnMondrel\\shell"}},
       writeDenied,
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry fresh;
    for (const Refused& refused : c.refused) Apply(fresh, refused);
    TMondrel m(u"Config.xml", fakes::WithoutConfig(fresh));
    Identify(m);
    std::u16string text = u"earlier text";

    EXPECT_EQ(m.RegisterProtocol(text), c.Fehler.empty());
    EXPECT_EQ(text, c.Fehler);

    // An empty protocolAt equals no root, so a failed case requires the key to be absent from both
    // places.
    for (const auto& [root, key] : {std::pair{hkcr, kClassesKey}, std::pair{hkcu, kUserKey}}) {
      if (root == c.protocolAt) {
        ExpectRegistration(fresh, root, key);
      } else {
        EXPECT_FALSE(fresh.HasKey(root, key)) << "protocol key in root " << static_cast<int>(root);
      }
    }
    for (const RegistryRoot root : {hklm, hkcu}) {
      EXPECT_EQ(fresh.Get(root, kWarnKey, u"WarnOnOpen"),
                root == c.warningAt ? std::optional(RegistryData(0u)) : std::nullopt)
          << "WarnOnOpen in root " << static_cast<int>(root);
    }
    // What the registration reported is what the check finds afterwards.
    text.clear();
    // A missing registration is no error to the check: it returns false and sets no text, even
    // where roots are refused.
    EXPECT_EQ(m.CheckProtokol(text), c.Fehler.empty());
    EXPECT_EQ(text, u"");
  }
}

// Only the keys a failed registration created go again; keys that were there stay.
TEST_F(Protocol, FailedRegistrationKeepsTheKeysThatWereThereBefore) {
  const std::u16string oldCommand = u"\"D:\\Old\\qn_Mondrel.exe\" \"%1\"";
  // Creates the whole path, so the protocol key and the keys below it exist before the attempt and
  // none of them may be deleted afterwards.
  registry.Put(RegistryRoot::ClassesRoot, u"qnMondrel\\shell\\open\\command", u"", oldCommand);
  // The protocol key's own values still go through; the failure comes at the command below shell.
  registry.FailValueWrites(RegistryRoot::ClassesRoot, u"qnMondrel\\shell");
  EXPECT_FALSE(mondrel.RegisterProtocol(Fehler));
  EXPECT_EQ(registry.Get(RegistryRoot::ClassesRoot, u"qnMondrel\\shell\\open\\command", u""),
            RegistryData(oldCommand));

  // A protocol key without a shell key keeps its values; the shell key it got goes.
  FakeRegistry bare;
  bare.Put(RegistryRoot::ClassesRoot, u"qnMondrel", u"", u"by hand");
  bare.FailValueWrites(RegistryRoot::ClassesRoot, u"qnMondrel\\shell");
  TMondrel m(u"Config.xml", fakes::WithoutConfig(bare));
  Identify(m);
  EXPECT_FALSE(m.RegisterProtocol(Fehler));
  EXPECT_TRUE(bare.HasKey(RegistryRoot::ClassesRoot, u"qnMondrel"));
  EXPECT_FALSE(bare.HasKey(RegistryRoot::ClassesRoot, u"qnMondrel\\shell"));
  // EditFlags was not there before, so the 2 comes from the failed attempt: the cleanup removes
  // created keys but does not take back values written to a key that already existed.
  EXPECT_EQ(bare.Get(RegistryRoot::ClassesRoot, u"qnMondrel", u"EditFlags"), RegistryData(2u));
}

TEST_F(Protocol, MissingIdentityIsReportedByEachOperation) {
  // Without the command, check and registration stop with a text of their own and before any
  // write. Unregistering is tried further down with the name missing.
  mondrel.SetProExecuteStr(u"");
  EXPECT_FALSE(mondrel.CheckProtokol(Fehler));
  EXPECT_EQ(Fehler, u"Es fehlen Angaben zum überprüfen ob das Protokoll installiert ist.");
  EXPECT_FALSE(mondrel.RegisterProtocol(Fehler));
  EXPECT_EQ(Fehler, u"Es fehlen Angaben zum Registrieren des Protokolls.");
  EXPECT_EQ(registry.Writes(), 0);
  mondrel.SetProName(u"");
  EXPECT_FALSE(mondrel.UnregisterProtocol(Fehler));
  EXPECT_EQ(Fehler, u"Der Name des Protokolls wurde nicht angegeben.");
}

struct CheckCase {
  const char* what;
  std::u16string classesCommand;  // empty: no command key under HKCR
  std::u16string userCommand;     // empty: no command key under HKCU
  bool installed;
};

TEST_F(Protocol, CheckComparesTheCommandIgnoringAsciiCase) {
  const std::u16string other = u"\"D:\\Other\\qn_Mondrel.exe\" \"%1\"";
  const std::u16string upper = u"\"C:\\PROGRAM FILES\\QUILLON\\QN_MONDREL.EXE\" \"%1\"";
  // The user's key counts when HKCR has no command. In the last case HKCR names the other folder,
  // so the check returns false and does not go on to the matching user entry.
  const CheckCase cases[] = {
      {"nothing registered", u"", u"", false},
      {"machine-wide, same command", kCommand, u"", true},
      {"machine-wide, other letter case", upper, u"", true},
      {"machine-wide, other folder", other, u"", false},
      {"per user only", u"", kCommand, true},
      {"machine-wide key decides even if the user's matches", other, kCommand, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry fresh;
    TMondrel m(u"Config.xml", fakes::WithoutConfig(fresh));
    Identify(m);
    // An empty command leaves the key out, so the case stands for a missing registration and not
    // for an empty command.
    if (!c.classesCommand.empty()) {
      fresh.Put(RegistryRoot::ClassesRoot, u"qnMondrel\\shell\\open\\command", u"",
                c.classesCommand);
    }
    if (!c.userCommand.empty()) {
      // Written SOFTWARE here and Software in kUserKey; the lookup ignores the difference.
      fresh.Put(RegistryRoot::CurrentUser, u"SOFTWARE\\Classes\\qnMondrel\\shell\\open\\command",
                u"", c.userCommand);
    }
    std::u16string text;
    EXPECT_EQ(m.CheckProtokol(text), c.installed);
    EXPECT_EQ(text, u"");
  }
}

TEST_F(Protocol, CheckReportsACommandOfTheWrongType) {
  // A number where the command string belongs makes the read fail.
  registry.Put(RegistryRoot::ClassesRoot, u"qnMondrel\\shell\\open\\command", u"", 7u);
  EXPECT_FALSE(mondrel.CheckProtokol(Fehler));
  // Unlike a missing or different command, a failed read gives a text. Only its first line is
  // compared; the detail after the line break is left open.
  EXPECT_TRUE(Fehler.starts_with(u"Fehler beim überprüfen ob das Protokoll installiert ist.\r\n"));
}

TEST_F(Protocol, RegisteringOverwritesAnotherFoldersCommand) {
  registry.Put(RegistryRoot::ClassesRoot, u"qnMondrel\\shell\\open\\command", u"",
               u"\"D:\\Old\\qn_Mondrel.exe\" \"%1\"");
  // Another folder's command counts as not installed although the protocol key is there;
  // registering then replaces it in place.
  EXPECT_FALSE(mondrel.CheckProtokol(Fehler));
  EXPECT_TRUE(mondrel.RegisterProtocol(Fehler));
  ExpectRegistration(registry, RegistryRoot::ClassesRoot, kClassesKey);
}

TEST_F(Protocol, UnregisterRemovesTheTreeButKeepsTheWarningSetting) {
  ASSERT_TRUE(mondrel.RegisterProtocol(Fehler));
  EXPECT_TRUE(mondrel.UnregisterProtocol(Fehler));
  EXPECT_EQ(Fehler, u"");
  EXPECT_FALSE(registry.HasKey(RegistryRoot::ClassesRoot, u"qnMondrel"));
  // Deleting has to take the subkeys along, not just the top key.
  EXPECT_FALSE(registry.HasKey(RegistryRoot::ClassesRoot, u"qnMondrel\\shell\\open\\command"));
  EXPECT_EQ(registry.Get(RegistryRoot::LocalMachine, kWarnKey, u"WarnOnOpen"), RegistryData(0u));

  // Nothing left to remove: false, and no error text.
  Fehler = u"earlier";
  // False with an empty text has two meanings: nothing was there, or the key was found and could
  // not be deleted. Fehler is cleared in both cases.
  EXPECT_FALSE(mondrel.UnregisterProtocol(Fehler));
  EXPECT_EQ(Fehler, u"");
}

TEST_F(Protocol, UnregisterFindsThePerUserRegistration) {
  // The refusal still holds when unregistering, so HKCR cannot be opened and the user's key is the
  // one removed.
  registry.RefuseRoot(RegistryRoot::ClassesRoot);
  ASSERT_TRUE(mondrel.RegisterProtocol(Fehler));
  EXPECT_TRUE(mondrel.UnregisterProtocol(Fehler));
  EXPECT_FALSE(registry.HasKey(RegistryRoot::CurrentUser, kUserKey));
  // Deletion ends at the protocol's own key. The parent is shared with the entries of other
  // programs and must stay.
  EXPECT_TRUE(registry.HasKey(RegistryRoot::CurrentUser, u"Software\\Classes"));
}

TEST_F(Protocol, RefusedDeletionIsAFailureWithoutText) {
  ASSERT_TRUE(mondrel.RegisterProtocol(Fehler));
  // With a copy in both places, the test can see whether a refused deletion in HKCR moves on to
  // HKCU.
  registry.Put(RegistryRoot::CurrentUser, u"SOFTWARE\\Classes\\qnMondrel", u"", u"user copy");
  // Refusing writes leaves the key readable, so it is found first and then cannot be deleted.
  registry.RefuseWrites(RegistryRoot::ClassesRoot);
  EXPECT_FALSE(mondrel.UnregisterProtocol(Fehler));
  EXPECT_EQ(Fehler, u"");
  EXPECT_TRUE(registry.HasKey(RegistryRoot::ClassesRoot, u"qnMondrel"));
  EXPECT_TRUE(registry.HasKey(RegistryRoot::CurrentUser, kUserKey));  // not looked at
}

}  // namespace
}  // namespace qn
