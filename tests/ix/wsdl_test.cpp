#include <gtest/gtest.h>

#include <algorithm>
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

// Where a construct falls in the byte stream must not change what is read: a parser
// that reads in buffers may trip over a comment, a CDATA section or a character that
// straddles a buffer's end, refuse the document there, or never return. Each row moves
// one construct between two operations of the binding across 8,193 byte positions
// (at least two buffers of 4 KB) behind a fixed prefix; every read gives the same
// description. The suites register this test on its own with a time limit, so a read
// that hangs fails it instead of stopping the run; the row being read is printed first.
TEST(ServiceDescriptionShift, EveryPositionOfAConstructReadsTheSame) {
  constexpr std::size_t kPositions = 8193;
  constexpr auto kRunBound = std::chrono::seconds(5);
  WsdlShape shape;
  shape.operations = 2;
  const std::string base = ixtest::MakeDescription(shape);
  const std::string between = "</operation><operation name=\"operation1\">";
  const std::size_t at = base.rfind(between);  // the binding's, after the portType's
  ASSERT_NE(at, std::string::npos);
  const std::size_t cut = at + std::string("</operation>").size();
  const ServiceDescription expected = Read(base);

  const struct {
    const char* what;
    std::string construct;
  } rows[] = {
      {"comment", "<!-- findFirstObjects: an ordinary comment between two operations -->"},
      {"CDATA section", "<![CDATA[ <operation name=\"not one\"> & ]] > ]]>"},
      {"processing instruction", "<?qn-test data for a tool, <not markup> ? >?>"},
      {"long attribute value", "<documentation note=\"" + std::string(3000, 'x') + "&amp;" +
                                   std::string(1500, 'y') + "\"/>"},
      {"multi-byte UTF-8 characters",
       "<documentation>Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9D\x84\x9E "
       "\xE6\x96\x87\xE6\x9B\xB8</documentation>"},
  };
  for (const auto& row : rows) {
    std::cout << "[ SHIFT    ] " << row.what << ": " << kPositions << " positions" << std::endl;
    std::size_t wrong = 0;
    std::string firstWrong;
    std::chrono::steady_clock::duration slowest{};
    std::string padding;
    for (std::size_t position = 0; position < kPositions; ++position) {
      const std::string description =
          base.substr(0, cut) + padding + row.construct + base.substr(cut);
      const auto start = std::chrono::steady_clock::now();
      String outcome;
      try {
        const ServiceDescription found = Read(description);
        if (found.endpoint != expected.endpoint ||
            found.operationsNamespace != expected.operationsNamespace ||
            found.typesNamespace != expected.typesNamespace) {
          outcome = u"other values: " + found.endpoint;
        }
      } catch (const Error& error) {
        outcome = error.Message();
      }
      slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
      if (!outcome.empty() && wrong++ == 0) {
        firstWrong = "at " + std::to_string(cut + position) + ": " + Utf16ToUtf8Lenient(outcome);
      }
      // Blanks with a line break now and then, as a server's layout has them.
      padding += position % 80 == 79 ? '\n' : ' ';
    }
    EXPECT_EQ(wrong, 0u) << row.what << ", first " << firstWrong;
    EXPECT_LT(slowest, kRunBound) << row.what;
    std::cout << "[ SHIFT    ] " << row.what << ": slowest read "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms"
              << std::endl;
  }
}

// Reports the time for a description the size of the service's real one, as generated
// (few, very long lines) and laid out one tag a line as servers send it; the numbers
// are for comparison between runs, nothing fails on them. The parsers are used once
// before, as the programs have used them for Config.xml when they read a description.
TEST(ServiceDescription, LargeDescriptionSpeed) {
  WsdlShape shape;
  shape.operations = 167;
  shape.paddingTypes = 800;
  const std::string description = ixtest::MakeDescription(shape);
  ASSERT_GT(description.size(), 1024u * 1024u);
  std::string laidOut;
  for (const char c : description) {
    laidOut += c;
    if (c == '>') laidOut += '\n';
  }
  const auto dom = xmltest::MakeXmlFactory();
  dom->CreateDocument({})->Load("<program><ELO/></program>");
  Read(ixtest::MakeDescription());

  using std::chrono::duration_cast;
  using std::chrono::microseconds;
  const auto stream = [](const std::string& bytes) {
    const auto start = std::chrono::steady_clock::now();
    const ServiceDescription found = Read(bytes);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(found.endpoint, FromUtf8(ixtest::kEndpoint));
    EXPECT_EQ(found.typesNamespace, FromUtf8(ixtest::kTypesNs));
    return duration_cast<microseconds>(elapsed).count();
  };
  const auto us = stream(description);
  const auto laidOutUs = stream(laidOut);
  const auto domStart = std::chrono::steady_clock::now();
  dom->CreateDocument({})->Load(description);
  const auto domUs =
      duration_cast<microseconds>(std::chrono::steady_clock::now() - domStart).count();

  std::cout << "[ BENCH    ] " << description.size() << " bytes: stream " << us
            << " us, one tag a line (" << laidOut.size() << " bytes) " << laidOutUs
            << " us, DOM load " << domUs << " us\n";
  ::testing::Test::RecordProperty("description_bytes", std::to_string(description.size()));
  ::testing::Test::RecordProperty("stream_us", std::to_string(us));
  ::testing::Test::RecordProperty("stream_laid_out_us", std::to_string(laidOutUs));
  ::testing::Test::RecordProperty("dom_load_us", std::to_string(domUs));
}

}  // namespace
}  // namespace qn::ix
