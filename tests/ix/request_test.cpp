#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "elo/ix.h"
#include "elo/ix_codec.h"
#include "ix_test_support.h"
#include "xml/xml_test_support.h"

namespace qn::ix {
namespace {

using os::XmlNode;

constexpr StringView kInstance = u"http://www.w3.org/2001/XMLSchema-instance";
constexpr StringView kEnvelopeNs = u"http://schemas.xmlsoap.org/soap/envelope/";

const Namespaces kNamespaces{u"urn:ix:ops", u"urn:ix:types"};

// A written request, read back through the DOM: requests are compared as XML.
class Parsed {
 public:
  explicit Parsed(const std::string& xml) : doc_(xmltest::MakeXmlFactory()->CreateDocument({})) {
    doc_->Load(xml);
  }

  XmlNode Operation() const {
    const XmlNode body = Child(doc_->DocumentElement(), 0);
    EXPECT_EQ(doc_->LocalName(body), u"Body");
    EXPECT_EQ(doc_->NamespaceUri(body), kEnvelopeNs);
    return Child(body, 0);
  }
  XmlNode Child(XmlNode parent, std::size_t index) const {
    std::size_t seen = 0;
    for (const XmlNode child : doc_->ChildNodes(parent)) {
      if (doc_->Kind(child) == os::XmlNodeKind::Element && seen++ == index) return child;
    }
    return XmlNode::Null;
  }
  std::vector<String> Names(XmlNode parent) const {
    std::vector<String> names;
    for (const XmlNode child : doc_->ChildNodes(parent)) {
      if (doc_->Kind(child) == os::XmlNodeKind::Element) names.push_back(doc_->LocalName(child));
    }
    return names;
  }
  // "nil", or the text of an element that is not nil.
  std::optional<String> Value(XmlNode element) const {
    if (doc_->Attribute(element, kInstance, u"nil") == u"true") return std::nullopt;
    String text;
    for (const XmlNode child : doc_->ChildNodes(element)) text += doc_->Value(child);
    return text;
  }
  std::optional<String> Type(XmlNode element) const {
    return doc_->Attribute(element, kInstance, u"type");
  }
  const os::XmlDocument& Doc() const { return *doc_; }

