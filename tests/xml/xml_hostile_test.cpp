/*
 * Feeds the parser input that it must refuse, and input just inside the limits that it must take.
 * The fixture puts a marker text into local files, WithSecrets writes the paths of those files
 * into the test inputs, and ExpectRefused loads the result. A refusal has to come as an XmlError
 * in short time, leave the document empty and give a message without the marker. If the marker
 * turns up anywhere, the parser has read a file that it was only told about.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "xml_test_support.h"

namespace qn::xmltest {
namespace {

using os::XmlError;
using os::XmlLimits;
using os::XmlNode;
using std::string_literals::operator""s;

constexpr std::string_view kMarker = "QN-SECRET-MARKER-4711";
// Wide enough for a slow machine, yet far too short for a parser that really expands nested
// entities.
constexpr auto kQuickly = std::chrono::seconds(3);

// Gives depth elements, each inside the one before: Nested(2) is <a><a></a></a>. Each level takes
// 3 + 4 = 7 characters, hence the reserve.
std::string Nested(std::size_t depth) {
  std::string out;
  out.reserve(depth * 7);
  for (std::size_t i = 0; i < depth; ++i) out += "<a>";
  for (std::size_t i = 0; i < depth; ++i) out += "</a>";
  return out;
}

// Each entity stands for ten of the one below it, so lol9 stands for 10^9 copies of a three-letter
// text, about 3 GB from less than a kilobyte of input. It has to be refused before expansion
// starts.
std::string BillionLaughs() {
  std::string out = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n  <!ENTITY lol0 \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    out += "  <!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) out += "&lol" + std::to_string(level - 1) + ";";
    out += "\">\n";
  }
  return out + "]>\n<lolz>&lol9;</lolz>\n";
}

// Correct for ASCII only, where the upper byte of each unit is zero.
std::string AsciiToUtf16Le(std::string_view text) {
  std::string out = "\xFF\xFE";
  for (const char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string Utf8(const String& text) { return Utf16ToUtf8Lenient(text); }

// The generic form has forward slashes on all platforms. A path such as /tmp/a brings the third
// slash of the URL itself; one such as C:/a needs it added.
std::string FileUrl(const std::filesystem::path& path) {
  const std::string generic = Utf8(path.generic_u16string());
  return generic.starts_with('/') ? "file://" + generic : "file:///" + generic;
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the placeholder
  // cannot cause an endless loop.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Local files with a marker that must never show up in a parsed document or a message.
class XmlHostileTest : public ::testing::Test {
 protected:
  // Runs for each test, so the files exist before an input can refer to them. The DTD defines leak
  // as the marker, so resolving that entity would expose it.
  XmlHostileTest() {
    WriteBytes(dir_.Path() / "secret.txt", kMarker);
    WriteBytes(dir_.Path() / "secret.dtd", "<!ENTITY leak \"" + std::string(kMarker) + "\">");
  }

  // Fills in @TXT@ (URL of secret.txt), @TXTPATH@ (its plain path) and @DTD@ (URL of
  // secret.dtd, which declares the entity "leak").
  std::string WithSecrets(std::string text) const {
    // The order of the replacements does not matter: @TXT@ ends in its own @ and so does not match
    // inside @TXTPATH@.
    text = Replace(std::move(text), "@TXTPATH@", Utf8((dir_.Path() / "secret.txt").u16string()));
    text = Replace(std::move(text), "@TXT@", FileUrl(dir_.Path() / "secret.txt"));
    return Replace(std::move(text), "@DTD@", FileUrl(dir_.Path() / "secret.dtd"));
  }

  // Loads, expects a refusal within kQuickly and an empty document; returns the message.
  std::string ExpectRefused(std::string_view bytes, const XmlLimits& limits = {}) {
    // Creates its own document, so the emptiness checked below is that after a failed first load.
    auto doc = factory_->CreateDocument(limits);
    std::string message;
    const auto start = std::chrono::steady_clock::now();
    try {
      doc->Load(bytes);
      // Records the failure without leaving the function, so the remaining checks still run. The
      // input is cut to 200 characters to keep the report readable.
      ADD_FAILURE() << "accepted: " << bytes.substr(0, 200);
    } catch (const XmlError& error) {
      message = Utf8(error.Message());
    }
    // Measured after the catch, so the time for building the error counts too.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kQuickly);
    EXPECT_EQ(doc->DocumentElement(), XmlNode::Null);
    EXPECT_TRUE(doc->ChildNodes(XmlNode::Null).empty());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find(kMarker), std::string::npos) << message;
    return message;
  }

  TempDir dir_;
  std::unique_ptr<os::XmlFactory> factory_ = MakeXmlFactory();
};

// bytes is a std::string and not a pointer, because some inputs contain NUL characters.
struct HostileCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const HostileCase& test, std::ostream* out) { *out << test.name; }

class XmlHostileInputTest : public XmlHostileTest,
                            public ::testing::WithParamInterface<HostileCase> {};

// Inputs without placeholders pass through WithSecrets unchanged.
TEST_P(XmlHostileInputTest, IsRefused) { ExpectRefused(WithSecrets(GetParam().bytes)); }

// The s suffix on the two NUL inputs keeps the bytes from the NUL on, which a plain literal would
// lose. In the UTF-8 cases, C3 is followed by 28, which is no continuation byte; C0 AF is a
// two-byte form of the slash, which must take one byte; and ED A0 80 encodes the surrogate U+D800.
// The reference to U+0001 is well written but names a character that XML 1.0 does not allow.
INSTANTIATE_TEST_SUITE_P(
    Inputs, XmlHostileInputTest,
    ::testing::Values(
        // Every DTD is refused, with or without declarations in it.
        HostileCase{"DoctypeAlone", "<?xml version=\"1.0\"?>\n<!DOCTYPE program>\n<program/>"},
        HostileCase{"DoctypeEmptySubset", "<!DOCTYPE program []><program/>"},
        HostileCase{"BillionLaughs", BillionLaughs()},
        HostileCase{"ExternalEntityFileUrl",
                    "<!DOCTYPE r [<!ENTITY x SYSTEM \"@TXT@\">]>\n<r>&x;</r>"},
        HostileCase{"ExternalEntityPlainPath",
                    "<!DOCTYPE r [<!ENTITY x SYSTEM \"@TXTPATH@\">]>\n<r>&x;</r>"},
        HostileCase{"ExternalEntityInAttribute",
                    "<!DOCTYPE r [<!ENTITY x SYSTEM \"@TXT@\">]>\n<r a=\"&x;\"/>"},
        HostileCase{"ParameterEntity",
                    "<!DOCTYPE r [<!ENTITY % p SYSTEM \"@DTD@\"> %p;]>\n<r>&leak;</r>"},
        HostileCase{"ExternalDtd", "<!DOCTYPE r SYSTEM \"@DTD@\">\n<r>&leak;</r>"},
        HostileCase{"PublicDtd",
                    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><html/>"},
        HostileCase{"DoctypeInUtf16",
                    AsciiToUtf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                   "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                                   "<r>&x;</r>")},
        HostileCase{"Nesting10000Deep", Nested(10000)},
        HostileCase{"Truncated", "<program>\n  <ELO>\n"},
        HostileCase{"TruncatedInsideTag", "<program><ELO a=\"1"},
        HostileCase{"TwoRoots", "<a/><b/>"}, HostileCase{"TextOutsideRoot", "<a/>text"},
        HostileCase{"Empty", ""}, HostileCase{"OnlyWhitespace", " \n\t "},
        HostileCase{"OnlyComment", "<!-- nichts -->"},
        HostileCase{"InvalidUtf8", "<a>\xC3\x28</a>"},
        HostileCase{"OverlongUtf8", "<a>\xC0\xAF</a>"},
        HostileCase{"EncodedSurrogate", "<a>\xED\xA0\x80</a>"},
        HostileCase{"NulInText", "<a>x\0y</a>"s}, HostileCase{"NulAfterRoot", "<a/>\0"s},
        HostileCase{"ReferenceToU0001", "<a>&#1;</a>"},
        HostileCase{"UndefinedEntity", "<a>&nbsp;</a>"}, HostileCase{"UndefinedPrefix", "<p:a/>"},
        HostileCase{"MismatchedTags", "<a></b>"},
        HostileCase{"DuplicateAttribute", "<a x=\"1\" x=\"2\"/>"},
        HostileCase{"UnknownEncoding",
                    "<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?><a/>"}),
    [](const auto& test) { return std::string(test.param.name); });

// This input is well-formed and has no DTD, so it loads. The include elements must stay ordinary
// elements and not be replaced by the file contents.
TEST_F(XmlHostileTest, XIncludeIsNotProcessed) {
  auto doc = factory_->CreateDocument(XmlLimits{});
  doc->Load(WithSecrets(
      "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
      "<xi:include href=\"@TXT@\" parse=\"text\"/><xi:include href=\"@TXTPATH@\" parse=\"text\"/>"
      "</r>"));
  const auto includes = ChildElements(*doc, doc->DocumentElement());
  // Processing would replace the elements, so finding both is the first sign that it did not
  // happen.
  ASSERT_EQ(includes.size(), 2u);
  EXPECT_EQ(doc->LocalName(includes[0]), u"include");
  EXPECT_EQ(doc->NamespaceUri(includes[0]), u"http://www.w3.org/2001/XInclude");
  EXPECT_EQ(Utf8(Outline(*doc, true)).find(kMarker), std::string::npos);
  // Save is checked as well, in case inclusion happened only on writing.
  EXPECT_EQ(doc->Save().find(kMarker), std::string::npos);
}

TEST_F(XmlHostileTest, RefusalAfterAGoodLoadEmptiesTheDocument) {
  auto doc = factory_->CreateDocument(XmlLimits{});
  doc->Load("<program><ELO/></program>");
  const XmlNode root = doc->DocumentElement();
  EXPECT_THROW(doc->Load(BillionLaughs()), XmlError);
  EXPECT_EQ(doc->DocumentElement(), XmlNode::Null);
  // The handle comes from the good load and must answer nothing after the failed one.
  EXPECT_EQ(doc->LocalName(root), u"");
  EXPECT_THROW(doc->Save(), XmlError);
}

TEST_F(XmlHostileTest, MessageNamesTheLineOfTheFault) {
  const std::string message = ExpectRefused("<program>\n  <ELO>\n  </IX>\n</program>\n");
  EXPECT_TRUE(message.starts_with("Die XML-Daten")) << message;
  EXPECT_NE(message.find("Zeile 3"), std::string::npos) << message;
}

TEST_F(XmlHostileTest, InputOverTheSizeLimitIsRefusedBeforeParsing) {
  // The tags add 7 bytes to a text that already fills the default limit.
  std::string huge = "<a>" + std::string(XmlLimits{}.maxBytes, 'x') + "</a>";
  ExpectRefused(huge);

  // The limit itself is allowed.
  XmlLimits small;
  small.maxBytes = 1000;
  // The tags take 3 + 4 = 7 bytes, so 993 characters of text make exactly 1000.
  std::string exact = "<a>" + std::string(1000 - 7, 'x') + "</a>";
  ASSERT_EQ(exact.size(), 1000u);
  auto doc = factory_->CreateDocument(small);
  doc->Load(exact);
  EXPECT_EQ(doc->LocalName(doc->DocumentElement()), u"a");
  // A blank after the root element is legal XML, so at 1001 bytes only the size can be the reason
  // for the refusal.
  ExpectRefused(exact + " ", small);
}

// The parameter is the nesting limit given to the document.
class XmlDepthTest : public XmlHostileTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(XmlDepthTest, NestingUpToTheLimitIsAllowed) {
  XmlLimits limits;
  limits.maxDepth = GetParam();
  auto doc = factory_->CreateDocument(limits);
  doc->Load(Nested(limits.maxDepth));
  XmlNode deepest = doc->DocumentElement();
  // The root counts as level 1, so a limit of 64 takes 63 steps down. Arriving at an element that
  // is not Null and has no children shows that the whole depth was kept.
  for (unsigned level = 1; level < limits.maxDepth; ++level) {
    deepest = ChildElement(*doc, deepest, u"a");
  }
  EXPECT_NE(deepest, XmlNode::Null);
  EXPECT_TRUE(doc->ChildNodes(deepest).empty());

  // One level more must be refused already, which fixes the limit as inclusive.
  ExpectRefused(Nested(limits.maxDepth + 1), limits);
  // Far beyond the limit the refusal must still be an ordinary XmlError and not exhaust the stack.
  ExpectRefused(Nested(10000), limits);
}

#ifdef _WIN32
// MSXML under Wine (built on libxml2) stops at about 256 levels whatever the limit;
// MSXML 6 on Windows follows MaxElementDepth.
INSTANTIATE_TEST_SUITE_P(Limits, XmlDepthTest, ::testing::Values(64u, 256u));
#else
INSTANTIATE_TEST_SUITE_P(Limits, XmlDepthTest, ::testing::Values(64u, 256u, 1000u));
#endif

}  // namespace
}  // namespace qn::xmltest
