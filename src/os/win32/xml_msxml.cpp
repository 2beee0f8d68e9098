#include "os/win32/xml_msxml.h"

#include <msxml2.h>
#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/win32/msxml_sax.h"
#include "os/win32/unique_com.h"
#include "os/win32/wide.h"
#include "os/win32/xml_input.h"

namespace qn::os::win32 {

const CLSID kClsidDomDocument60 = {
    0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};

namespace {

// mingw-w64 has no __uuidof for the MSXML interfaces and lacks several of these IDs in
// its libuuid; the values are those of the MSXML type library.
const IID kIidXmlDomDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID kIidXmlDomElement = {
    0x2933bf86, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

unique_bstr MakeBstr(StringView text) {
  unique_bstr result = ToBstr(text);
  if (!result) throw OutOfMemory();
  return result;
}

bool IsNameStart(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A name without prefix (NCName); the text itself has passed CheckXmlText.
bool IsNcName(StringView name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
    }
    if (!(i == 0 ? IsNameStart(c) : IsNameChar(c))) return false;
  }
  return true;
}

// The value of a pseudo-attribute (version, encoding, standalone) of an XML declaration.
std::optional<String> PseudoAttribute(StringView data, StringView name) {
  std::size_t at = 0;
  const auto skipSpace = [&] {
    while (at < data.size() &&
           (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n')) {
      ++at;
    }
  };
  for (;;) {
    skipSpace();
    const std::size_t nameStart = at;
    while (at < data.size() && data[at] != '=' && data[at] != ' ' && data[at] != '\t' &&
           data[at] != '\r' && data[at] != '\n') {
      ++at;
    }
    const StringView found = data.substr(nameStart, at - nameStart);
    skipSpace();
    if (at >= data.size() || data[at] != '=') return std::nullopt;
    ++at;
    skipSpace();
    if (at >= data.size() || (data[at] != '"' && data[at] != '\'')) return std::nullopt;
    const char16_t quote = data[at++];
    const std::size_t end = data.find(quote, at);
    if (end == StringView::npos) return std::nullopt;
    if (found == name) return String(data.substr(at, end - at));
    at = end + 1;
  }
}

constexpr UINT kUtf16CodePage = 1200;

// The encodings a document can be written in: what MSXML under Wine reads, and the
// usual names on Windows. Names compare without regard to ASCII case, as in MSXML.
std::optional<UINT> CodePageOf(StringView encoding) {
  struct Known {
    StringView name;
    UINT codePage;
  };
  static constexpr Known kKnown[] = {
      {u"UTF-8", CP_UTF8},     {u"UTF-16", kUtf16CodePage}, {u"UCS-2", kUtf16CodePage},
      {u"US-ASCII", 20127},    {u"ASCII", 20127},           {u"ISO-8859-1", 28591},
      {u"Latin1", 28591},      {u"ISO-8859-2", 28592},      {u"ISO-8859-3", 28593},
      {u"ISO-8859-4", 28594},  {u"ISO-8859-5", 28595},      {u"ISO-8859-6", 28596},
      {u"ISO-8859-7", 28597},  {u"ISO-8859-8", 28598},      {u"ISO-8859-9", 28599},
      {u"ISO-8859-13", 28603}, {u"ISO-8859-15", 28605},     {u"windows-1250", 1250},
      {u"windows-1251", 1251}, {u"windows-1252", 1252},     {u"windows-1253", 1253},
      {u"windows-1254", 1254}, {u"windows-1255", 1255},     {u"windows-1256", 1256},
      {u"windows-1257", 1257}, {u"windows-1258", 1258},
  };
  for (const Known& known : kKnown) {
    if (SameTextAscii(known.name, encoding)) return known.codePage;
  }
  return std::nullopt;
}

// One code point (one or two UTF-16 units) in the code page; nothing when it has no
// form there.
std::optional<std::string> EncodeCodePoint(UINT codePage, StringView units) {
  if (codePage == CP_UTF8) return Utf16ToUtf8(units);
  const std::wstring wide = ToWide(units);
  char buffer[8];
  BOOL usedDefault = FALSE;
  const int length = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                                           static_cast<int>(wide.size()), buffer, sizeof buffer,
                                           nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Whether a name, comment or CDATA text (which cannot hold character references) can be
// written in the code page; nullopt means any encoding, as when it is unknown.
bool Encodable(std::optional<UINT> codePage, StringView text) {
  if (!codePage || *codePage == CP_UTF8 || *codePage == kUtf16CodePage) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 0x80) continue;
    const std::size_t length = text[i] >= 0xD800 && text[i] <= 0xDBFF ? 2 : 1;
    if (!EncodeCodePoint(*codePage, text.substr(i, length))) return false;
    i += length - 1;
  }
  return true;
}

// Writes serialised XML (UTF-16, well-formed, no DOCTYPE) in a code page of the ASCII
// family. A character the code page lacks becomes a character reference in text and
// attribute values; in names, comments, CDATA and processing instructions it cannot,
// and the document cannot be written in that encoding.
std::string EncodeDocument(StringView xml, UINT codePage, StringView encodingName) {
  enum class Context { Text, Tag, Quoted, Comment, CData, Pi };
  Context context = Context::Text;
  char16_t quote = 0;
  std::string out;
  out.reserve(xml.size());
  const auto at = [&](std::size_t i, StringView what) {
    return xml.substr(i, what.size()) == what;
  };
  for (std::size_t i = 0; i < xml.size(); ++i) {
    const char16_t c = xml[i];
    switch (context) {
      case Context::Text:
        if (at(i, u"<!--")) {
          context = Context::Comment;
        } else if (at(i, u"<![CDATA[")) {
          context = Context::CData;
        } else if (at(i, u"<?")) {
          context = Context::Pi;
        } else if (c == u'<') {
          context = Context::Tag;
        }
        break;
      case Context::Tag:
        if (c == u'"' || c == u'\'') {
          context = Context::Quoted;
          quote = c;
        } else if (c == u'>') {
          context = Context::Text;
        }
        break;
      case Context::Quoted:
        if (c == quote) context = Context::Tag;
        break;
      case Context::Comment:
        if (at(i, u"-->")) {
          out += "-->";
          i += 2;
          context = Context::Text;
          continue;
        }
        break;
      case Context::CData:
        if (at(i, u"]]>")) {
          out += "]]>";
          i += 2;
          context = Context::Text;
          continue;
        }
        break;
      case Context::Pi:
        if (at(i, u"?>")) {
          out += "?>";
          ++i;
          context = Context::Text;
          continue;
        }
        break;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < xml.size();
    const StringView units = xml.substr(i, pair ? 2 : 1);
    if (pair) ++i;
    if (auto encoded = EncodeCodePoint(codePage, units)) {
      out += *encoded;
      continue;
    }
    const char32_t codePoint =
        pair ? 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) + (units[1] - 0xDC00)
             : c;
    if (context != Context::Text && context != Context::Quoted) {
      throw XmlError(u"Das Zeichen " + CodePointName(codePoint) +
                     u" lässt sich in der Codierung \"" + String(encodingName) +
                     u"\" nur in Text und Attributwerten schreiben.");
    }
    out += "&#" + std::to_string(static_cast<unsigned long>(codePoint)) + ";";
  }
  return out;
}

std::string Utf16LeWithBom(StringView xml) {
  std::string out = "\xFF\xFE";
  out.reserve(2 + xml.size() * 2);
  for (const char16_t c : xml) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

unique_variant BoolVariant(bool value) {
  unique_variant result;
  VARIANT* v = result.put();
  V_VT(v) = VT_BOOL;
  V_BOOL(v) = value ? VARIANT_TRUE : VARIANT_FALSE;
  return result;
}

unique_variant IntVariant(long value) {
  unique_variant result;
  VARIANT* v = result.put();
  V_VT(v) = VT_I4;
  V_I4(v) = value;
  return result;
}

unique_variant StringVariant(StringView text) {
  unique_variant result;
  unique_bstr value = MakeBstr(text);
  VARIANT* v = result.put();
  V_VT(v) = VT_BSTR;
  V_BSTR(v) = value.release();
  return result;
}

std::string StreamBytes(IStream& stream) {
  STATSTG status{};
  Check(stream.Stat(&status, STATFLAG_NONAME), u"Das XML-Dokument konnte nicht geschrieben werden");
  if (status.cbSize.QuadPart > std::numeric_limits<ULONG>::max()) throw OutOfMemory();
  std::string bytes(static_cast<std::size_t>(status.cbSize.QuadPart), '\0');
  LARGE_INTEGER start{};
  Check(stream.Seek(start, STREAM_SEEK_SET, nullptr),
        u"Das XML-Dokument konnte nicht geschrieben werden");
  ULONG read = 0;
  if (!bytes.empty()) {
    Check(stream.Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read),
          u"Das XML-Dokument konnte nicht geschrieben werden");
  }
  bytes.resize(read);
  return bytes;
}

String NodeName(IXMLDOMNode& node) {
  unique_bstr name;
  if (FAILED(node.get_nodeName(name.put()))) return {};
  return FromBstr(name.get());
}

bool IsDeclaration(IXMLDOMNode& node, DOMNodeType type) {
  return type == NODE_PROCESSING_INSTRUCTION && NodeName(node) == u"xml";
}

String NodeValue(IXMLDOMNode& node) {
  unique_variant value;
  if (FAILED(node.get_nodeValue(value.put())) || V_VT(&value.get()) != VT_BSTR) return {};
  return FromBstr(V_BSTR(&value.get()));
}

com_ptr<IXMLDOMNode> FirstChild(IXMLDOMNode& node) {
  com_ptr<IXMLDOMNode> child;
  if (node.get_firstChild(child.put()) != S_OK) child.reset();
  return child;
}

com_ptr<IXMLDOMNode> NextSibling(IXMLDOMNode& node) {
  com_ptr<IXMLDOMNode> next;
  if (node.get_nextSibling(next.put()) != S_OK) next.reset();
  return next;
}

com_ptr<IXMLDOMNode> ParentNode(IXMLDOMNode& node) {
  com_ptr<IXMLDOMNode> parent;
  if (node.get_parentNode(parent.put()) != S_OK) parent.reset();
  return parent;
}

DOMNodeType TypeOf(IXMLDOMNode& node) {
  DOMNodeType type = NODE_INVALID;
  if (FAILED(node.get_nodeType(&type))) return NODE_INVALID;
  return type;
}

// The default namespace in scope at an element: the namespace of the nearest element
// without prefix, unless a prefixed one in between declares xmlns itself.
String DefaultNamespaceAt(IXMLDOMNode& element) {
  com_ptr<IXMLDOMNode> holder;
  for (IXMLDOMNode* at = &element; at != nullptr && TypeOf(*at) == NODE_ELEMENT;) {
    unique_bstr prefix;
    if (SUCCEEDED(at->get_prefix(prefix.put())) && ::SysStringLen(prefix.get()) == 0) {
      unique_bstr uri;
      if (FAILED(at->get_namespaceURI(uri.put()))) return {};
      return FromBstr(uri.get());
    }
    com_ptr<IXMLDOMNamedNodeMap> attributes;
    if (SUCCEEDED(at->get_attributes(attributes.put())) && attributes) {
      const unique_bstr xmlns = MakeBstr(u"xmlns");
      com_ptr<IXMLDOMNode> declaration;
      if (attributes->getNamedItem(xmlns.get(), declaration.put()) == S_OK && declaration) {
        return NodeValue(*declaration.get());
      }
    }
    holder = ParentNode(*at);
    at = holder.get();
  }
  return {};
}

// Parses with MSXML's SAX reader, which reports every error it meets, with a place
// where one is wanted. Nothing is resolved or kept; nullopt for no error, and when
// there is no SAX reader to ask.
std::optional<SaxError> FindSaxError(std::string_view bytes, bool wantPlace) {
  SaxHandler finder;
  const auto result = ParseWithSax(bytes, finder, wantPlace);
  if (!result) return std::nullopt;
  if (FAILED(*result) && !finder.Error()) return SaxError{};
  return finder.Error();
}

// Whether this MSXML takes a prefix that nobody declared. Wine's does, and drops the
// prefix: its documents are then checked by the SAX reader first, which refuses them.
bool AcceptsUndeclaredPrefixes() {
  static const bool accepts = [] {
    com_ptr<IXMLDOMDocument2> dom;
    if (FAILED(::CoCreateInstance(kClsidDomDocument60, nullptr, CLSCTX_INPROC_SERVER,
                                  kIidXmlDomDocument2, dom.put_void()))) {
      return false;
    }
    const unique_variant input = StreamVariant("<p:a/>");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    return SUCCEEDED(dom->load(input.get(), &loaded)) && loaded == VARIANT_TRUE;
  }();
  return accepts;
}

class MsXmlDocument final : public XmlDocument {
 public:
  explicit MsXmlDocument(const XmlLimits& limits) : limits_(limits) {}

