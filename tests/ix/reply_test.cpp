#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elo/ix_codec.h"
#include "ix_test_support.h"
#include "xml/xml_test_support.h"

namespace qn::ix {
namespace {

using ixtest::Envelope;
using ixtest::Ok;

class Reply : public ::testing::Test {
 protected:
  template <class Result>
  Result Decode(const std::string& body, int status = 200, const ReplyLimits& limits = {}) {
    os::HttpResponse response = Ok(body);
    response.status = status;
    response.reason = status == 200 ? "OK" : "Server Error";
    return DecodeReply<Result>(*xml_, response, limits);
  }
  template <class Result>
  String ErrorOf(const std::string& body, int status = 200, const ReplyLimits& limits = {}) {
    try {
      Decode<Result>(body, status, limits);
    } catch (const IxError& error) {
      return error.Message();
    }
    return u"(kein Fehler)";
  }

  std::unique_ptr<os::XmlFactory> xml_ = xmltest::MakeXmlFactory();
};

TEST_F(Reply, LoginResultThroughNestedMultiRefs) {
  const auto result = Decode<LoginResult>(Envelope(
      "<ns1:loginResponse xmlns:ns1=\"urn:ix:ops\"><result href=\"#id0\"/></ns1:loginResponse>"
      "<multiRef id=\"id1\" xsi:type=\"ns:ClientInfo\"><callId xsi:nil=\"true\"/>"
      "<country>DE</country><language href=\"#id3\"/><ticket>T&amp;1</ticket></multiRef>"
      "<multiRef id=\"id0\" xsi:type=\"ns:LoginResult\"><clientInfo href=\"#id1\"/>"
      "<ticketLifetime xsi:type=\"xsd:int\"> 3600 </ticketLifetime><user href=\"#id2\"/>"
      "</multiRef><multiRef id=\"id2\"><id>7</id><name>Anna</name><keylist "
      "soapenc:arrayType=\"xsd:int[2]\"><item>1</item><item href=\"#id4\"/></keylist>"
      "</multiRef><multiRef id=\"id3\">de</multiRef><multiRef id=\"id4\">-5</multiRef>"));
  EXPECT_EQ(result.ticketLifetime, 3600);
  EXPECT_EQ(result.clientInfo.ticket, u"T&1");
  EXPECT_EQ(result.clientInfo.language, u"de");
  EXPECT_EQ(result.clientInfo.country, u"DE");
  EXPECT_EQ(result.clientInfo.callId, std::nullopt);    // nil
  EXPECT_EQ(result.clientInfo.timeZone, std::nullopt);  // left out
  ASSERT_TRUE(result.user.has_value());
  EXPECT_EQ(result.user->name, u"Anna");
  EXPECT_EQ(result.user->keylist, (std::vector<std::int32_t>{1, -5}));
}

TEST_F(Reply, InlineEditInfoAndMissingArrays) {
  const auto withDocs = Decode<EditInfo>(Envelope(
      "<ns1:checkoutDocResponse xmlns:ns1=\"urn:ix:ops\"><result><document><objId>12</objId>"
      "<docs soapenc:arrayType=\"ns:DocVersion[2]\"><item><url>http://a/1?x=1&amp;y=2</url></item>"
      "<item><url>http://a/2</url></item></docs></document></result></ns1:checkoutDocResponse>"));
  ASSERT_TRUE(withDocs.document.has_value());
  ASSERT_EQ(withDocs.document->docs.size(), 2u);
  EXPECT_EQ(withDocs.document->docs[0].url, u"http://a/1?x=1&y=2");
  EXPECT_TRUE(withDocs.maskNames.empty());

  const auto noDocument =
      Decode<EditInfo>(Envelope("<r:createSordResponse xmlns:r=\"urn:ix:ops\"><result><maskNames>"
                                "<item><id>0</id><name>Freie Eingabe</name></item></maskNames>"
                                "<document xsi:nil=\"true\"/></result></r:createSordResponse>"));
  EXPECT_FALSE(noDocument.document.has_value());
  ASSERT_EQ(noDocument.maskNames.size(), 1u);
  EXPECT_EQ(noDocument.maskNames[0].name, u"Freie Eingabe");

  const auto mask =
      Decode<DocMask>(Envelope("<r:checkoutDocMaskResponse xmlns:r=\"urn:ix:ops\"><result><lines>"
                               "<item><name>Betreff</name><key>SUBJ</key></item></lines></result>"
                               "</r:checkoutDocMaskResponse>"));
  ASSERT_EQ(mask.lines.size(), 1u);
  EXPECT_EQ(mask.lines[0].name, u"Betreff");
  EXPECT_EQ(mask.lines[0].key, u"SUBJ");

  // A nil or missing array result is an empty list, not a failure.
  EXPECT_TRUE(Decode<std::vector<UserInfo>>(
                  Envelope("<r:checkoutUsersResponse xmlns:r=\"urn:ix:ops\"><result "
                           "xsi:nil=\"true\"/></r:checkoutUsersResponse>"))
                  .empty());
  EXPECT_TRUE(Decode<std::vector<ConfigFile>>(
                  Envelope("<r:checkoutConfigFilesResponse xmlns:r=\"urn:ix:ops\"/>"))
                  .empty());
}

TEST_F(Reply, ConstantsCarry64BitSelectors) {
  const auto constants = Decode<IXServicePortC>(Envelope(
      "<r:getConstantsResponse xmlns:r=\"urn:ix:ops\"><result href=\"#c\"/>"
      "</r:getConstantsResponse><multiRef id=\"c\"><CHECKOUT_USERS href=\"#u\"/>"
      "<LOCK><NO><bset>0</bset></NO></LOCK><EDIT_INFO><mbBasicData><bset>-1</bset>"
      "</mbBasicData><mbDocument><bset>9223372036854775807</bset></mbDocument></EDIT_INFO>"
      "</multiRef><multiRef id=\"u\"><BY_IDS href=\"#z\"/><ALL_USERS><bset>4294967296</bset>"
      "</ALL_USERS></multiRef><multiRef id=\"z\"><bset>17</bset></multiRef>"));
  EXPECT_EQ(constants.CHECKOUT_USERS.BY_IDS.bset, 17);
  EXPECT_EQ(constants.CHECKOUT_USERS.ALL_USERS.bset, INT64_C(4294967296));
  EXPECT_EQ(constants.EDIT_INFO.mbBasicData.bset, -1);
  EXPECT_EQ(constants.EDIT_INFO.mbDocument.bset, INT64_MAX);
  EXPECT_EQ(constants.DOC_MASK.mbAll.bset, 0);  // left out
}

TEST_F(Reply, DeclaredArrayLengthMustMatchAndIsNeverAllocated) {
  const auto reply = [this](const std::string& declared) {
    return Decode<std::vector<UserName>>(
        Envelope("<r:getUserNamesResponse xmlns:r=\"urn:ix:ops\"><result "
                 "soapenc:arrayType=\"ns:UserName[" +
                 declared +
                 "]\"><item><id>3</id><name>Gruppe</name></item></result>"
                 "</r:getUserNamesResponse>"));
  };
  const auto users = reply("1");
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].id, 3);
  EXPECT_THROW(reply("2147483647"), IxError);
  EXPECT_THROW(reply("0"), IxError);
}

