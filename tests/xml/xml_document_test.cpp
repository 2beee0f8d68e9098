/*
 * Drives the XML document interface from bytes to nodes and back: a document is loaded, its nodes
 * are found by name, some are changed, and the output of Save is parsed again to see what arrived.
 * Nodes are plain handles that only mean something to the document that gave them, and the next
 * Load makes them stale. Questions about a null or stale handle get empty answers, while edits
 * through one throw XmlError. A refused edit must leave the content as it was, which the tests
 * check by comparing outlines or values before and after.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "xml_test_support.h"

namespace qn::xmltest {
namespace {

using os::XmlError;
using os::XmlNode;
using os::XmlNodeKind;

// The exact blanks and line breaks matter, since tests compare whitespace nodes and search the
// saved bytes for indented runs. Extra carries two attributes with the local name level, one in a
// namespace and one in none, and its text uses a named, a decimal and a hexadecimal reference. The
// WSDL section holds & and < unescaped, which only CDATA allows.
constexpr std::string_view kConfig =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- Verbindung zum Indexserver -->\n"
    "<?qn-setup version=\"2\"?>\n"
    "<program xmlns:x=\"urn:example:extra\" build=\"17\">\n"
    "  <ELO>\n"
    "    <IX>\n"
    "      <User>anna</User>\n"
    "      <Password>1A-2B</Password>\n"
    "      <WSDL><![CDATA[http://ix.example/ix?a=1&b=<2>]]></WSDL>\n"
    "    </IX>\n"
    "  </ELO>\n"
    "  <x:Extra x:level=\"3\" level=\"a &amp; &lt;b&gt; &#228;\">Text &amp; mehr &#228; "
    "&#x1F600;</x:Extra>\n"
    "  <!-- Ende -->\n"
    "</program>\n";

// Google Test builds a new fixture object for each test, so no factory or document is carried over
// from one test to another.
class XmlDocumentTest : public ::testing::Test {
 protected:
  // Uses the default limits. A refused input leaves Load as an XmlError and so fails the calling
  // test, unless the test expects it; the caller owns the returned document.
  std::unique_ptr<os::XmlDocument> Parse(std::string_view bytes) {
    auto document = factory_->CreateDocument(os::XmlLimits{});
    document->Load(bytes);
    return document;
  }

  // Walks down one child element per name, starting below the root element, so the root's own name
  // must not be in the list. For kConfig {ELO, IX, User} gives the User element, and an empty list
  // gives the root itself.
  XmlNode Path(const os::XmlDocument& document, std::initializer_list<StringView> names) {
    XmlNode node = document.DocumentElement();
    for (const auto name : names) node = ChildElement(document, node, name);
    return node;
  }

  // As a member it outlives the documents, which are locals of the test bodies.
  std::unique_ptr<os::XmlFactory> factory_ = MakeXmlFactory();
};

// Goes through kConfig from the top level down and pins which pieces become nodes, of which kind
// and with which value.
TEST_F(XmlDocumentTest, NavigatesElementsTextsAndTopLevelNodes) {
  const auto doc = Parse(kConfig);

  // The declaration is not a node; whitespace outside the root element is not kept.
  const auto top = doc->ChildNodes(XmlNode::Null);
  // ASSERT instead of EXPECT, because the next lines index top[0] to top[2] and would read past
  // the end of a shorter list.
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(doc->Kind(top[0]), XmlNodeKind::Comment);
  // The blanks next to the comment marks belong to the value.
  EXPECT_EQ(doc->Value(top[0]), u" Verbindung zum Indexserver ");
  EXPECT_EQ(doc->Kind(top[1]), XmlNodeKind::ProcessingInstruction);
  EXPECT_EQ(doc->LocalName(top[1]), u"qn-setup");
  // The value of a processing instruction begins after the blank that follows its target. What
  // looks like an attribute is plain text here.
  EXPECT_EQ(doc->Value(top[1]), u"version=\"2\"");
  EXPECT_EQ(top[2], doc->DocumentElement());

  const XmlNode root = doc->DocumentElement();
  EXPECT_EQ(doc->Kind(root), XmlNodeKind::Element);
  EXPECT_EQ(doc->LocalName(root), u"program");
  EXPECT_EQ(doc->Attribute(root, u"", u"build"), u"17");
  // A missing attribute is nullopt, so callers can tell it from one that is present but empty.
  EXPECT_EQ(doc->Attribute(root, u"", u"missing"), std::nullopt);

  // Whitespace between elements is kept as text nodes.
  const auto rootChildren = doc->ChildNodes(root);
  ASSERT_FALSE(rootChildren.empty());
  EXPECT_EQ(doc->Kind(rootChildren.front()), XmlNodeKind::Text);
  EXPECT_EQ(doc->Value(rootChildren.front()), u"\n  ");
  // The line break before the closing program tag is the last child, which makes the comment the
  // second to last.
  EXPECT_EQ(doc->Kind(rootChildren[rootChildren.size() - 2]), XmlNodeKind::Comment);
  EXPECT_EQ(doc->Value(rootChildren[rootChildren.size() - 2]), u" Ende ");

  const XmlNode user = Path(*doc, {u"ELO", u"IX", u"User"});
  ASSERT_EQ(doc->ChildNodes(user).size(), 1u);
  EXPECT_EQ(doc->Kind(doc->ChildNodes(user)[0]), XmlNodeKind::Text);
  EXPECT_EQ(ElementText(*doc, user), u"anna");
  EXPECT_EQ(ElementText(*doc, Path(*doc, {u"ELO", u"IX", u"Password"})), u"1A-2B");

  const XmlNode wsdl = Path(*doc, {u"ELO", u"IX", u"WSDL"});
  ASSERT_EQ(doc->ChildNodes(wsdl).size(), 1u);
  // CDATA keeps a kind of its own instead of turning into text, which lets Save write it as CDATA
  // again.
  EXPECT_EQ(doc->Kind(doc->ChildNodes(wsdl)[0]), XmlNodeKind::CData);
  EXPECT_EQ(ElementText(*doc, wsdl), u"http://ix.example/ix?a=1&b=<2>");

  // Names compare exactly: there is no "user" or "elo".
  EXPECT_EQ(Path(*doc, {u"elo"}), XmlNode::Null);
}

TEST_F(XmlDocumentTest, DecodesReferencesInTextAndAttributes) {
  const auto doc = Parse(kConfig);
  // The element is written x:Extra, but the lookup goes by local name, so the prefix is left out.
  const XmlNode extra = Path(*doc, {u"Extra"});
  // U+1F600 lies beyond the 16-bit range and must arrive as the two units D83D DE00, not cut down
  // to one.
  EXPECT_EQ(ElementText(*doc, extra), u"Text & mehr \u00E4 \U0001F600");
  // Both attributes are called level; the namespace argument alone decides which one answers, and
  // an empty one means no namespace.
  EXPECT_EQ(doc->Attribute(extra, u"", u"level"), u"a & <b> \u00E4");
  EXPECT_EQ(doc->Attribute(extra, u"urn:example:extra", u"level"), u"3");
}

// Covers the namespace rules that are easy to get wrong: the default namespace reaches elements
// but not attributes, and an empty xmlns switches it off again.
TEST_F(XmlDocumentTest, SeparatesNamesFromNamespaces) {
  const auto doc = Parse(
      "<r xmlns=\"urn:default\" xmlns:p=\"urn:p\">"
      "<a p:attr=\"1\" attr=\"2\" xml:lang=\"de\"/>"
      "<p:b attr=\"3\"/>"
      "<c xmlns=\"\"><d/></c>"
      "</r>");
  const XmlNode root = doc->DocumentElement();
  EXPECT_EQ(doc->LocalName(root), u"r");
  EXPECT_EQ(doc->NamespaceUri(root), u"urn:default");

  const auto children = ChildElements(*doc, root);
  // Guards the indexing below: the three are a, p:b and c in document order.
  ASSERT_EQ(children.size(), 3u);
  const XmlNode a = children[0];
  EXPECT_EQ(doc->NamespaceUri(a), u"urn:default");
  EXPECT_EQ(doc->Attribute(a, u"urn:p", u"attr"), u"1");
  EXPECT_EQ(doc->Attribute(a, u"", u"attr"), u"2");
  // An attribute without prefix is in no namespace, whatever the default namespace.
  EXPECT_EQ(doc->Attribute(a, u"urn:default", u"attr"), std::nullopt);
  // The prefix xml is bound to this URI by the namespace standard, so it works without a
  // declaration in the input.
  EXPECT_EQ(doc->Attribute(a, u"http://www.w3.org/XML/1998/namespace", u"lang"), u"de");

  const XmlNode b = children[1];
  EXPECT_EQ(doc->LocalName(b), u"b");
  EXPECT_EQ(doc->NamespaceUri(b), u"urn:p");
  // The prefix on p:b applies to the element name only; its attribute attr still has no namespace.
  EXPECT_EQ(doc->Attribute(b, u"", u"attr"), u"3");
  EXPECT_EQ(doc->Attribute(b, u"urn:p", u"attr"), std::nullopt);

  const XmlNode c = children[2];
  EXPECT_EQ(doc->NamespaceUri(c), u"");
  // d declares nothing itself and takes over the switched-off default from c.
  EXPECT_EQ(doc->NamespaceUri(ChildElement(*doc, c, u"d")), u"");
}

// Takes one document through four states: never loaded, loaded, loaded again, and failed to load.
TEST_F(XmlDocumentTest, NullAndForeignNodesAnswerNothing) {
  auto doc = factory_->CreateDocument(os::XmlLimits{});
  EXPECT_EQ(doc->DocumentElement(), XmlNode::Null);
  EXPECT_TRUE(doc->ChildNodes(XmlNode::Null).empty());
  // Without a root element there is nothing well-formed to write, so Save throws instead of
  // returning an empty string.
  EXPECT_THROW(doc->Save(), XmlError);

  doc->Load(kConfig);
  const XmlNode oldRoot = doc->DocumentElement();
  const XmlNode oldUser = Path(*doc, {u"ELO", u"IX", u"User"});
  const XmlNode oldText = doc->ChildNodes(oldUser).front();

  // The second value is a number cast to a handle, standing for one that does not come from this
  // document. It must be answered like Null and not be followed.
  for (const XmlNode node : {XmlNode::Null, static_cast<XmlNode>(0x7FFFFFF0u)}) {
    EXPECT_EQ(doc->Kind(node), XmlNodeKind::None);
    EXPECT_EQ(doc->LocalName(node), u"");
    EXPECT_EQ(doc->Value(node), u"");
    EXPECT_EQ(doc->Attribute(node, u"", u"build"), std::nullopt);
  }
  EXPECT_TRUE(doc->ChildNodes(oldText).empty());
  // A Null parent means the top level, where a second root element would break the document.
  EXPECT_THROW(doc->AppendElement(XmlNode::Null, u"second"), XmlError);
  EXPECT_THROW(doc->AppendText(oldText, u"x"), XmlError);
  // SetValue is for nodes that hold a value themselves. An element's text sits in a child node, so
  // the element is refused.
  EXPECT_THROW(doc->SetValue(oldUser, u"x"), XmlError);

  // Nodes of an earlier content are not part of the document any more, even when
  // the same text is loaded again.
  doc->Load(kConfig);
  // Reading through a stale handle gives empty answers; appending through it throws, so that an
  // edit cannot get lost or land in the new content.
  for (const XmlNode stale : {oldRoot, oldUser, oldText}) {
    EXPECT_EQ(doc->Kind(stale), XmlNodeKind::None);
    EXPECT_EQ(doc->LocalName(stale), u"");
    EXPECT_EQ(doc->Value(stale), u"");
    EXPECT_TRUE(doc->ChildNodes(stale).empty());
    EXPECT_THROW(doc->AppendText(stale, u"x"), XmlError);
  }
  // Only the text handle proves anything here: the other two are elements, which SetValue refuses
  // even when they are current.
  EXPECT_THROW(doc->SetValue(oldText, u"x"), XmlError);
  EXPECT_EQ(ElementText(*doc, Path(*doc, {u"ELO", u"IX", u"User"})), u"anna");

  // A failed load leaves the document empty.
  EXPECT_THROW(doc->Load("<program>"), XmlError);
  EXPECT_EQ(doc->DocumentElement(), XmlNode::Null);
  EXPECT_TRUE(doc->ChildNodes(XmlNode::Null).empty());
  EXPECT_THROW(doc->Save(), XmlError);
}

// Saves without any edit and checks the result twice: as bytes for the layout, and parsed again
// for the content.
TEST_F(XmlDocumentTest, UntouchedDocumentSavesWithItsContentAndLayout) {
  const auto doc = Parse(kConfig);
  const std::string saved = doc->Save();

  EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << saved;
  // The searched run spans several line breaks with their indentation, so a writer that re-indents
  // or joins lines fails here.
  EXPECT_NE(saved.find("\n    <IX>\n      <User>anna</User>\n      <Password>"), std::string::npos)
      << saved;
  EXPECT_NE(saved.find("<![CDATA[http://ix.example/ix?a=1&b=<2>]]>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<!-- Verbindung zum Indexserver -->"), std::string::npos) << saved;

  const auto again = Parse(saved);
  // Outlines are compared and not whole files, since the same content may be written in more than
  // one way, for example with other escapes.
  EXPECT_EQ(Outline(*again, true), Outline(*doc, true));
  const XmlNode extra = Path(*again, {u"Extra"});
  EXPECT_EQ(again->Attribute(again->DocumentElement(), u"", u"build"), u"17");
  EXPECT_EQ(again->Attribute(extra, u"urn:example:extra", u"level"), u"3");
  EXPECT_EQ(again->Attribute(extra, u"", u"level"), u"a & <b> \u00E4");
}

TEST_F(XmlDocumentTest, DocumentWithoutDeclarationSavesWithoutOne) {
  const auto doc = Parse("<program>\n  <ELO/>\n</program>\n");
  const std::string saved = doc->Save();
  // Expecting the root tag at the very first byte also rules out a byte order mark in front of it.
  EXPECT_TRUE(saved.starts_with("<program>")) << saved;
  EXPECT_EQ(Outline(*Parse(saved), true), Outline(*doc, true));
}

// Changes a text and a CDATA section, appends elements with text, and follows all of it through
// Save and a second parse.
TEST_F(XmlDocumentTest, EditsReachTheSavedDocument) {
  const auto doc = Parse(kConfig);
  const XmlNode ix = Path(*doc, {u"ELO", u"IX"});
  doc->SetValue(doc->ChildNodes(Path(*doc, {u"ELO", u"IX", u"User"})).front(), u"bernd");
  // The new value has &, < and quotes, which must go into the CDATA section unescaped: an escape
  // written there would be read back literally.
  doc->SetValue(doc->ChildNodes(Path(*doc, {u"ELO", u"IX", u"WSDL"})).front(),
                u"http://neu.example/ix?x=<1>&y=\"2\"");
  const XmlNode port = doc->AppendElement(ix, u"Port");
  const XmlNode portText = doc->AppendText(port, u"");
  // Mixes characters that need escaping in text with ones that do not, plus a tab, a letter
  // outside ASCII and one that takes a surrogate pair.
  doc->SetValue(portText, u"a < b & c > d \"q\" 'x' \u00FC\U0001F600\t");
  const XmlNode note = doc->AppendElement(ix, u"Notiz");
  doc->AppendText(note, u"eins ");
  doc->AppendText(note, u"zwei");
  EXPECT_EQ(doc->Kind(port), XmlNodeKind::Element);
  // In memory the two appended texts stay separate nodes. The saved form has no border between
  // them, so after the reload only the joined text is checked.
  EXPECT_EQ(doc->ChildNodes(note).size(), 2u);

  const std::string saved = doc->Save();
  const auto again = Parse(saved);
  EXPECT_EQ(ElementText(*again, Path(*again, {u"ELO", u"IX", u"User"})), u"bernd");
  const XmlNode wsdl = Path(*again, {u"ELO", u"IX", u"WSDL"});
  ASSERT_EQ(again->ChildNodes(wsdl).size(), 1u);
  EXPECT_EQ(again->Kind(again->ChildNodes(wsdl).front()), XmlNodeKind::CData);
  EXPECT_EQ(ElementText(*again, wsdl), u"http://neu.example/ix?x=<1>&y=\"2\"");
  EXPECT_EQ(ElementText(*again, Path(*again, {u"ELO", u"IX", u"Port"})),
            u"a < b & c > d \"q\" 'x' \u00FC\U0001F600\t");
  EXPECT_EQ(ElementText(*again, Path(*again, {u"ELO", u"IX", u"Notiz"})), u"eins zwei");

  // New elements come last, in the order they were appended; the rest is as it was.
  std::vector<String> names;
  for (const auto child : ChildElements(*again, Path(*again, {u"ELO", u"IX"}))) {
    names.push_back(again->LocalName(child));
  }
  // Comparing the whole list catches a lost or doubled element as well as a wrong order.
  EXPECT_EQ(names, (std::vector<String>{u"User", u"Password", u"WSDL", u"Port", u"Notiz"}));
  EXPECT_NE(saved.find("<!-- Ende -->"), std::string::npos);
  EXPECT_NE(saved.find("\n    <IX>\n      <User>bernd</User>\n      <Password>"), std::string::npos)
      << saved;
  EXPECT_EQ(again->Attribute(Path(*again, {u"Extra"}), u"urn:example:extra", u"level"), u"3");
}

// SetValue needs a text node, and an element without content has none. Appending an empty text
// first supplies it, both for an open and close tag pair and for a self-closing tag.
TEST_F(XmlDocumentTest, EmptyElementGetsAValueThroughAnEmptyText) {
  const auto doc = Parse("<program><ELO><IX><User></User><WSDL/></IX></ELO></program>");
  for (const auto name : {u"User", u"WSDL"}) {
    const XmlNode element = Path(*doc, {u"ELO", u"IX", name});
    ASSERT_TRUE(doc->ChildNodes(element).empty());
    const XmlNode text = doc->AppendText(element, u"");
    EXPECT_EQ(doc->Kind(text), XmlNodeKind::Text);
    EXPECT_EQ(doc->Value(text), u"");
    // The String around the literal is needed, since name is a plain pointer and two pointers
    // cannot be added.
    doc->SetValue(text, String(u"wert-") + name);
  }
  const auto again = Parse(doc->Save());
  EXPECT_EQ(ElementText(*again, Path(*again, {u"ELO", u"IX", u"User"})), u"wert-User");
  EXPECT_EQ(ElementText(*again, Path(*again, {u"ELO", u"IX", u"WSDL"})), u"wert-WSDL");
}

// An appended element is in no namespace even below a parent that has one. To keep that in the
// file, Save has to switch the default namespace off at this element; otherwise the reload would
// put it into urn:default.
TEST_F(XmlDocumentTest, AppendedElementStaysOutsideTheDefaultNamespace) {
  const auto doc = Parse("<r xmlns=\"urn:default\"><inner/></r>");
  const XmlNode inner = ChildElement(*doc, doc->DocumentElement(), u"inner");
  const XmlNode added = doc->AppendElement(inner, u"added");
  doc->AppendText(doc->AppendElement(added, u"child"), u"x");
  EXPECT_EQ(doc->NamespaceUri(added), u"");

  const auto again = Parse(doc->Save());
  const XmlNode reread =
      ChildElement(*again, ChildElement(*again, again->DocumentElement(), u"inner"), u"added");
  // Makes sure the element was found before its namespace is expected to be empty.
  ASSERT_NE(reread, XmlNode::Null);
  EXPECT_EQ(again->NamespaceUri(reread), u"");
  EXPECT_EQ(again->NamespaceUri(ChildElement(*again, reread, u"child")), u"");
  EXPECT_EQ(again->NamespaceUri(again->DocumentElement()), u"urn:default");
}

// One text that must be refused; name becomes part of the test name and so may hold only letters
// and digits.
struct BadText {
  const char* name;
  String text;
};

// Google Test finds this by argument type and prints the name instead of the text, which is often
// not printable.
void PrintTo(const BadText& test, std::ostream* out) { *out << test.name; }

// WithParamInterface adds GetParam to the existing fixture, so Parse and Path stay available.
class XmlBadTextTest : public XmlDocumentTest, public ::testing::WithParamInterface<BadText> {};

// Texts that no XML document can hold are refused instead of being written as a
// file that cannot be read again; the document stays as it was.
TEST_P(XmlBadTextTest, IsRefusedAndLeavesTheDocumentUnchanged) {
  const auto doc = Parse(kConfig);
  // Taken before the first attempt, as the state that each refused edit has to leave behind.
  const String before = Outline(*doc, true);
  const XmlNode user = Path(*doc, {u"ELO", u"IX", u"User"});
  const XmlNode userText = doc->ChildNodes(user).front();
  const XmlNode cdata = doc->ChildNodes(Path(*doc, {u"ELO", u"IX", u"WSDL"})).front();
  const String text = GetParam().text;

  EXPECT_THROW(doc->AppendText(user, text), XmlError);
  EXPECT_THROW(doc->SetValue(userText, text), XmlError);
  EXPECT_THROW(doc->SetValue(cdata, text), XmlError);
  // The leading a makes a valid start of a name, so the refusal must come from the text behind it.
  EXPECT_THROW(doc->AppendElement(user, u"a" + text), XmlError);

  EXPECT_EQ(Outline(*doc, true), before);
  // Saving and parsing again shows that the refused edits left nothing behind that appears only in
  // the output.
  EXPECT_EQ(Outline(*Parse(doc->Save()), true), before);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, XmlBadTextTest,
    ::testing::Values(BadText{"Nul", String(1, u'\0')}, BadText{"ControlU0001", u"a\u0001b"},
                      BadText{"EscapeU001B", u"\u001B[0m"}, BadText{"NonCharacterFFFE", u"a\uFFFE"},
                      BadText{"NonCharacterFFFF", u"\uFFFF"},
                      BadText{"LoneHighSurrogate", String(u"a") + char16_t(0xD800) + u"b"},
                      BadText{"LoneLowSurrogate", String(1, char16_t(0xDC00))},
                      BadText{"SwappedSurrogates", String{char16_t(0xDE00), char16_t(0xD83D)}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(XmlDocumentTest, RefusesInvalidElementNamesAndCDataEnd) {
  const auto doc = Parse(kConfig);
  const XmlNode ix = Path(*doc, {u"ELO", u"IX"});
  // In turn: empty, a digit first, a blank inside, markup characters, a reference character, and a
  // hyphen first, which is allowed later in a name but not at its start.
  for (const StringView name : {u"", u"1abc", u"a b", u"<x>", u"a&b", u"-x"}) {
    EXPECT_THROW(doc->AppendElement(ix, name), XmlError) << Utf16ToUtf8Lenient(name);
  }
  // A CDATA section cannot contain its own end; splitting it would change the node.
  const XmlNode cdata = doc->ChildNodes(Path(*doc, {u"ELO", u"IX", u"WSDL"})).front();
  EXPECT_THROW(doc->SetValue(cdata, u"a]]>b"), XmlError);
  // The refused value must not have replaced the old one, not even in part.
  EXPECT_EQ(doc->Value(cdata), u"http://ix.example/ix?a=1&b=<2>");
  // In a text it is harmless.
  const XmlNode userText = doc->ChildNodes(Path(*doc, {u"ELO", u"IX", u"User"})).front();
  // XML forbids a bare ]]> in text too, but there the > can be escaped, so the value survives the
  // round trip.
  doc->SetValue(userText, u"a]]>b");
  const auto again = Parse(doc->Save());
  EXPECT_EQ(ElementText(*again, Path(*again, {u"ELO", u"IX", u"User"})), u"a]]>b");
}

}  // namespace
}  // namespace qn::xmltest
