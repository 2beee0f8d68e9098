#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "elo/elo.h"
#include "fakes/fake_ix.h"
#include "fakes/fake_platform.h"

namespace qn {
namespace {

using std::chrono::seconds;
using Calls = std::vector<String>;

class Session : public testing::Test {
 protected:
  Session() {
    auto client = std::make_unique<fakes::FakeSoapClient>();
    ix = client.get();
    elo = std::make_unique<TElo>(std::move(client), EloPlatform{clock, environment, collation});
    elo->SetIXUrl(u"http://elo:9090/ix-archiv");
    elo->SetUsername(u"tech");
    elo->SetPassword(u"secret");
    environment.logonUserName = u"anna";
  }
  bool Login(bool asUser = false) { return elo->Login(error, asUser); }

  fakes::FakeClock clock;
  fakes::FakeEnvironment environment;
  fakes::FakeCollation collation;
  fakes::FakeSoapClient* ix = nullptr;
  std::unique_ptr<TElo> elo;
  String error = u"left over";
};

TEST_F(Session, StartsUnconnectedWithTenMinutes) {
  EXPECT_FALSE(elo->Connected());
  EXPECT_EQ(elo->IXInterval(), 600);
  EXPECT_EQ(elo->TimeOut(), clock.now);
  elo->Logout();  // never logged in: no call
  EXPECT_TRUE(ix->calls.empty());
}

TEST_F(Session, PlainLoginKeepsTheTicketAndTheLifetime) {
  ASSERT_TRUE(Login());
  EXPECT_EQ(error, u"");
  EXPECT_TRUE(elo->Connected());
  EXPECT_EQ(ix->location, u"http://elo:9090/ix-archiv/ix?WSDL");
  EXPECT_EQ(ix->service, u"IndexServer");
  EXPECT_EQ(ix->port, u"IXServicePortIFPort");
  EXPECT_EQ(ix->calls,
            (Calls{u"login tech/secret as <nil>", u"getConstants T1", u"getServerInfo T1"}));
  EXPECT_EQ(ix->lastStart.language, u"de");
  EXPECT_EQ(ix->lastStart.country, u"DE");
  EXPECT_EQ(ix->lastApplication, u"Quillon for Mondrel");
  EXPECT_EQ(elo->FIXci->ticket, u"T1");
  EXPECT_EQ(elo->IXInterval(), 3600);
  EXPECT_EQ(elo->TimeOut(), clock.now + seconds(3600));
}

// A reply without a ticket is no session: nothing is called with it, and the user
// reads why instead of the error of the next call.
TEST_F(Session, LoginWithoutTicketFails) {
  ix->ticketless = true;
  EXPECT_FALSE(Login());
  EXPECT_EQ(error, u"Der Indexserver hat die Anmeldung ohne Ticket beantwortet.");
  EXPECT_FALSE(elo->Connected());
  EXPECT_EQ(ix->calls, (Calls{u"login tech/secret as <nil>"}));
}

TEST_F(Session, AddressWithOrWithoutSlashGivesOneLocation) {
  elo->SetIXUrl(u"http://elo:9090/ix-archiv/");
  Login();
  EXPECT_EQ(ix->location, u"http://elo:9090/ix-archiv/ix?WSDL");
  elo->SetIXUrl(u"");
  Login();
  EXPECT_EQ(ix->location, u"ix?WSDL");
}

TEST_F(Session, FailedLoginReportsTheServicesText) {
  elo->SetPassword(u"wrong");
  EXPECT_FALSE(Login());
  EXPECT_EQ(error, u"Falsches Passwort");
  EXPECT_FALSE(elo->Connected());

  ix->description = u"Die Dienstbeschreibung konnte nicht geladen werden.";
  EXPECT_FALSE(Login());
  EXPECT_EQ(error, u"Die Dienstbeschreibung konnte nicht geladen werden.");
}

TEST_F(Session, ASecondLoginEndsTheOldSessionUnlessItRunsOutWithinTwoSeconds) {
  struct Case {
    seconds sinceLogin;
    bool logsOut;
  };
  ix->ticketLifetime = 60;
  for (const Case c : {Case{seconds(0), true}, Case{seconds(58), true}, Case{seconds(59), false},
                       Case{seconds(61), false}, Case{seconds(62), true}}) {
    SCOPED_TRACE(c.sinceLogin.count());
    ASSERT_TRUE(Login());
    ix->calls.clear();
    clock.now += c.sinceLogin;
    ASSERT_TRUE(Login());
    EXPECT_EQ(ix->calls.front().starts_with(u"logout T"), c.logsOut) << ix->calls.size();
  }
}

TEST_F(Session, TicketLifetimeOfAnySizeIsKeptExactly) {
  for (const std::int32_t lifetime : {0, -5, 2147483647}) {
    ix->ticketLifetime = lifetime;
    ASSERT_TRUE(Login());
    EXPECT_EQ(elo->TimeOut(), clock.now + std::chrono::milliseconds(std::int64_t{lifetime} * 1000));
  }
}

TEST_F(Session, RunAsTheWindowsUserDirectly) {
  ASSERT_TRUE(Login(true));
  EXPECT_EQ(ix->calls.front(), u"login tech/secret as anna");
  EXPECT_EQ(elo->UseUser(), u"anna");
}

TEST_F(Session, RunAsAUserFoundForTheWindowsName) {
  ix->runAsAccepted = [](const String& name) { return name == u"Anna Berg"; };
  ix::UserInfo found;
  found.name = u"Anna Berg";
  ix->users = {found};
  ASSERT_TRUE(Login(true));
  EXPECT_EQ(ix->calls, (Calls{u"login tech/secret as anna", u"login tech/secret as <nil>",
                              u"getConstants T1", u"checkoutUsers T1 anna",
                              u"login tech/secret as Anna Berg", u"getServerInfo T2"}));
  EXPECT_EQ(ix->lastUsersSelector, 0x100000001);
  EXPECT_EQ(ix->lastLock, 7);
  EXPECT_EQ(elo->FIXci->ticket, u"T2");
  EXPECT_EQ(elo->UseUser(), u"Anna Berg");

  ix->calls.clear();
  clock.now += seconds(3600);
  ASSERT_TRUE(Login(true));  // the found name is used at once
  EXPECT_EQ(ix->calls.front(), u"login tech/secret as Anna Berg");
}

TEST_F(Session, RunAsWithoutAUserReportsTheFirstRefusal) {
  ix->runAsAccepted = [](const String&) { return false; };
  EXPECT_FALSE(Login(true));
  EXPECT_EQ(error, u"Unbekannter Benutzer anna");
  EXPECT_FALSE(elo->Connected());
  EXPECT_EQ(elo->UseUser(), u"");
}

TEST_F(Session, AnEmptyWindowsNameIsSentAsEmptyTextNotAsNil) {
  environment.logonUserName = u"";
  Login(true);
  EXPECT_EQ(ix->calls.front(), u"login tech/secret as <empty>");
}

TEST_F(Session, RefreshKeepsAliveOrLogsInAgain) {
  ASSERT_TRUE(Login(true));
  clock.now += seconds(100);
  ix->calls.clear();
  elo->RefreshLogin();
  EXPECT_EQ(ix->calls, (Calls{u"alive T1"}));
  EXPECT_EQ(elo->TimeOut(), clock.now + seconds(3600));

  ix->ticketsExpired = true;
  ix->calls.clear();
  elo->RefreshLogin();
  // The old ticket is logged out by the new login, which is plain, not run-as.
  EXPECT_EQ(ix->calls, (Calls{u"alive T1", u"logout T1", u"login tech/secret as <nil>",
                              u"getConstants T2", u"getServerInfo T2"}));
  EXPECT_TRUE(elo->Connected());

  ix->validPassword = u"changed";
  elo->RefreshLogin();
  EXPECT_FALSE(elo->Connected());

  ix->calls.clear();
  elo->RefreshLogin();  // not connected: nothing
  EXPECT_TRUE(ix->calls.empty());
}

TEST_F(Session, GetURLReturnsTheFirstVersionsUrl) {
  String Fehler = u"left over";
  EXPECT_EQ(elo->GetURL(u"(GUID)", Fehler), u"");
  EXPECT_FALSE(Fehler.empty());  // no session
  EXPECT_TRUE(ix->calls.empty());

  ASSERT_TRUE(Login(true));
  ix::Document document;
  ix::DocVersion first, second;
  first.url = u"http://elo/doc?id=1&v=2";
  second.url = u"http://elo/doc?id=1&v=1";
  document.docs = {first, second};
  ix->document.document = document;
  EXPECT_EQ(elo->GetURL(u"{GUID}", Fehler), u"http://elo/doc?id=1&v=2");
  EXPECT_EQ(Fehler, u"");
  EXPECT_EQ(ix->calls.back(), u"checkoutDoc T1 {GUID} <nil>");
  EXPECT_EQ(ix->lastDocSelector, 0x20);

  ix->document.document->docs.clear();
  EXPECT_EQ(elo->GetURL(u"(GUID)", Fehler), u"");
  EXPECT_EQ(Fehler, u"");

  ix->document.document.reset();
  EXPECT_EQ(elo->GetURL(u"(GUID)", Fehler), u"");
  EXPECT_FALSE(Fehler.empty());

  ix->docFault = u"Dokument nicht gefunden";
  EXPECT_EQ(elo->GetURL(u"(GUID)", Fehler), u"");
  EXPECT_EQ(Fehler, u"Dokument nicht gefunden");
}

TEST_F(Session, ScriptNamesAreSortedWithoutExtensionsOrDuplicates) {
  EXPECT_EQ(elo->GetELOScripts(), std::nullopt);
  EXPECT_TRUE(ix->calls.empty());

  ASSERT_TRUE(Login());
  for (const auto* name :
       {u"Import.js", u"export.vbs", u"Export.js", u"Backup.old.js", u"Readme", u"dir.d\\plain"}) {
    ix::ConfigFile file;
    file.name = name;
    ix->configFiles.push_back(file);
  }
  const auto scripts = elo->GetELOScripts();
  ASSERT_TRUE(scripts.has_value());
  EXPECT_EQ(*scripts,
            (std::vector<String>{u"Backup.old", u"dir.d\\plain", u"export", u"Import", u"Readme"}));
  EXPECT_EQ(ix->calls.back(), u"checkoutConfigFiles T1 eloscripts/*");
  EXPECT_EQ(ix->lastFilesSelector, 0x40);
}

}  // namespace
}  // namespace qn
