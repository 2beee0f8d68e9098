#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "elo/ix_types.h"
#include "elo/wsdl.h"
#include "ix_test_support.h"
#include "xml/xml_test_support.h"

namespace qn::ix {
namespace {

using ixtest::WsdlShape;

ServiceDescription Read(const std::string& description) {
  const auto readers = xmltest::MakeXmlReaderFactory();
  const auto reader = readers->Open(description, {});
  return ReadServiceDescription(*reader, u"IndexServer", u"IXServicePortIFPort");
}

String ErrorOf(const std::string& description) {
  try {
    Read(description);
  } catch (const Error& error) {
    return error.Message();
  }
  return u"(kein Fehler)";
}

TEST(DescriptionLocation, AppendsOneSlashThenIxWsdl) {
  EXPECT_EQ(DescriptionLocation(u"http://h:8080/ix-Archiv/"), u"http://h:8080/ix-Archiv/ix?WSDL");
  EXPECT_EQ(DescriptionLocation(u"http://h:8080/ix-Archiv"), u"http://h:8080/ix-Archiv/ix?WSDL");
  EXPECT_EQ(DescriptionLocation(u""), u"ix?WSDL");
}

TEST(ServiceDescription, FindsNamespacesAndTheAddressOfTheNamedPort) {
  WsdlShape shape;
  shape.targetNamespace = "urn:description";
  shape.bodyNamespace = "urn:operations";
  const ServiceDescription found = Read(ixtest::MakeDescription(shape));
  EXPECT_EQ(found.operationsNamespace, u"urn:operations");
  EXPECT_EQ(found.typesNamespace, FromUtf8(ixtest::kTypesNs));
  EXPECT_EQ(found.endpoint, FromUtf8(ixtest::kEndpoint));
}

TEST(ServiceDescription, WithoutSoapBodyNamespaceTakesTheTargetNamespace) {
  WsdlShape shape;
  shape.targetNamespace = "urn:description";
  shape.bodyNamespace.clear();
  EXPECT_EQ(Read(ixtest::MakeDescription(shape)).operationsNamespace, u"urn:description");
}

TEST(ServiceDescription, MissingPartsAreNamedInGerman) {
  struct Case {
    const char* what;
    WsdlShape shape;
    String expected;
  };
  WsdlShape noService;
  noService.service = "Elsewhere";
  WsdlShape noPort;
  noPort.port = "OtherPortName";
  WsdlShape noAddress;
  noAddress.endpoint.clear();
  WsdlShape noTypes;
  noTypes.declareClientInfo = false;
  WsdlShape noNamespace;
  noNamespace.targetNamespace.clear();
  noNamespace.bodyNamespace.clear();
  const Case cases[] = {
      {"service", noService, u"keinen Eintrag für den Dienst \"IndexServer\""},
      {"port", noPort, u"Port \"IXServicePortIFPort\""},
      {"address", noAddress, u"keine Adresse (soap:address)"},
      {"types", noTypes, u"kein Schema mit den Datentypen"},
      {"namespace", noNamespace, u"keinen Namensraum für die Operationen"},
  };
  for (const Case& c : cases) {
    const String message = ErrorOf(ixtest::MakeDescription(c.shape));
    EXPECT_NE(message.find(c.expected), String::npos)
        << c.what << ": " << Utf16ToUtf8Lenient(message);
  }
  EXPECT_NE(ErrorOf("<html><body>Not Found</body></html>").find(u"kein WSDL-Dokument"),
            String::npos);
}

TEST(ServiceDescription, RefusesMalformedInputAndDtds) {
  EXPECT_THROW(Read(ixtest::MakeDescription().substr(0, 3000)), os::XmlError);
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" targetNamespace=\"&b;\"/>";
  const String message = ErrorOf(bomb);
  EXPECT_NE(message.find(u"DTD"), String::npos) << Utf16ToUtf8Lenient(message);
  const std::string external =
      "<!DOCTYPE d SYSTEM \"file:///etc/passwd\"><definitions "
      "xmlns=\"http://schemas.xmlsoap.org/wsdl/\"/>";
  EXPECT_NE(ErrorOf(external).find(u"DTD"), String::npos);
}

// Reports the time for a description the size of the service's real one; the
// numbers are for comparison between runs, nothing fails on them.
TEST(ServiceDescription, LargeDescriptionSpeed) {
  WsdlShape shape;
  shape.operations = 167;
  shape.paddingTypes = 800;
  const std::string description = ixtest::MakeDescription(shape);
  ASSERT_GT(description.size(), 1024u * 1024u);

  const auto start = std::chrono::steady_clock::now();
  const ServiceDescription found = Read(description);
  const auto streamed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(found.endpoint, FromUtf8(ixtest::kEndpoint));
  EXPECT_EQ(found.typesNamespace, FromUtf8(ixtest::kTypesNs));

  const auto dom = xmltest::MakeXmlFactory();
  const auto domStart = std::chrono::steady_clock::now();
  dom->CreateDocument({})->Load(description);
  const auto loaded = std::chrono::steady_clock::now() - domStart;

  using std::chrono::duration_cast;
  using std::chrono::microseconds;
  const auto us = duration_cast<microseconds>(streamed).count();
  const auto domUs = duration_cast<microseconds>(loaded).count();
  std::cout << "[ BENCH    ] " << description.size() << " bytes: stream " << us << " us, DOM load "
            << domUs << " us\n";
  ::testing::Test::RecordProperty("description_bytes", std::to_string(description.size()));
  ::testing::Test::RecordProperty("stream_us", std::to_string(us));
  ::testing::Test::RecordProperty("dom_load_us", std::to_string(domUs));
}

}  // namespace
}  // namespace qn::ix