TEST_F(Reply, FaultTextIsPassedOnUnchanged) {
  const std::string faultString = "  [ELOIX:2000]\nFalsches Passwort &lt;\xC3\xA4&gt; &amp; mehr ";
  for (const int status : {500, 200}) {
    try {
      Decode<LoginResult>(
          Envelope("<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>" +
                   faultString + "</faultstring><detail/></soapenv:Fault>"),
          status);
      ADD_FAILURE() << "no fault for status " << status;
    } catch (const IxFault& fault) {
      EXPECT_EQ(fault.Message(), u"  [ELOIX:2000]\nFalsches Passwort <ä> & mehr ");
      EXPECT_EQ(fault.FaultCode(), u"soapenv:Server");
    }
  }
}

// A fault without a text still tells the user something, in German, with the code
// where there is one.
TEST_F(Reply, FaultWithoutTextGetsAGermanText) {
  const struct {
    std::string fault;
    String expected;
  } cases[] = {
      {"<faultcode>soapenv:Server</faultcode><faultstring></faultstring>",
       u"Der Indexserver meldet einen Fehler ohne Beschreibung (soapenv:Server)."},
      {"<faultcode>soapenv:Client</faultcode>",
       u"Der Indexserver meldet einen Fehler ohne Beschreibung (soapenv:Client)."},
      {"", u"Der Indexserver meldet einen Fehler ohne Beschreibung (kein Fehlercode)."},
  };
  for (const auto& item : cases) {
    try {
      Decode<LoginResult>(Envelope("<soapenv:Fault>" + item.fault + "</soapenv:Fault>"), 500);
      ADD_FAILURE() << "no fault for " << item.fault;
    } catch (const IxFault& fault) {
      EXPECT_EQ(fault.Message(), item.expected) << item.fault;
    }
  }
}