  void Load(std::string_view bytes) override {
    Clear();
    CheckXmlInput(bytes, limits_);

    // A new MSXML document for every load: a failed load leaves nothing behind, and no
    // setting of an earlier load carries over.
    com_ptr<IXMLDOMDocument2> dom;
    const HRESULT created = ::CoCreateInstance(kClsidDomDocument60, nullptr, CLSCTX_INPROC_SERVER,
                                               kIidXmlDomDocument2, dom.put_void());
    if (FAILED(created)) throw ComFailure(u"MSXML 6 ist nicht verfügbar", created);
    Configure(*dom.get(), bytes.size());
    // Wine's DOM lets namespace errors pass (and drops the prefix); its SAX reader
    // reports them. The second pass, only after a refusal, finds the place.
    if (AcceptsUndeclaredPrefixes() && FindSaxError(bytes, false)) {
      const SaxError error = FindSaxError(bytes, true).value_or(SaxError{});
      throw XmlError(XmlReadFailure(error.line, error.column,
                                    error.reason.empty() ? kNotWellFormed : error.reason));
    }

    const unique_variant source = StreamVariant(bytes);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const HRESULT result = dom->load(source.get(), &loaded);
    if (result == E_OUTOFMEMORY) throw OutOfMemory();
    if (FAILED(result) || loaded != VARIANT_TRUE) throw ParseFailure(*dom.get(), bytes);

    com_ptr<IXMLDOMDocumentType> doctype;
    if (dom->get_doctype(doctype.put()) == S_OK && doctype) {
      throw XmlError(XmlReadFailure(0, 0, kNoDtd));
    }
    CheckDepth(*dom.get(), bytes.size());
    com_ptr<IXMLDOMElement> root;
    if (dom->get_documentElement(root.put()) != S_OK || !root) {
      throw XmlError(XmlReadFailure(0, 0, u"Das Dokument hat kein Wurzelelement."));
    }

    dom_ = std::move(dom);
    if (const auto declaration = Declaration()) {
      if (auto name = PseudoAttribute(NodeValue(*declaration.get()), u"encoding")) {
        codePage_ = CodePageOf(*name);
      }
    }
  }

