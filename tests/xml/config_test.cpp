#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "config/config.h"
#include "config/dmxml.h"
#include "fakes/fake_registry.h"
#include "fakes/mondrel_platform.h"
#include "main/mondrel.h"
#include "xml_test_support.h"

namespace qn::xmltest {
namespace {

// Line ends as written by the platform's serializer do not matter here.
std::string Lf(std::string bytes) {
  std::erase(bytes, '\r');
  return bytes;
}

class Config : public testing::Test {
 protected:
  String Write(std::string_view bytes) {
    const String path = dir.File(u"Config.xml");
    WriteBytes(dir.Path() / "Config.xml", bytes);
    return path;
  }
  std::string Saved() { return ReadBytes(dir.Path() / "Config.xml"); }
  TDMXML& Open(std::string_view bytes) {
    dm.Open(Write(bytes));
    return dm;
  }
  IXMLIXType IX() { return Getprogram(*dm.XMLDoc).ELO().IX(); }

  TempDir dir;
  std::unique_ptr<os::XmlFactory> xml = MakeXmlFactory();
  std::unique_ptr<os::FileSystem> files = MakeFileSystem();
  TDMXML dm{*xml, *files};
};

TEST_F(Config, AnEmptyProgramGainsItsElementsInAccessOrder) {
  Open("<program/>");
  EXPECT_EQ(IX().User(), u"");
  EXPECT_EQ(IX().Password(), u"");
  EXPECT_EQ(IX().WSDL(), u"");
  IX().SetUser(u"anna");
  IX().SetPassword(u"1A-2B");
  IX().SetWSDL(u"http://elo:9090/ix-archiv/");
  dm.Save();

  TDMXML again(*xml, *files);
  again.Open(dir.File(u"Config.xml"));
  const auto& doc = *again.XMLDoc;
  EXPECT_EQ(Outline(doc), Outline(*[&] {
              auto expected = xml->CreateDocument({});
              expected->Load(
                  "<program><ELO><IX><User>anna</User><Password>1A-2B</Password>"
                  "<WSDL>http://elo:9090/ix-archiv/</WSDL></IX></ELO></program>");
              return expected;
            }()));
}

TEST_F(Config, OnlyTheFirstExactlyNamedElementCounts) {
  Open(
      "<program><ELO><IX><user>old</user><User> first </User><User>second</User>"
      "</IX></ELO></program>");
  EXPECT_EQ(IX().User(), u" first ");  // blanks are kept
  IX().SetUser(u"neu");
  const auto& doc = *dm.XMLDoc;
  const auto ix = ChildElement(doc, ChildElement(doc, doc.DocumentElement(), u"ELO"), u"IX");
  const auto children = ChildElements(doc, ix);
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(ElementText(doc, children[0]), u"old");
  EXPECT_EQ(ElementText(doc, children[1]), u"neu");
  EXPECT_EQ(ElementText(doc, children[2]), u"second");
}

TEST_F(Config, LowerCaseNameDoesNotCount) {
  Open("<program><ELO><IX><user>old</user></IX></ELO></program>");
  EXPECT_EQ(IX().User(), u"");
  IX().SetUser(u"anna");
  dm.Save();
  EXPECT_NE(Lf(Saved()).find("<user>old</user><User>anna</User>"), std::string::npos) << Saved();
}

TEST_F(Config, AValueThatIsNotOneTextFailsWithoutWriting) {
  const std::string original =
      "<program><ELO><IX><Password><b>x</b></Password><User>a<!--c-->b</User>"
      "<WSDL><![CDATA[http://x/?a<b]]></WSDL></IX></ELO></program>";
  Open(original);
  EXPECT_THROW(IX().Password(), os::XmlError);
  EXPECT_THROW(IX().SetPassword(u"z"), os::XmlError);
  EXPECT_THROW(IX().User(), os::XmlError);
  EXPECT_EQ(IX().WSDL(), u"http://x/?a<b");  // CDATA is one text
  EXPECT_EQ(Saved(), original);
}

TEST_F(Config, UntouchedContentSurvivesASave) {
  const std::string original =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- Quillon settings -->\n"
      "<program version=\"2\">\n"
      "  <?editor keep this?>\n"
      "  <Other a=\"1\">x &amp; y</Other>\n"
      "  <ELO>\n"
      "    <IX>\n"
      "      <User>anna</User>\n"
      "      <Password>ABC</Password>\n"
      "      <WSDL>http://elo/ix/</WSDL>\n"
      "    </IX>\n"
      "  </ELO>\n"
      "</program>\n";
  Open(original);
  IX().SetUser(u"bert");
  dm.Save();
  std::string expected = original;
  expected.replace(expected.find("anna"), 4, "bert");
  EXPECT_EQ(Lf(Saved()), expected);
}

TEST_F(Config, UmlautsSurviveInTheDeclaredEncoding) {
  // ISO-8859-1: "Jürgen" with ü as the single byte 0xFC.
  Open(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><program><ELO><IX><User>J\xFCrgen</User>"
      "</IX></ELO></program>");
  EXPECT_EQ(IX().User(), u"Jürgen");
  IX().SetWSDL(u"http://größe/");
  dm.Save();
  const std::string saved = Saved();
  EXPECT_NE(saved.find("J\xFCrgen"), std::string::npos);
  EXPECT_NE(saved.find("gr\xF6\xDF"
                       "e"),
            std::string::npos);
}

TEST_F(Config, InterruptedSaveKeepsTheFileAndTheEdits) {
  const std::string original = "<program><ELO><IX><User>anna</User></IX></ELO></program>";
  Write(original);
  auto failing = MakeFileSystem([](std::size_t) { throw std::runtime_error("disk full"); });
  TDMXML edited(*xml, *failing);
  edited.Open(dir.File(u"Config.xml"));
  Getprogram(*edited.XMLDoc).ELO().IX().SetUser(u"bert");
  EXPECT_THROW(edited.Save(), os::FileError);
  EXPECT_EQ(Saved(), original);
  EXPECT_EQ(dir.Names(), std::vector<String>{u"Config.xml"});  // no temporary file left
  EXPECT_EQ(Getprogram(*edited.XMLDoc).ELO().IX().User(), u"bert");
}

TEST_F(Config, ADocumentThatDidNotLoadIsNeverSaved) {
  const std::string broken = "<program><ELO>";
  EXPECT_THROW(Open(broken), os::XmlError);
  EXPECT_THROW(dm.Save(), os::XmlError);
  EXPECT_EQ(Saved(), broken);
}

// The link handler loads Config.xml beside the program and never reports a failure.
class MondrelConfig : public Config {
 protected:
  std::optional<String> UserSeenBy(const String& path) {
    fakes::FakeRegistry registry;
    fakes::FakeServices services;
    TMondrel mondrel(path, services.With(registry, *xml, *files));
    if (!mondrel.Config()) return std::nullopt;
    return mondrel.Config()->ELO().IX().User();
  }
};

TEST_F(MondrelConfig, LoadsAWellFormedFile) {
  EXPECT_EQ(UserSeenBy(Write("<program><ELO><IX><User>anna</User></IX></ELO></program>")), u"anna");
}

TEST_F(MondrelConfig, AnyBrokenOrHostileFileLeavesTheConfigurationEmpty) {
  const std::string secret = (dir.Path() / "secret.txt").string();
  WriteBytes(dir.Path() / "secret.txt", "TOP-SECRET");
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<a>";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"not well-formed", "<program><ELO></program>"},
      {"other root", "<Program/>"},
      {"namespaced root", "<program xmlns=\"urn:x\"/>"},
      {"billion laughs",
       "<?xml version=\"1.0\"?><!DOCTYPE program [<!ENTITY a \"aaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
       "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
       "]><program><ELO><IX><User>&c;</User></IX></ELO></program>"},
      {"external entity", "<!DOCTYPE program [<!ENTITY s SYSTEM \"file://" + secret +
                              "\">]><program><ELO><IX><User>&s;</User></IX></ELO></program>"},
      {"10000 levels", "<program>" + deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UserSeenBy(Write(c.bytes)), std::nullopt);
  }
  EXPECT_EQ(UserSeenBy(dir.File(u"missing.xml")), std::nullopt);
}

TEST_F(MondrelConfig, AHugeFileIsRefusedWithoutReadingIt) {
  const auto path = dir.Path() / "Config.xml";
  WriteSparse(path, "<program>", 50u * 1024 * 1024);
  EXPECT_EQ(UserSeenBy(dir.File(u"Config.xml")), std::nullopt);
}

}  // namespace
}  // namespace qn::xmltest