TEST_F(Reply, BrokenRepliesGiveClearErrors) {
  const std::string login = "<r:loginResponse xmlns:r=\"urn:ix:ops\">";
  const std::string end = "</r:loginResponse>";
  struct Case {
    const char* what;
    std::string body;
    int status;
    String expected;
  };
  const Case cases[] = {
      {"status", "<html><body>Not here</body></html>", 404, u"HTTP-Status 404"},
      {"status, empty", "", 503, u"HTTP-Status 503"},
      {"status, envelope without fault", Envelope(login + end), 500, u"HTTP-Status 500"},
      {"empty", "  \r\n", 200, u"ist leer"},
      {"not XML", "Internal error: <b", 200, u"kein gültiges XML"},
      {"not SOAP", "<html/>", 200, u"keine SOAP-Nachricht"},
      {"no result", Envelope(login + end), 200, u"enthält kein Ergebnis"},
      {"dangling", Envelope(login + "<result href=\"#nowhere\"/>" + end), 200,
       u"\"#nowhere\" hat kein Ziel"},
      {"external", Envelope(login + "<result href=\"http://x/y\"/>" + end), 200,
       u"zeigt aus der Antwort hinaus"},
      {"href loop",
       Envelope(login + "<result href=\"#a\"/>" + end +
                "<multiRef id=\"a\" href=\"#b\"/><multiRef id=\"b\" href=\"#a\"/>"),
       200, u"Kreis"},
      {"cycle",
       Envelope(login + "<result href=\"#a\"/>" + end +
                "<multiRef id=\"a\"><clientInfo href=\"#a\"/></multiRef>"),
       200, u"sich selbst enthält"},
      {"not a number",
       Envelope(login + "<result><ticketLifetime>1h</ticketLifetime></result>" + end), 200,
       u"\"1h\" von \"ticketLifetime\""},
      {"int32 overflow",
       Envelope(login + "<result><ticketLifetime>2147483648</ticketLifetime></result>" + end), 200,
       u"keine passende ganze Zahl"},
  };
  for (const Case& c : cases) {
    const String message = ErrorOf<LoginResult>(c.body, c.status);
    EXPECT_NE(message.find(c.expected), String::npos)
        << c.what << ": " << Utf16ToUtf8Lenient(message);
  }
}

TEST_F(Reply, SharedReferencesCannotExpandWithoutBound) {
  // Every item refers to the same record: a small reply, a large decoded result.
  std::string items;
  for (int i = 0; i < 200; ++i) items += "<item href=\"#k\"/>";
  const std::string body =
      Envelope("<r:checkoutKeysResponse xmlns:r=\"urn:ix:ops\"><result>" + items +
               "</result></r:checkoutKeysResponse><multiRef id=\"k\"><id>1</id><name>K</name>"
               "</multiRef>");
  EXPECT_EQ(Decode<std::vector<KeyInfo>>(body).size(), 200u);
  ReplyLimits small;
  small.maxValues = 300;
  EXPECT_NE(ErrorOf<std::vector<KeyInfo>>(body, 200, small).find(u"mehr als 300 Werte"),
            String::npos);
}

}  // namespace
}  // namespace qn::ix