  XmlNode DocumentElement() const override {
    if (!dom_) return XmlNode::Null;
    long index = 0;
    for (com_ptr<IXMLDOMNode> child = FirstChild(*dom_.get()); child;
         child = NextSibling(*child.get()), ++index) {
      if (TypeOf(*child.get()) == NODE_ELEMENT) {
        return HandleAt(XmlNode::Null, index, std::move(child));
      }
    }
    return XmlNode::Null;
  }

  std::vector<XmlNode> ChildNodes(XmlNode parent) const override {
    std::vector<XmlNode> children;
    IXMLDOMNode* node = nullptr;
    if (parent == XmlNode::Null) {
      node = dom_.get();
    } else if (const Entry* entry = Find(parent); entry != nullptr && entry->type == NODE_ELEMENT) {
      node = entry->node.get();
    }
    if (node == nullptr) return children;
    long index = 0;
    for (com_ptr<IXMLDOMNode> child = FirstChild(*node); child;) {
      com_ptr<IXMLDOMNode> next = NextSibling(*child.get());
      // The declaration is a node to MSXML; here it belongs to the document itself.
      if (parent != XmlNode::Null || !IsDeclaration(*child.get(), TypeOf(*child.get()))) {
        children.push_back(HandleAt(parent, index, std::move(child)));
      }
      child = std::move(next);
      ++index;
    }
    return children;
  }

