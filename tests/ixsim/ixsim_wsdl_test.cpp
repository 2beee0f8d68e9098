#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive.h"
#include "ixsim_fixture.h"
#include "wsdl.h"

namespace ixsim_test {
namespace {

struct XPathFree {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

// Evaluates XPath over the description with the WSDL and SOAP binding prefixes bound.
class Wsdl {
 public:
  explicit Wsdl(const std::string& text)
      : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), "wsdl.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {
    if (!doc_) return;
    ctx_.reset(xmlXPathNewContext(doc_.get()));
    Register("w", "http://schemas.xmlsoap.org/wsdl/");
    Register("soap", "http://schemas.xmlsoap.org/wsdl/soap/");
    Register("xs", "http://www.w3.org/2001/XMLSchema");
  }
  bool WellFormed() const { return doc_ != nullptr; }
  bool HasDoctype() const { return doc_->intSubset != nullptr; }
  std::vector<std::string> Values(const std::string& path) const {
    std::vector<std::string> out;
    std::unique_ptr<xmlXPathObject, XPathFree> r(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), ctx_.get()));
    if (!r || r->nodesetval == nullptr) return out;
    for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
      xmlChar* c = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
      out.emplace_back(reinterpret_cast<const char*>(c));
      xmlFree(c);
    }
    return out;
  }
  std::string Value(const std::string& path) const {
    std::vector<std::string> v = Values(path);
    return v.size() == 1 ? v[0] : "<" + std::to_string(v.size()) + " matches>";
  }

 private:
  void Register(const char* prefix, const char* ns) {
    xmlXPathRegisterNs(ctx_.get(), reinterpret_cast<const xmlChar*>(prefix),
                       reinterpret_cast<const xmlChar*>(ns));
  }
  std::unique_ptr<xmlDoc, DocFree> doc_;
  std::unique_ptr<xmlXPathContext, XPathFree> ctx_;
};

class WsdlTest : public SimTest {
 protected:
  std::string Fetch() {
    RawConnection c(server_->Port());
    HttpReply r = c.Get(Base() + "ix?WSDL");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.Header("content-type"), "text/xml; charset=utf-8");
    return r.body;
  }
};

TEST_F(WsdlTest, NamesServicePortAndAnAddressBackAtTheSimulator) {
  Wsdl w(Fetch());
  ASSERT_TRUE(w.WellFormed());
  EXPECT_FALSE(w.HasDoctype());
  EXPECT_EQ(w.Value("/w:definitions/@targetNamespace"), ixsim::kOpsNamespace);
  EXPECT_EQ(w.Value("/w:definitions/w:types/xs:schema/@targetNamespace"), ixsim::kTypesNamespace);
  EXPECT_NE(std::string(ixsim::kOpsNamespace), ixsim::kTypesNamespace);
  EXPECT_EQ(w.Value("/w:definitions/w:service[@name='IndexServer']/"
                    "w:port[@name='IXServicePortIFPort']/soap:address/@location"),
            server_->EndpointUrl());
  EXPECT_EQ(server_->EndpointUrl(),
            "http://127.0.0.1:" + std::to_string(server_->Port()) + "/ix-demo/ix");
  EXPECT_EQ(w.Value("//w:binding/soap:binding/@style"), "rpc");
  EXPECT_EQ(w.Values("//w:binding/w:operation/w:input/soap:body[@use!='encoded']").size(), 0u);
  EXPECT_EQ(w.Values("//w:binding/w:operation/soap:operation[@soapAction!='']").size(), 0u);
}

TEST_F(WsdlTest, IsLargeAndDeclaresTheTwelveOperationsWithTheirParts) {
  std::string text = Fetch();
  EXPECT_GT(text.size(), 200u * 1024);
  Wsdl w(text);
  EXPECT_GE(w.Values("//w:portType/w:operation/@name").size(), 160u);

  const std::map<std::string, std::vector<std::string>> parts = {
      {"login", {"ClientInfo_1", "String_2", "String_3", "String_4", "String_5"}},
      {"getConstants", {"ClientInfo_1"}},
      {"getServerInfo", {"ClientInfo_1"}},
      {"alive", {"ClientInfo_1"}},
      {"logout", {"ClientInfo_1"}},
      {"checkoutUsers", {"ClientInfo_1", "arrayOfString_2", "CheckoutUsersZ_3", "LockZ_4"}},
      {"getUserNames", {"ClientInfo_1", "arrayOfString_2", "CheckoutUsersZ_3"}},
      {"checkoutKeys", {"ClientInfo_1", "arrayOfString_2", "LockZ_3"}},
      {"createSord", {"ClientInfo_1", "String_2", "String_3", "EditInfoZ_4"}},
      {"checkoutDocMask", {"ClientInfo_1", "String_2", "DocMaskZ_3", "LockZ_4"}},
      {"checkoutConfigFiles", {"ClientInfo_1", "arrayOfString_2", "ConfigFileZ_3", "LockZ_4"}},
      {"checkoutDoc", {"ClientInfo_1", "String_2", "String_3", "EditInfoZ_4", "LockZ_5"}},
  };
  for (const auto& [op, expected] : parts) {
    EXPECT_EQ(w.Values("//w:message[@name='IXServicePortIF_" + op + "']/w:part/@name"), expected)
        << op;
    EXPECT_EQ(w.Values("//w:binding/w:operation[@name='" + op + "']").size(), 1u) << op;
  }
  EXPECT_EQ(w.Value("//w:message[@name='IXServicePortIF_loginResponse']/w:part/@type"),
            "ns2:LoginResult");
  for (const char* type :
       {"ClientInfo", "LoginResult", "UserInfo", "EditInfo", "Document", "DocVersion", "ConfigFile",
        "IXServicePortC", "ArrayOfConfigFile", "ArrayOfstring", "CheckoutUsersZ"}) {
    EXPECT_EQ(w.Values(std::string("//xs:complexType[@name='") + type + "']").size(), 1u) << type;
  }
}