 private:
  std::unique_ptr<os::XmlDocument> doc_;
};

TEST(Request, LoginPartsInOrderWithNilEmptyAndText) {
  RequestWriter writer(kNamespaces, u"login");
  ClientInfo start;
  start.language = u"de";
  start.country = u"DE";
  writer.AddClientInfo(u"ClientInfo_1", start);
  writer.AddString(u"String_2", u"Administrator");
  writer.AddString(u"String_3", u"");
  writer.AddString(u"String_4", u"Quillon for Mondrel");
  writer.AddString(u"String_5", kNotGiven);
  const Parsed request(writer.Finish());

  const XmlNode op = request.Operation();
  EXPECT_EQ(request.Doc().LocalName(op), u"login");
  EXPECT_EQ(request.Doc().NamespaceUri(op), u"urn:ix:ops");
  EXPECT_EQ(request.Names(op), (std::vector<String>{u"ClientInfo_1", u"String_2", u"String_3",
                                                    u"String_4", u"String_5"}));
  const XmlNode clientInfo = request.Child(op, 0);
  EXPECT_EQ(request.Type(clientInfo), u"ns0:ClientInfo");
  EXPECT_EQ(request.Doc().NamespaceUri(clientInfo), u"");
  EXPECT_EQ(request.Names(clientInfo),
            (std::vector<String>{u"callId", u"country", u"language", u"ticket", u"timeZone"}));
  EXPECT_EQ(request.Value(request.Child(clientInfo, 0)), std::nullopt);
  EXPECT_EQ(request.Value(request.Child(clientInfo, 1)), u"DE");
  EXPECT_EQ(request.Value(request.Child(clientInfo, 2)), u"de");
  EXPECT_EQ(request.Value(request.Child(clientInfo, 3)), std::nullopt);

  EXPECT_EQ(request.Value(request.Child(op, 1)), u"Administrator");
  EXPECT_EQ(request.Type(request.Child(op, 1)), u"xsd:string");
  EXPECT_EQ(request.Value(request.Child(op, 2)), u"");           // empty, not nil
  EXPECT_EQ(request.Value(request.Child(op, 4)), std::nullopt);  // U+0000: not given
}

TEST(Request, TextsSurviveAsTheyWere) {
  const String texts[] = {
      u"a<b>&c\"d'e]]>f",
      u"<{12345678-1234-1234-1234-123456789012}>",
      u"&12345678-1234-1234-1234-12345678901&",
      u"line1\r\nline2\ttab",
      u"Grüße \U0001F600",
  };
  for (const String& text : texts) {
    RequestWriter writer(kNamespaces, u"checkoutDoc");
    writer.AddString(u"String_2", text);
    const Parsed request(writer.Finish());
    EXPECT_EQ(request.Value(request.Child(request.Operation(), 0)), text)
        << Utf16ToUtf8Lenient(text);
  }
}

TEST(Request, TextsXmlCannotCarryAreRefused) {
  const String refused[] = {
      String(u"{\0"
             u"2345678-1234-1234-1234-123456789012}",
             38),
      String(u"\0\0", 2),
      u"bell\a",
      String(1, u'\xD800'),
      String(1, u'\xFFFE'),
  };
  for (const String& text : refused) {
    RequestWriter writer(kNamespaces, u"checkoutDoc");
    EXPECT_THROW(writer.AddString(u"String_2", text), IxError) << Utf16ToUtf8Lenient(text);
  }
  ClientInfo info;
  info.ticket = u"t\x01";
  RequestWriter writer(kNamespaces, u"alive");
  EXPECT_THROW(writer.AddClientInfo(u"ClientInfo_1", info), IxError);
}

TEST(Request, ArraysAndSelectors) {
  RequestWriter writer(kNamespaces, u"checkoutUsers");
  writer.AddStrings(u"arrayOfString_2", std::vector<String>{u"eloscripts/*", kNotGiven, u""});
  writer.AddStrings(u"arrayOfString_3", std::nullopt);
  writer.AddStrings(u"arrayOfString_4", std::vector<String>{});
  writer.AddSelector(u"CheckoutUsersZ_5", u"CheckoutUsersZ", INT64_C(0x7FFFFFFFFFFFFFFF));
  writer.AddSelector(u"LockZ_6", u"LockZ", INT64_MIN);
  const Parsed request(writer.Finish());
  const XmlNode op = request.Operation();

  const XmlNode array = request.Child(op, 0);
  EXPECT_EQ(request.Type(array), u"ns0:ArrayOfstring");
  EXPECT_EQ(
      request.Doc().Attribute(array, u"http://schemas.xmlsoap.org/soap/encoding/", u"arrayType"),
      u"xsd:string[3]");
  EXPECT_EQ(request.Value(request.Child(array, 0)), u"eloscripts/*");
  EXPECT_EQ(request.Value(request.Child(array, 1)), std::nullopt);
  EXPECT_EQ(request.Value(request.Child(array, 2)), u"");
  EXPECT_EQ(request.Value(request.Child(op, 1)), std::nullopt);  // no array
  EXPECT_EQ(request.Value(request.Child(op, 2)), u"");           // an empty one
  EXPECT_EQ(request.Names(request.Child(op, 2)).size(), 0u);

  const XmlNode users = request.Child(op, 3);
  EXPECT_EQ(request.Type(users), u"ns0:CheckoutUsersZ");
  EXPECT_EQ(request.Value(request.Child(users, 0)), u"9223372036854775807");
  EXPECT_EQ(request.Value(request.Child(request.Child(op, 4), 0)), u"-9223372036854775808");
  // The prefix ns0 stands for the types namespace.
  EXPECT_NE(writer.Finish().find("xmlns:ns0=\"urn:ix:types\""), std::string::npos);
}

}  // namespace
}  // namespace qn::ix