  XmlNodeKind Kind(XmlNode node) const override {
    const Entry* entry = Find(node);
    if (entry == nullptr) return XmlNodeKind::None;
    switch (entry->type) {
      case NODE_ELEMENT:
        return XmlNodeKind::Element;
      case NODE_TEXT:
        return XmlNodeKind::Text;
      case NODE_CDATA_SECTION:
        return XmlNodeKind::CData;
      case NODE_COMMENT:
        return XmlNodeKind::Comment;
      case NODE_PROCESSING_INSTRUCTION:
        return XmlNodeKind::ProcessingInstruction;
      default:
        return XmlNodeKind::Other;
    }
  }

  // The element's local name, or a processing instruction's target.
  String LocalName(XmlNode node) const override {
    const Entry* entry = Find(node);
    if (entry == nullptr) return {};
    if (entry->type == NODE_PROCESSING_INSTRUCTION) return NodeName(*entry->node.get());
    if (entry->type != NODE_ELEMENT) return {};
    unique_bstr name;
    if (FAILED(entry->node->get_baseName(name.put()))) return {};
    return FromBstr(name.get());
  }

  String NamespaceUri(XmlNode node) const override {
    const Entry* entry = Find(node);
    if (entry == nullptr || entry->type != NODE_ELEMENT) return {};
    unique_bstr uri;
    if (FAILED(entry->node->get_namespaceURI(uri.put()))) return {};
    return FromBstr(uri.get());
  }

