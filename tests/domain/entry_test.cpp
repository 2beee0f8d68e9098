/*
 * Drives RunMondrel from argument list to result against fakes, then checks what it leaves behind:
 * the returned EntryOutcome, the dialogs shown, and the registry and clipboard writes. The
 * fixture's registry keeps its state between runs inside one test, so later steps build on earlier
 * ones, while the dialog list starts empty for each Run. Tests that need a registry or environment
 * of their own build an EntryPlatform and call RunMondrel directly. The two tests at the end call
 * the path and link-text helpers without the fixture.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fakes/fake_files.h"
#include "fakes/fake_platform.h"
#include "fakes/fake_registry.h"
#include "fakes/mondrel_platform.h"
#include "main/entry.h"

namespace qn {
namespace {

using fakes::FakeDialogs;
using fakes::FakeEnvironment;
using fakes::FakeRegistry;
using fakes::RegistryData;
using os::DialogIcon;
using os::RegistryRoot;
using Args = std::vector<std::u16string>;

// The enclosing parentheses belong to the 38 characters, and the hex digits must be upper case:
// the same GUID in lower case counts as no GUID below.
constexpr char16_t kGuid[] = u"(12345678-9ABC-DEF0-1234-56789ABCDEF0)";
// Expected when the first argument selects no option and the text yields no GUID, so a near miss
// such as "Install" or "/QuietInstall" ends here as well.
constexpr char16_t kNoGuid[] = u"Aus dem übergebenen Link konnte keine GUID ermittelt werden.";
// Document display reached with kGuid: the Java client the fixture scripts knows no
// document and says which GUID it was asked for.
constexpr char16_t kDisplayed[] =
    u"Zu der angegebenen Guid wurde kein Dokument gefunden. Guid: "
    u"(12345678-9ABC-DEF0-1234-56789ABCDEF0)";

// What a link ends in: document display for kGuid, or the GUID error.
enum class Outcome { Display, GuidError };
constexpr char16_t kRegistered[] = u"Das Protokoll \"qnMondrel\" wurde erfolgreich registriert.";
// Under CurrentUser. The value useFATClient in this key holds the mode for all three options: "0"
// for useBrowser, "1" for useFATClient, "2" for useJAVAClient.
constexpr char16_t kModeKey[] = u"Software\\korvane-systems\\Quillon Mondrel";

class Entry : public testing::Test {
 protected:
  // Mode "2" sends links to the Java client scripted here, whose gotoGuid raises, which leads to
  // the kDisplayed text. Put does not count in Writes(), so tests can still expect 0 writes after
  // this setup.
  Entry() {
    registry.Put(RegistryRoot::CurrentUser, kModeKey, u"useFATClient", u"2");
    const auto java = services.automation.Register(u"ELO.enterprise");
    java->Answer(u"getActiveView", 1);
    java->Answer(u"gotoGuid", fakes::Raise{u"Dokument nicht gefunden"});
    java->Answer(u"toFront", fakes::Empty{});
  }
  // Clearing first means that a check after Run sees the dialogs of that run alone. Registry and
  // services are not reset, which the install and uninstall sequences depend on.
  EntryOutcome Run(const Args& args) {
    dialogs.shown.clear();
    EntryPlatform platform{services.With(registry, xml, files), environment, reports};
    return RunMondrel(args, platform);
  }
  // Swaps in another registry and dialog recorder and shares the rest with the fixture. The inner
  // list is filled by position, so it has to follow the member order of MondrelPlatform. Both
  // arguments must outlive the returned platform.
  EntryPlatform PlatformWith(os::Registry& other, FakeDialogs& seen) {
    MondrelPlatform mondrel = services.With(other, xml, files);
    return {
        {mondrel.registry, mondrel.xml, mondrel.files, seen, mondrel.automation, mondrel.ansi,
         mondrel.collation, mondrel.shell, mondrel.desktop, mondrel.clipboard, mondrel.sessions},
        environment,
        reports};
  }
  bool Registered() const {
    return registry.HasKey(RegistryRoot::ClassesRoot, u"qnMondrel\\shell\\open\\command");
  }
  // The size check is fatal so that shown[0] is not read from an empty list. It leaves only this
  // helper, and the calling test goes on. Each icon other than Information is expected with the
  // "Fehler" caption and heading.
  void ExpectDialog(DialogIcon icon, const std::u16string& text) {
    const bool info = icon == DialogIcon::Information;
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, info ? u"Informationen" : u"Fehler");
    EXPECT_EQ(dialogs.shown[0].heading, info ? u"Info" : u"Fehler");
    EXPECT_EQ(dialogs.shown[0].icon, icon);
    EXPECT_EQ(dialogs.shown[0].text, text);
  }
  void ExpectInfo(const std::u16string& text) { ExpectDialog(DialogIcon::Information, text); }
  void ExpectError(const std::u16string& text) { ExpectDialog(DialogIcon::Error, text); }
  // Document display has its own caption, an empty heading and no icon, so it cannot go through
  // ExpectDialog.
  void ExpectOutcome(Outcome outcome) {
    if (outcome == Outcome::GuidError) return ExpectError(kNoGuid);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, u"qn_Mondrel");
    EXPECT_EQ(dialogs.shown[0].heading, u"");
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::None);
    EXPECT_EQ(dialogs.shown[0].text, kDisplayed);
  }

  FakeRegistry registry;
  fakes::FakeServices services;
  // An alias into services, which therefore has to be declared before it: members are initialised
  // in declaration order.
  FakeDialogs& dialogs = services.dialogs;
  FakeEnvironment environment;
  fakes::FakeReportDialogs reports;
  fakes::UnavailableXmlFactory xml;
  fakes::FakeFileSystem files;
};

TEST_F(Entry, NoArgumentRegistersOnceAndReportsEveryTime) {
  EXPECT_EQ(Run({}), EntryOutcome::Completed);
  ExpectInfo(kRegistered);
  // Both parts are quoted: the path contains blanks, and Windows puts the clicked link in place of
  // %1, which may contain blanks too.
  EXPECT_EQ(registry.Get(RegistryRoot::ClassesRoot, u"qnMondrel\\shell\\open\\command", u""),
            RegistryData(u"\"C:\\Program Files\\Quillon for Mondrel\\qn_Mondrel.exe\" \"%1\""));

  const int writes = registry.Writes();
  Run({});
  ExpectInfo(kRegistered);
  EXPECT_EQ(registry.Writes(), writes);  // found registered: nothing written again
}

// One leading dash is allowed, case is ignored, and so are further arguments. Each case gets a
// fresh registry; with a shared one, the first install would satisfy the key check for all the
// others.
TEST_F(Entry, QuietInstallInAnySpellingShowsNothing) {
  for (const Args& args : {Args{u"QuietInstall"}, Args{u"-quietinstall"},
                           Args{u"QUIETINSTALL", u"extra", u"args"}, Args{u"-QuietInstall"}}) {
    SCOPED_TRACE(testing::PrintToString(args[0]));
    FakeRegistry fresh;
    FakeDialogs seen;
    EntryPlatform platform = PlatformWith(fresh, seen);
    RunMondrel(args, platform);
    EXPECT_TRUE(seen.shown.empty());
    EXPECT_TRUE(fresh.HasKey(RegistryRoot::ClassesRoot, u"qnMondrel\\shell\\open\\command"));
  }
}

TEST_F(Entry, FailedInstallShowsTheErrorTextUnlessQuiet) {
  registry.RefuseRoot(RegistryRoot::ClassesRoot);
  registry.RefuseRoot(RegistryRoot::CurrentUser);
  Run({});
  ExpectError(u"Es konnte kein Registry-Schlüssel geöffnet werden.");
  Run({u"QuietInstall"});
  EXPECT_TRUE(dialogs.shown.empty());
}

// Each removal that should succeed needs an install before it. The quiet installs provide that
// without adding a dialog.
TEST_F(Entry, UninstallReportsUnlessQuiet) {
  Run({u"QuietInstall"});
  Run({u"Uninstall"});
  ExpectInfo(u"Das Protokoll wurde erfolgreich aus der Registry entfernt.");
  // Tests the top key, not just the command key that Registered() looks at, so the whole tree has
  // to be gone.
  EXPECT_FALSE(registry.HasKey(RegistryRoot::ClassesRoot, u"qnMondrel"));

  Run({u"-UNINSTALL"});  // nothing registered: the text ends with the line break
  ExpectError(u"Das Protokoll konnte nicht entfernt werden.\r\n");

  Run({u"QuietInstall"});
  Run({u"-quietuninstall"});
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_FALSE(Registered());
  // Nothing is registered any more, so this is the same failure as -UNINSTALL above, here without
  // its dialog.
  Run({u"QuietUninstall"});
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Entry, DisplayModeOptionsStoreSilently) {
  struct Case {
    std::u16string option;
    std::u16string stored;
  };
  // With the fixture's "2" as the start, the stored value goes 2, 1, 2, 0, 2. Each case differs
  // from the one before, so a skipped write would be noticed; keep that when adding cases.
  for (const Case& c : {Case{u"useFATClient", u"1"}, Case{u"-USEJAVACLIENT", u"2"},
                        Case{u"usebrowser", u"0"}, Case{u"useJAVAClient", u"2"}}) {
    SCOPED_TRACE(testing::PrintToString(c.option));
    EXPECT_EQ(Run({c.option, u"ignored"}), EntryOutcome::Completed);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(registry.Get(RegistryRoot::CurrentUser, kModeKey, u"useFATClient"),
              RegistryData(c.stored));
  }
  EXPECT_FALSE(Registered());
}

// Two failures with different ends: a root that cannot be opened still gives Completed and no
// dialog, while a failing value write gives Failed and one error dialog.
TEST_F(Entry, DisplayModeWithoutAccessIsSilentButARefusedWriteReachesTheBoundary) {
  FakeRegistry refused;
  refused.RefuseRoot(RegistryRoot::CurrentUser);
  FakeDialogs seen;
  EntryPlatform platform = PlatformWith(refused, seen);
  EXPECT_EQ(RunMondrel({u"useBrowser"}, platform), EntryOutcome::Completed);
  EXPECT_TRUE(seen.shown.empty());

  // The stored "1" differs from the "2" that useJAVAClient stores, so the run has a change to
  // write.
  registry.Put(RegistryRoot::CurrentUser, kModeKey, u"useFATClient", u"1");
  registry.FailValueWrites(RegistryRoot::CurrentUser);
  EXPECT_EQ(Run({u"useJAVAClient"}), EntryOutcome::Failed);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].caption, u"Fehler");
  EXPECT_TRUE(dialogs.shown[0].text.starts_with(u"Der Registry-Wert \"useFATClient\""));
}

// The exception text becomes the dialog text even though QuietInstall was given: quiet does not
// cover a failure this early. Run() always passes the fixture's environment, so the platform is
// built here.
TEST_F(Entry, FailureBeforeDispatchIsShownByTheBoundary) {
  class BrokenEnvironment : public FakeEnvironment {
   public:
    std::u16string ExecutablePath() override { throw std::runtime_error("path too long"); }
  } broken;
  EntryPlatform platform{services.With(registry, xml, files), broken, reports};
  EXPECT_EQ(RunMondrel({u"QuietInstall"}, platform), EntryOutcome::Failed);
  ExpectError(u"path too long");
  EXPECT_FALSE(Registered());
}

TEST_F(Entry, CopyLinkShowsOnlyAnErrorText) {
  // Nobody is logged in to the Windows client.
  Run({u"CopyLinkWindows"});
  ExpectError(u"Bitte starten Sie ELO und melden Sie sich an!");
  // The Java client has no selection to offer: that is no error.
  Run({u"-copylinkjava"});
  EXPECT_TRUE(dialogs.shown.empty());
  // The count spans both runs: neither the error nor the missing selection may replace what the
  // user has on the clipboard.
  EXPECT_EQ(services.clipboard.writes, 0);
}

TEST_F(Entry, LinksReachDocumentDisplayOrTheGuidError) {
  const std::u16string g = kGuid;
  struct Case {
    Args args;
    Outcome outcome;
  };
  const Case cases[] = {
      {{u"qnMondrel://Plan%20A%20" + g}, Outcome::Display},
      {{u"qnMondrel://Plan%20A%20" + g + u"/"}, Outcome::Display},
      {{u"qnMondrel://Plan", u"A", g + u"  "}, Outcome::Display},  // split link joined again
      {{u"qnMondrel://50%25%20%2B%20Plan%20%5BA%5D%20" + g}, Outcome::Display},
      {{u"/QuietInstall"}, Outcome::GuidError},
      {{u"Install"}, Outcome::GuidError},
      {{u"word"}, Outcome::GuidError},
      {{u"qnMondrel://Plan%20A%20(12345678-9abc-def0-1234-56789abcdef0)"}, Outcome::GuidError},
      {{u"qnMondrel://PlanA" + g}, Outcome::GuidError},     // no blank before the GUID
      {{u"qnMondrel://Plan%20A" + g}, Outcome::GuidError},  // no "%20(": not decoded, no blank
      {{u"qnMondrel://Plan A%20" + g}, Outcome::Display},   // decoded: "%20(" present
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A GUID error still counts as Completed: the dialog reports it, not the return value.
    EXPECT_EQ(Run(c.args), EntryOutcome::Completed);
    ExpectOutcome(c.outcome);
  }
}

// Not the same as no argument at all, which registers the protocol. The second run shows that a
// valid link after the empty argument is not looked at either.
TEST_F(Entry, AnEmptyFirstArgumentDoesNothing) {
  EXPECT_EQ(Run({u""}), EntryOutcome::Completed);
  EXPECT_TRUE(dialogs.shown.empty());
  Run({u"", u"qnMondrel://Plan%20A%20(12345678-9ABC-DEF0-1234-56789ABCDEF0)"});
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(registry.Writes(), 0);
}

// Links come from any web page: whatever they carry, they end in document display or the
// GUID error, and never select an option or touch the registry. Decoding (only with
// "%20(" in the text) turns invalid UTF-8 and lone surrogate escapes into U+FFFD and
// never swallows a blank, so the GUID after the last blank decides.
TEST_F(Entry, HostileLinksEndInDocumentDisplayOrTheGuidError) {
  const std::u16string g = kGuid;
  struct Case {
    const char* what;
    Args args;
    Outcome outcome;
  };
  // The first argument is a link, so none of the "Uninstall" words after it acts as an option.
  // Joined, the text ends in "Uninstall" after its last blank, hence the GUID error.
  Args many(2000, u"Uninstall");
  many.front() = u"qnMondrel://x";
  // Joins to "a a ... a (1234...": a GUID after the last blank is enough for display, even without
  // a scheme.
  Args manyWithGuid(500, u"a");
  manyWithGuid.back() = g;
  // Two traces: "%00" after "(1234" puts a NUL among the hex digits and moves the dashes by one
  // place. "(12345678%20-9ABC" decodes to a blank inside the GUID, so the text after the last
  // blank starts at "-9ABC" and is refused.
  const Case cases[] = {
      {"64 KB name",
       {u"qnMondrel://" + std::u16string(65536, u'A') + u"%20" + g},
       Outcome::Display},
      {"64 KB of escapes",  // ends in a lone "(" after the last blank
       {u"qnMondrel://" +
        [] {
          std::u16string s;
          for (int i = 0; i < 13000; ++i) s += u"%20(";
          return s;
        }()},
       Outcome::GuidError},
      {"embedded quotes", {u"qnMondrel://a\" Uninstall \"%20" + g}, Outcome::Display},
      {"quote breaking out", {u"qnMondrel://a\"", u"Uninstall", u"\""}, Outcome::GuidError},
      {"option after link", {u"qnMondrel://x%20(", u"QuietUninstall"}, Outcome::GuidError},
      {"NUL escapes", {u"qnMondrel://a%00b%20(%00" + g}, Outcome::GuidError},  // "(\0(1234..."
      {"NUL inside GUID",
       {u"qnMondrel://a%20(1234%005678-9ABC-DEF0-1234-56789ABCDEF0)"},
       Outcome::GuidError},
      {"surrogate escapes", {u"qnMondrel://%uD800%uDFFF%u%uZZZZ%20" + g}, Outcome::Display},
      {"invalid UTF-8", {u"qnMondrel://%FF%FE%C3%28%ED%A0%80%20" + g}, Outcome::Display},
      {"raw surrogates", {u"qnMondrel://\xD800\xDC00\xDFFF%20" + g}, Outcome::Display},
      {"control characters", {u"qnMondrel://\t\r\n\x01%20" + g + u"\x7F"}, Outcome::Display},
      {"escaped blank inside GUID",
       {u"qnMondrel://x%20(12345678%20-9ABC-DEF0-1234-56789ABCDEF0)"},
       Outcome::GuidError},
      {"blanks only", {u"   "}, Outcome::GuidError},
      {"many arguments", many, Outcome::GuidError},
      {"many arguments ending in a GUID", manyWithGuid, Outcome::Display},
      {"percent at the end", {u"qnMondrel://x%20(%"}, Outcome::GuidError},
      {"lone u escape at the end", {u"qnMondrel://x%20(%u"}, Outcome::GuidError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.args), EntryOutcome::Completed);
    ExpectOutcome(c.outcome);
    // The registry is shared by all cases and the count is cumulative, so it has to be 0 after
    // each one.
    EXPECT_EQ(registry.Writes(), 0);
    EXPECT_FALSE(Registered());
  }
}

// The file name after the last backslash is replaced. A bare drive prefix gains a backslash, so
// "C:qn_Mondrel.exe" gives "C:\Config.xml", while a name without any path gives just "Config.xml".
TEST(EntryPaths, ConfigurationLiesBesideTheExecutable) {
  EXPECT_EQ(ConfigPathFor(u"C:\\Program Files\\Quillon\\qn_Mondrel.exe"),
            u"C:\\Program Files\\Quillon\\Config.xml");
  EXPECT_EQ(ConfigPathFor(u"\\\\server\\share\\qn_Mondrel.exe"), u"\\\\server\\share\\Config.xml");
  EXPECT_EQ(ConfigPathFor(u"C:qn_Mondrel.exe"), u"C:\\Config.xml");
  EXPECT_EQ(ConfigPathFor(u"qn_Mondrel.exe"), u"Config.xml");
  EXPECT_EQ(ExecuteStrFor(u"C:\\A B\\qn_Mondrel.exe"), u"\"C:\\A B\\qn_Mondrel.exe\" \"%1\"");
}

// Arguments are joined with one blank each, then trimmed, tabs included. The marker "%20(" decides
// for the whole text: without it even "%41" stays as it is, with it "x%41%20(" becomes "xA (".
TEST(EntryPaths, LinkTextIsJoinedTrimmedAndDecodedOnlyWithTheMarker) {
  EXPECT_EQ(LinkTextFrom({u"a", u"b ", u" \t"}), u"a b");
  EXPECT_EQ(LinkTextFrom({u"x%41%20y"}), u"x%41%20y");
  EXPECT_EQ(LinkTextFrom({u"x%41%20("}), u"xA (");
  EXPECT_EQ(LinkTextFrom({}), u"");
}

}  // namespace
}  // namespace qn