// Padded to a real service's size, the description declares the same interface at the
// same address; a size below the built one adds nothing.
TEST_F(WsdlTest, PaddedToTheAskedSizeWithTheSameInterface) {
  const std::string plain = Fetch();
  const Wsdl plainWsdl(plain);
  const std::string padding = "//xs:complexType[starts-with(@name, 'Padding')]";
  ASSERT_TRUE(plainWsdl.Values(padding).empty());
  for (const size_t asked : {size_t{1150000}, size_t{1000}}) {
    SCOPED_TRACE(asked);
    ixsim::ServerOptions options;
    options.wsdlBytes = asked;
    Restart(std::move(options));
    const std::string text = Fetch();
    const Wsdl w(text);
    ASSERT_TRUE(w.WellFormed());
    EXPECT_GE(text.size(), asked);
    if (asked < plain.size()) {
      EXPECT_TRUE(w.Values(padding).empty());
    } else {
      EXPECT_LT(text.size(), asked + 4096) << "no more than one padding type beyond the size";
      EXPECT_GT(w.Values(padding).size(), 100u);
    }
    EXPECT_EQ(w.Value("//soap:address/@location"),
              "http://127.0.0.1:" + std::to_string(server_->Port()) + "/ix-demo/ix");
    EXPECT_EQ(w.Values("//w:portType/w:operation/@name"),
              plainWsdl.Values("//w:portType/w:operation/@name"));
    EXPECT_EQ(w.Values("//w:message/w:part/@type"), plainWsdl.Values("//w:message/w:part/@type"));
  }
}

TEST(ArchiveTest, DefaultArchiveHoldsTheDemoData) {
  ixsim::Archive a = ixsim::Archive::Default();
  EXPECT_EQ(a.ticketLifetime, 3600);
  ASSERT_NE(a.FindUser("administrator"), nullptr);
  EXPECT_EQ(a.FindUser("Everyone"), nullptr) << "a group is no user";
  EXPECT_EQ(a.aliases.at("bergera"), "Anna Berger");
  const ixsim::Document* d = a.FindDocument("1A2B3C4D-0000-4000-8000-00000000A001");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->urls.size(), 2u);
  EXPECT_EQ(a.scripts.size(), 5u);
}

// A document with keys is read by users who hold one of them, themselves or through
// groups at any depth; groups that contain each other end the search.
TEST(ArchiveTest, DocumentKeysDecideWhoMayRead) {
  const ixsim::Archive a = ixsim::Archive::Parse(
      "[user Direct]\nid = 1\nkeys = 7, 2\n"
      "[user Nested]\nid = 2\ngroups = 20\n"
      "[user Plain]\nid = 3\nkeys = 0\ngroups = 9999\n"
      "[user Cyclic]\nid = 4\ngroups = 30\n"
      "[group Finanzen]\nid = 21\nkeys = 2\n"
      "[group Buchhaltung]\nid = 20\ngroups = 21\n"
      "[group Everyone]\nid = 9999\nkeys = 0\n"
      "[group A]\nid = 30\ngroups = 31\n[group B]\nid = 31\ngroups = 30\n"
      "[document (1A2B3C4D-0000-4000-8000-00000000A001)]\nobjId = 1\nkeys = 2, 5\n"
      "[document (1A2B3C4D-0000-4000-8000-00000000A002)]\nobjId = 2\n");
  const ixsim::Document* closed = a.FindDocument("(1A2B3C4D-0000-4000-8000-00000000A001)");
  const ixsim::Document* open = a.FindDocument("(1A2B3C4D-0000-4000-8000-00000000A002)");
  ASSERT_NE(closed, nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(closed->keys, (std::vector<int>{2, 5}));
  const struct {
    const char* user;
    bool mayReadClosed;
  } cases[] = {
      {"Direct", true},  {"nested", true},    {"Plain", false},
      {"Cyclic", false}, {"Finanzen", false}, {"Nobody", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(a.MayRead(c.user, *closed), c.mayReadClosed);
    EXPECT_TRUE(a.MayRead(c.user, *open));
  }
}

TEST(ArchiveTest, MalformedTextNamesTheLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[user]\n", "line 1"},
      {"[archive]\nticketLifetime = soon\n", "line 2"},
      {"[mask M]\nline = no bar\n", "line 2"},
      {"\n\nid = 3\n", "line 3"},
      {"[weird]\n", "line 1"},
      {"[document (G)]\nkeys = 2, x\n", "line 2"},
  };
  for (const auto& [text, where] : cases) {
    try {
      ixsim::Archive::Parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace ixsim_test