  // Text, CDATA and comment content, and a processing instruction's data.
  String Value(XmlNode node) const override {
    const Entry* entry = Find(node);
    if (entry == nullptr) return {};
    switch (entry->type) {
      case NODE_TEXT:
      case NODE_CDATA_SECTION:
      case NODE_COMMENT:
      case NODE_PROCESSING_INSTRUCTION:
        return NodeValue(*entry->node.get());
      default:
        return {};
    }
  }

  std::optional<String> Attribute(XmlNode element, StringView namespaceUri,
                                  StringView localName) const override {
    const Entry* entry = Find(element);
    if (entry == nullptr || entry->type != NODE_ELEMENT) return std::nullopt;
    com_ptr<IXMLDOMNamedNodeMap> attributes;
    if (FAILED(entry->node->get_attributes(attributes.put())) || !attributes) return std::nullopt;
    const unique_bstr name = MakeBstr(localName);
    const unique_bstr uri = MakeBstr(namespaceUri);
    com_ptr<IXMLDOMNode> attribute;
    if (attributes->getQualifiedItem(name.get(), uri.get(), attribute.put()) != S_OK ||
        !attribute) {
      return std::nullopt;
    }
    return NodeValue(*attribute.get());
  }

  XmlNode AppendElement(XmlNode parent, StringView name) override {
    const XmlNode target = ElementOrThrow(parent);
    CheckXmlText(name);
    if (!IsNcName(name)) {
      throw XmlError(u"\"" + String(name) + u"\" ist kein gültiger Elementname.");
    }
    if (!Encodable(codePage_, name)) {
      throw XmlError(u"Der Elementname \"" + String(name) +
                     u"\" lässt sich in der Codierung des Dokuments nicht schreiben.");
    }
    IXMLDOMNode& parentNode = *Find(target)->node.get();
    const unique_variant type = IntVariant(NODE_ELEMENT);
    const unique_bstr elementName = MakeBstr(name);
    const unique_bstr noNamespace = MakeBstr(u"");
    com_ptr<IXMLDOMNode> element;
    Check(dom_->createNode(type.get(), elementName.get(), noNamespace.get(), element.put()),
          u"Das Element konnte nicht angelegt werden");
    // Inside a default namespace an element without prefix would take that namespace
    // when the file is read again; xmlns="" keeps it outside, as the caller asked.
    if (!DefaultNamespaceAt(parentNode).empty()) {
      com_ptr<IXMLDOMElement> asElement;
      Check(element->QueryInterface(kIidXmlDomElement, asElement.put_void()),
            u"Das Element konnte nicht angelegt werden");
      const unique_bstr xmlns = MakeBstr(u"xmlns");
      const unique_variant empty = StringVariant(u"");
      Check(asElement->setAttribute(xmlns.get(), empty.get()),
            u"Das Element konnte nicht angelegt werden");
    }
    return Append(target, parentNode, *element.get());
  }

  XmlNode AppendText(XmlNode parent, StringView text) override {
    const XmlNode target = ElementOrThrow(parent);
    CheckXmlText(text);
    const unique_bstr value = MakeBstr(text);
    com_ptr<IXMLDOMText> node;
    Check(dom_->createTextNode(value.get(), node.put()), u"Der Text konnte nicht angelegt werden");
    return Append(target, *Find(target)->node.get(), *node.get());
  }

  void SetValue(XmlNode node, StringView text) override {
    const Entry* entry = Find(node);
    if (entry == nullptr || (entry->type != NODE_TEXT && entry->type != NODE_CDATA_SECTION)) {
      throw XmlError(u"Nur der Inhalt eines Text- oder CDATA-Knotens kann ersetzt werden.");
    }
    CheckXmlText(text);
    if (entry->type == NODE_CDATA_SECTION) {
      if (text.find(u"]]>") != StringView::npos) {
        throw XmlError(u"Ein CDATA-Abschnitt kann die Zeichenfolge \"]]>\" nicht enthalten.");
      }
      if (!Encodable(codePage_, text)) {
        throw XmlError(
            u"Der Text lässt sich in der Codierung des Dokuments nicht als CDATA-Abschnitt "
            u"schreiben.");
      }
    }
    const unique_variant value = StringVariant(text);
    Check(entry->node->put_nodeValue(value.get()), u"Der Text konnte nicht geändert werden");
  }

