#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fakes/fake_registry.h"
#include "fakes/mondrel_platform.h"
#include "main/mondrel.h"

namespace qn {
namespace {

using fakes::Empty;
using fakes::FakeAutomationObject;
using fakes::NoAnswer;
using fakes::Null;
using fakes::Raise;
using os::RegistryRoot;

constexpr char16_t kGuid[] = u"(1A2B3C4D-0000-4000-8000-00000000A002)";
constexpr char16_t kLink[] =
    u"qnMondrel://50%25%20%2B%20Plan%20%5BA%5D%20(1A2B3C4D-0000-4000-8000-00000000A002)";
constexpr char16_t kHtml[] =
    u"<a href=\"qnMondrel://50%25%20%2B%20Plan%20%5BA%5D%20"
    u"(1A2B3C4D-0000-4000-8000-00000000A002)\">50% + Plan [A]</a>";
constexpr char16_t kLinkFailed[] = u"Fehler beim Erstellen des Links.\r\n";
constexpr char16_t kNotResponding[] = u"Der ELO-Client antwortet nicht.";
constexpr char16_t kNoGuid[] = u"Es konnte keine GUID ermittelt werden.";
constexpr char16_t kNotADocument[] = u"Bitte wählen Sie ein Dokument aus.";
constexpr char16_t kNoShortName[] = u"Es konnte keine Kurzbezeichnung ermittelt werden.";

using Script = std::function<void(FakeAutomationObject&)>;

class CopyLink : public testing::Test {
 protected:
  String Copy(bool java, const String& proName = u"qnMondrel") {
    TMondrel mondrel(u"Config.xml", services.With(registry, xml, files));
    mondrel.SetProName(proName);
    String Fehler = u"left over";
    if (java) {
      mondrel.CopyLinkToClipboardJava(Fehler);
    } else {
      mondrel.CopyLinkToClipboardWindows(Fehler);
    }
    return Fehler;
  }

  // The ELO Windows client with a user logged in and line 1 of the archive view
  // selected: document 4712.
  std::shared_ptr<FakeAutomationObject> WindowsClient() {
    registry.Put(RegistryRoot::CurrentUser, u"Software\\ELO Digital\\Elo32.2\\Options",
                 u"ActiveUser", u"anna");
    auto client = services.automation.Register(u"Elo.office");
    client->Answer(u"GetEntryId", 4712);
    client->Answer(u"SelectView", 1);
    client->Compute(u"ArcListLineSelected", [](const std::vector<os::AutoArg>& args) {
      const auto line = std::get<std::int32_t>(args.at(0));
      return fakes::FakeAnswer(line == 1 ? 1 : (line > 3 ? -2 : 0));
    });
    client->AnswerFor(u"ArcListLineId", {1}, 4712);
    client->AnswerFor(u"GetGuidFromObj", {4712}, String(kGuid));
    client->AnswerFor(u"PrepareObjectEx", {4712, 0, 0}, 2);
    client->Answer(u"ObjTypeEx", 255);
    client->Answer(u"ObjShort", u"  50% + Plan [A]\t ");
    return client;
  }

  std::shared_ptr<FakeAutomationObject> JavaClient() {
    auto client = services.automation.Register(u"ELO.enterprise");
    client->Answer(u"getActiveView", 1);
    client->Answer(u"getSelectedObjectGUID", String(kGuid));
    client->Answer(u"getSelectedObjectType", 254);
    client->Answer(u"getSelectedDocumentName", u"50% + Plan [A]");
    return client;
  }

  std::map<String, String> Copied(const String& text, const String& html) const {
    return {{u"CF_UNICODETEXT", text}, {u"HTML Format", html}};
  }