  std::string Save() const override {
    if (!dom_) throw XmlError(u"Das XML-Dokument ist leer und kann nicht geschrieben werden.");
    const auto declaration = Declaration();
    const String data = declaration ? NodeValue(*declaration.get()) : String();
    const String encoding = PseudoAttribute(data, u"encoding").value_or(u"UTF-8");
    const auto codePage = CodePageOf(encoding);
    if (!codePage) {
      throw XmlError(u"Das XML-Dokument kann nicht in der Codierung \"" + encoding +
                     u"\" geschrieben werden.");
    }
    if (*codePage == CP_UTF8) return WithoutBom(SaveUtf8());

    // MSXML writes what its declaration names, Wine's MSXML always UTF-8; with a UTF-8
    // declaration in place for the moment both write UTF-8, converted here.
    std::string utf8;
    {
      const DeclarationSwap swap(*dom_.get(), *declaration.get(),
                                 u"version=\"1.0\" encoding=\"UTF-8\"");
      utf8 = WithoutBom(SaveUtf8());
    }
    auto text = Utf8ToUtf16(utf8);
    if (!text) throw XmlError(u"MSXML hat kein gültiges UTF-8 geschrieben.");
    const String original = u"<?xml " + data + u"?>";
    if (text->starts_with(u"<?xml") && text->find(u"?>") != String::npos) {
      text->replace(0, text->find(u"?>") + 2, original);
    } else {
      text->insert(0, original + u"\n");
    }
    if (*codePage == kUtf16CodePage) return Utf16LeWithBom(*text);
    return EncodeDocument(*text, *codePage, encoding);
  }

  CLSID ClassId() const {
    CLSID id{};
    if (dom_) {
      // MSXML reports its class through IPersistStreamInit; Wine's offers no IPersist.
      const auto persist = dom_.query<IPersistStreamInit>();
      if (!persist || FAILED(persist->GetClassID(&id))) id = CLSID{};
    }
    return id;
  }

 private:
  struct Entry {
    com_ptr<IXMLDOMNode> node;
    DOMNodeType type;
  };

  // Puts a temporary declaration in place of the document's own and back again.
  class DeclarationSwap {
   public:
    DeclarationSwap(IXMLDOMDocument2& dom, IXMLDOMNode& original, StringView data)
        : dom_(dom), original_(original) {
      const unique_bstr target = MakeBstr(u"xml");
      const unique_bstr value = MakeBstr(data);
      com_ptr<IXMLDOMProcessingInstruction> created;
      Check(dom_.createProcessingInstruction(target.get(), value.get(), created.put()),
            u"Das XML-Dokument konnte nicht geschrieben werden");
      com_ptr<IXMLDOMNode> replaced;
      Check(dom_.replaceChild(created.get(), &original_, replaced.put()),
            u"Das XML-Dokument konnte nicht geschrieben werden");
      temporary_ = created;
    }
    DeclarationSwap(const DeclarationSwap&) = delete;
    DeclarationSwap& operator=(const DeclarationSwap&) = delete;
    ~DeclarationSwap() {
      com_ptr<IXMLDOMNode> replaced;
      dom_.replaceChild(&original_, temporary_.get(), replaced.put());
    }

   private:
    IXMLDOMDocument2& dom_;
    IXMLDOMNode& original_;
    com_ptr<IXMLDOMProcessingInstruction> temporary_;
  };

  void Configure(IXMLDOMDocument2& dom, std::size_t size) const {
    Check(dom.put_async(VARIANT_FALSE), u"MSXML 6 ließ sich nicht einrichten");
    Check(dom.put_validateOnParse(VARIANT_FALSE), u"MSXML 6 ließ sich nicht einrichten");
    Check(dom.put_resolveExternals(VARIANT_FALSE), u"MSXML 6 ließ sich nicht einrichten");
    // Whitespace between elements stays, so a saved file keeps its layout.
    Check(dom.put_preserveWhiteSpace(VARIANT_TRUE), u"MSXML 6 ließ sich nicht einrichten");

    // MSXML 6 knows these; Wine's MSXML accepts some and ignores them, and refuses the
    // rest. Their failure is no loss: every rule is enforced around the parse as well.
    const auto set = [&dom](StringView name, const unique_variant& value) {
      const unique_bstr property = MakeBstr(name);
      dom.setProperty(property.get(), value.get());
    };
    set(u"ProhibitDTD", BoolVariant(true));
    set(u"ResolveExternals", BoolVariant(false));
    set(u"ValidateOnParse", BoolVariant(false));
    set(u"AllowDocumentFunction", BoolVariant(false));
    set(u"AllowXsltScript", BoolVariant(false));
    set(u"SelectionLanguage", StringVariant(u"XPath"));
    // One more level than allowed: MSXML then never refuses what the exact check after
    // the parse accepts, whichever way it counts the root.
    const unsigned depth = limits_.maxDepth;
    set(u"MaxElementDepth",
        IntVariant(depth >= static_cast<unsigned>(std::numeric_limits<LONG>::max())
                       ? 0
                       : static_cast<LONG>(depth + 1)));
    // In KB, and of the decoded text: UTF-16 takes at most twice the bytes of any input.
    // The byte limit itself was checked before.
    const unsigned long long kilobytes = (static_cast<unsigned long long>(size) * 2) / 1024 + 1;
    set(u"MaxXMLSize", IntVariant(static_cast<LONG>(std::min<unsigned long long>(
                           kilobytes, std::numeric_limits<LONG>::max()))));
  }

  // MSXML 6 stops at MaxElementDepth; Wine's MSXML does not. An element nested deeper
  // than allowed is one that a path of maxDepth + 1 steps from the document reaches.
  void CheckDepth(IXMLDOMDocument2& dom, std::size_t size) const {
    // Each level takes at least one byte of input, so no deeper document can exist.
    if (limits_.maxDepth < size) {
      std::wstring path;
      path.reserve((limits_.maxDepth + 1) * 2);
      for (unsigned level = 0; level <= limits_.maxDepth; ++level) path += L"/*";
      if (Select(dom, path)) {
        throw XmlError(XmlReadFailure(0, 0, XmlTooDeep(limits_.maxDepth)));
      }
    }
  }

  static com_ptr<IXMLDOMNode> Select(IXMLDOMDocument2& dom, std::wstring_view path) {
    unique_bstr query(::SysAllocStringLen(path.data(), static_cast<UINT>(path.size())));
    if (!query) throw OutOfMemory();
    com_ptr<IXMLDOMNode> found;
    const HRESULT result = dom.selectSingleNode(query.get(), found.put());
    Check(result, u"Die XML-Daten ließen sich nicht prüfen");
    if (result != S_OK) found.reset();
    return found;
  }

  static XmlError ParseFailure(IXMLDOMDocument2& dom, std::string_view bytes) {
    com_ptr<IXMLDOMParseError> error;
    String reason;
    long line = 0;
    long column = 0;
    if (dom.get_parseError(error.put()) == S_OK && error) {
      unique_bstr text;
      if (SUCCEEDED(error->get_reason(text.put()))) reason = TrimRight(FromBstr(text.get()));
      if (FAILED(error->get_line(&line))) line = 0;
      if (FAILED(error->get_linepos(&column))) column = 0;
    }
    if (line <= 0) {
      if (const auto diagnosis = FindSaxError(bytes, true)) {
        line = diagnosis->line;
        column = diagnosis->column;
        if (!diagnosis->reason.empty()) reason = diagnosis->reason;
      }
    }
    if (reason.empty()) reason = kNotWellFormed;
    return XmlError(XmlReadFailure(line, column, reason));
  }

  std::string SaveUtf8() const {
    com_ptr<IStream> stream;
    Check(::CreateStreamOnHGlobal(nullptr, TRUE, stream.put()),
          u"Das XML-Dokument konnte nicht geschrieben werden");
    unique_variant destination;
    VARIANT* v = destination.put();
    V_VT(v) = VT_UNKNOWN;
    V_UNKNOWN(v) = com_ptr<IStream>(stream).release();  // a reference of the variant's own
    const HRESULT result = dom_->save(destination.get());
    if (result != S_OK) {
      throw ComFailure(u"Das XML-Dokument konnte nicht geschrieben werden",
                       FAILED(result) ? result : E_FAIL);
    }
    return StreamBytes(*stream.get());
  }

  static std::string WithoutBom(std::string bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    return bytes;
  }