  fakes::FakeRegistry registry;
  fakes::UnavailableXmlFactory xml;
  fakes::FakeFileSystem files;
  fakes::FakeServices services;
  const std::map<String, String> untouched = services.clipboard.formats;
};

TEST_F(CopyLink, TheWindowsClientsSelectionBecomesATextAndHtmlLink) {
  const auto client = WindowsClient();
  EXPECT_EQ(Copy(false), u"");
  EXPECT_EQ(services.clipboard.formats, Copied(kLink, kHtml));
  EXPECT_EQ(services.clipboard.writes, 1);
  EXPECT_EQ(client->Members(),
            (std::vector<String>{u"GetEntryId", u"SelectView", u"ArcListLineSelected",
                                 u"ArcListLineSelected", u"ArcListLineId", u"GetGuidFromObj",
                                 u"PrepareObjectEx", u"ObjTypeEx", u"ObjShort"}));
  EXPECT_EQ(services.automation.released, 1);
}

TEST_F(CopyLink, WindowsClientRefusalsLeaveTheClipboardAsItWas) {
  struct Case {
    const char* what;
    Script script;
    String error;
  };
  const Case cases[] = {
      {"no GUID", [](auto& c) { c.AnswerFor(u"GetGuidFromObj", {4712}, u""); }, kNoGuid},
      {"GUID unreadable", [](auto& c) { c.AnswerFor(u"GetGuidFromObj", {4712}, Null{}); }, kNoGuid},
      {"not loaded",
       [](auto& c) {
         c.AnswerFor(u"PrepareObjectEx", {4712, 0, 0}, 1);
       },
       u"Das selektierte Element konnte nicht gelesen werden."},
      {"folder", [](auto& c) { c.Answer(u"ObjTypeEx", 253); }, kNotADocument},
      {"type unreadable", [](auto& c) { c.Answer(u"ObjTypeEx", Raise{u"RPC"}); }, kNotADocument},
      {"blank name", [](auto& c) { c.Answer(u"ObjShort", u" \t "); }, kNoShortName},
      {"name unreadable", [](auto& c) { c.Answer(u"ObjShort", Null{}); }, kNoShortName},
      {"selection unreadable",
       [](auto& c) { c.Answer(u"ArcListLineSelected", Raise{u"Der Client antwortet nicht."}); },
       String(kLinkFailed) + u"Der Client antwortet nicht."},
      // Not answered within the limit: that text alone, not the heading of other failures.
      {"probe not answered", [](auto& c) { c.Answer(u"GetEntryId", NoAnswer{}); }, kNotResponding},
      {"selection not answered", [](auto& c) { c.Answer(u"ArcListLineSelected", NoAnswer{}); },
       kNotResponding},
      {"name not answered", [](auto& c) { c.Answer(u"ObjShort", NoAnswer{}); }, kNotResponding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.script(*WindowsClient());
    EXPECT_EQ(Copy(false), c.error);
    EXPECT_EQ(services.clipboard.formats, untouched);
    EXPECT_EQ(services.clipboard.writes, 0);
  }
}

TEST_F(CopyLink, AHugeShortNameBecomesAHugeLink) {
  const String name(1'000'000, u'+');
  WindowsClient()->Answer(u"ObjShort", name);
  EXPECT_EQ(Copy(false), u"");
  const String& text = services.clipboard.formats.at(u"CF_UNICODETEXT");
  EXPECT_EQ(text.size(), String(u"qnMondrel://").size() + 3 * name.size() + 3 + 38);
  EXPECT_TRUE(text.ends_with(u"%2B%2B%20" + String(kGuid)));
}

TEST_F(CopyLink, WindowsClientNotReady) {
  // Nobody logged in: no object is created.
  EXPECT_EQ(Copy(false), u"Bitte starten Sie ELO und melden Sie sich an!");
  EXPECT_TRUE(services.automation.created.empty());
  // Logged in, but the client answers neither a selection nor a view.
  const auto client = WindowsClient();
  client->Answer(u"GetEntryId", -1);
  client->Answer(u"SelectView", -1);
  EXPECT_EQ(Copy(false), u"Bitte starten Sie ELO und melden Sie sich an!");
  EXPECT_EQ(services.clipboard.formats, untouched);
}

TEST_F(CopyLink, WithoutAProtocolNameNothingIsAsked) {
  for (const bool java : {false, true}) {
    WindowsClient();
    JavaClient();
    EXPECT_EQ(Copy(java, u""), u"Der Name des Protokoll wurde nicht angegeben.");
    EXPECT_TRUE(services.automation.created.empty());
    EXPECT_EQ(services.clipboard.writes, 0);
  }
}

TEST_F(CopyLink, AClipboardThatRefusesIsReported) {
  services.clipboard.refuse = true;
  const String refused = String(kLinkFailed) + u"Die Zwischenablage konnte nicht geöffnet werden.";
  WindowsClient();
  EXPECT_EQ(Copy(false), refused);
  JavaClient();
  EXPECT_EQ(Copy(true), refused);
  EXPECT_EQ(services.clipboard.formats, untouched);
}

TEST_F(CopyLink, TheJavaClientsSelectionBecomesALink) {
  const auto client = JavaClient();
  EXPECT_EQ(Copy(true), u"");
  EXPECT_EQ(services.clipboard.formats, Copied(kLink, kHtml));
  EXPECT_EQ(client->Members(),
            (std::vector<String>{u"getActiveView", u"getSelectedObjectGUID",
                                 u"getSelectedObjectType", u"getSelectedDocumentName"}));
  for (const auto& call : client->calls) EXPECT_EQ(call.kind, os::InvokeKind::Get);

  // The name is taken as it is; the HTML shows it escaped.
  client->Answer(u"getSelectedDocumentName", u" R&D <\"Plan\"> ");
  EXPECT_EQ(Copy(true), u"");
  const String link = u"qnMondrel://%20R&D%20%3C%22Plan%22%3E%20%20" + String(kGuid);
  EXPECT_EQ(services.clipboard.formats,
            Copied(link, u"<a href=\"qnMondrel://%20R&amp;D%20%3C%22Plan%22%3E%20%20" +
                             String(kGuid) + u"\"> R&amp;D &lt;&quot;Plan&quot;&gt; </a>"));

  client->Answer(u"getSelectedDocumentName", u"");
  EXPECT_EQ(Copy(true), u"");
  EXPECT_EQ(services.clipboard.formats.at(u"CF_UNICODETEXT"), u"qnMondrel://%20" + String(kGuid));
}

TEST_F(CopyLink, JavaClientRefusalsAndSilentEnds) {
  struct Case {
    const char* what;
    bool installed;
    Script script;
    String error;
  };
  const Case cases[] = {
      {"not installed", false, [](auto&) {}, u""},
      {"no active view", true, [](auto& c) { c.Answer(u"getActiveView", 0); }, u""},
      {"negative view", true, [](auto& c) { c.Answer(u"getActiveView", -1); }, u""},
      {"view unreadable", true, [](auto& c) { c.Answer(u"getActiveView", Null{}); }, u""},
      {"GUID call fails", true, [](auto& c) { c.Answer(u"getSelectedObjectGUID", Raise{u"RPC"}); },
       u""},
      {"type unknown", true, [](auto& c) { c.Forget(u"getSelectedObjectType"); }, u""},
      {"no GUID", true, [](auto& c) { c.Answer(u"getSelectedObjectGUID", u""); }, kNoGuid},
      {"folder", true, [](auto& c) { c.Answer(u"getSelectedObjectType", 253); }, kNotADocument},
      {"name fails", true, [](auto& c) { c.Answer(u"getSelectedDocumentName", Raise{u"RPC"}); },
       kNoShortName},
      {"name is NULL", true, [](auto& c) { c.Answer(u"getSelectedDocumentName", Null{}); },
       kNoShortName},
      // A client that does not answer is never silent, whichever step it hangs in.
      {"view not answered", true, [](auto& c) { c.Answer(u"getActiveView", NoAnswer{}); },
       kNotResponding},
      {"name not answered", true, [](auto& c) { c.Answer(u"getSelectedDocumentName", NoAnswer{}); },
       kNotResponding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    services.automation.objects.clear();
    if (c.installed) c.script(*JavaClient());
    EXPECT_EQ(Copy(true), c.error);
    EXPECT_EQ(services.clipboard.formats, untouched);
    EXPECT_TRUE(services.dialogs.shown.empty());
  }
}

}  // namespace
}  // namespace qn