  // The declaration: to MSXML the processing instruction "xml" before everything else.
  com_ptr<IXMLDOMNode> Declaration() const {
    com_ptr<IXMLDOMNode> first = FirstChild(*dom_.get());
    if (first && !IsDeclaration(*first.get(), TypeOf(*first.get()))) first.reset();
    return first;
  }

  void Clear() noexcept {
    nodes_.clear();
    positions_.clear();
    dom_.reset();
    codePage_.reset();
  }

  const Entry* Find(XmlNode node) const {
    const auto found = nodes_.find(static_cast<std::uint32_t>(node));
    return found == nodes_.end() ? nullptr : &found->second;
  }

  XmlNode ElementOrThrow(XmlNode node) const {
    const Entry* entry = Find(node);
    if (entry == nullptr || entry->type != NODE_ELEMENT) {
      throw XmlError(u"Der Knoten ist kein Element dieses XML-Dokuments.");
    }
    return node;
  }

  XmlNode Append(XmlNode parent, IXMLDOMNode& parentNode, IXMLDOMNode& child) {
    long index = 0;
    com_ptr<IXMLDOMNode> last;
    for (com_ptr<IXMLDOMNode> at = FirstChild(parentNode); at; at = NextSibling(*at.get())) {
      ++index;
      last = at;
    }
    // Wine's MSXML merges a text appended after a text into that one; an empty comment
    // between them for the moment keeps the new node a node of its own.
    com_ptr<IXMLDOMNode> spacer;
    if (last && TypeOf(*last.get()) == NODE_TEXT && TypeOf(child) == NODE_TEXT) {
      const unique_bstr nothing = MakeBstr(u"");
      com_ptr<IXMLDOMComment> comment;
      Check(dom_->createComment(nothing.get(), comment.put()),
            u"Der Knoten konnte nicht angefügt werden");
      Check(parentNode.appendChild(comment.get(), spacer.put()),
            u"Der Knoten konnte nicht angefügt werden");
    }
    com_ptr<IXMLDOMNode> appended;
    const HRESULT result = parentNode.appendChild(&child, appended.put());
    if (spacer) {
      com_ptr<IXMLDOMNode> removed;
      Check(parentNode.removeChild(spacer.get(), removed.put()),
            u"Der Knoten konnte nicht angefügt werden");
    }
    Check(result, u"Der Knoten konnte nicht angefügt werden");
    return HandleAt(parent, index, std::move(appended));
  }

  // MSXML (under Wine) hands out a new object for a node each time it is reached, so
  // objects cannot tell whether two are the same node. Its place can: nodes are only
  // ever appended, so a node keeps its parent and its index among the children.
  // Numbers are never reused, not even across loads, so a handle from an earlier
  // document answers nothing instead of naming some node of the current one.
  XmlNode HandleAt(XmlNode parent, long index, com_ptr<IXMLDOMNode> node) const {
    const auto key = std::make_pair(static_cast<std::uint32_t>(parent), index);
    if (const auto found = positions_.find(key); found != positions_.end()) {
      return static_cast<XmlNode>(found->second);
    }
    if (nextHandle_ == std::numeric_limits<std::uint32_t>::max()) {
      throw XmlError(u"Das XML-Dokument hat zu viele Knoten.");
    }
    const std::uint32_t handle = nextHandle_++;
    const DOMNodeType type = TypeOf(*node.get());
    nodes_.emplace(handle, Entry{std::move(node), type});
    positions_.emplace(key, handle);
    return static_cast<XmlNode>(handle);
  }

  XmlLimits limits_;
  com_ptr<IXMLDOMDocument2> dom_;  // empty until a load succeeds
  std::optional<UINT> codePage_;   // of the declared encoding, when known
  mutable std::unordered_map<std::uint32_t, Entry> nodes_;
  mutable std::map<std::pair<std::uint32_t, long>, std::uint32_t> positions_;
  mutable std::uint32_t nextHandle_ = 1;
};

}  // namespace

std::unique_ptr<XmlDocument> MsXmlFactory::CreateDocument(const XmlLimits& limits) {
  return std::make_unique<MsXmlDocument>(limits);
}

CLSID MsXmlClassOf(const XmlDocument& document) {
  const auto* msxml = dynamic_cast<const MsXmlDocument*>(&document);
  return msxml == nullptr ? CLSID{} : msxml->ClassId();
}

}  // namespace qn::os::win32
