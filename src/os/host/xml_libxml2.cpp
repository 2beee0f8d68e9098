#include "os/host/xml_libxml2.h"

#include <iconv.h>
#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "os/host/libxml2_support.h"

namespace qn::os::host {
namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
struct NodeFree {
  void operator()(xmlNode* node) const noexcept { xmlFreeNode(node); }
};
struct ParserFree {
  void operator()(xmlParserCtxt* context) const noexcept { xmlFreeParserCtxt(context); }
};
struct XmlCharFree {
  void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};
struct BufferFree {
  void operator()(xmlBuffer* buffer) const noexcept { xmlBufferFree(buffer); }
};
struct SaveFree {
  void operator()(xmlSaveCtxt* context) const noexcept { xmlSaveClose(context); }
};
struct IconvClose {
  void operator()(void* converter) const noexcept { iconv_close(static_cast<iconv_t>(converter)); }
};

using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
using NodePtr = std::unique_ptr<xmlNode, NodeFree>;
using ParserPtr = std::unique_ptr<xmlParserCtxt, ParserFree>;
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharFree>;
using BufferPtr = std::unique_ptr<xmlBuffer, BufferFree>;
using SavePtr = std::unique_ptr<xmlSaveCtxt, SaveFree>;
using IconvPtr = std::unique_ptr<void, IconvClose>;

const xmlChar* Xml(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

// libxml2 holds well-formed UTF-8 only, so the lenient decoder never replaces anything.
String ToString(const xmlChar* text) { return Utf8ToUtf16Lenient(View(text)); }

// What one parse found wrong; reached from the callbacks through the context's
// _private pointer, which libxml2 leaves alone.
struct ParseState {
  unsigned maxDepth = 0;
  std::optional<String> failure;  // the first error only: later ones tend to be echoes

  void Fail(int line, int column, StringView reason) {
    if (!failure) failure = XmlReadFailure(line, column, reason);
  }
};

xmlParserCtxt* ContextOf(void* userData) { return static_cast<xmlParserCtxt*>(userData); }
ParseState& StateOf(void* userData) {
  return *static_cast<ParseState*>(ContextOf(userData)->_private);
}

void OnError(void* userData, ErrorPtr error) {
  // Warnings (a relative namespace URI, for one) leave the document usable.
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  const char* message = error->message != nullptr ? error->message : "unbekannter Fehler";
  StateOf(userData).Fail(error->line, error->int2, TrimRight(FromUtf8(message)));
}

// Every DOCTYPE, with an internal subset or without, ends the parse before any
// declaration in it is read: no entity can be defined, expanded or fetched.
void OnDoctype(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
  xmlParserCtxt* context = ContextOf(userData);
  StateOf(userData).Fail(xmlSAX2GetLineNumber(context), xmlSAX2GetColumnNumber(context), kNoDtd);
  xmlStopParser(context);
}

xmlParserInputPtr RefuseExternal(void*, const xmlChar*, const xmlChar*) { return nullptr; }

void OnStartElement(void* userData, const xmlChar* localName, const xmlChar* prefix,
                    const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                    int attributeCount, int defaultedCount, const xmlChar** attributes) {
  xmlParserCtxt* context = ContextOf(userData);
  ParseState& state = StateOf(userData);
  // nameNr counts the elements still open around this one.
  if (static_cast<unsigned>(context->nameNr) >= state.maxDepth) {
    state.Fail(xmlSAX2GetLineNumber(context), xmlSAX2GetColumnNumber(context),
               XmlTooDeep(state.maxDepth));
    xmlStopParser(context);
    return;
  }
  xmlSAX2StartElementNs(userData, localName, prefix, uri, namespaceCount, namespaces,
                        attributeCount, defaultedCount, attributes);
}

// Sets every parser switch that libxml2 would otherwise copy from its process-wide
// defaults, which another user of the library may have changed.
void ConfigureParser(xmlParserCtxt& context, const XmlLimits& limits, ParseState& state) {
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // Our depth limit is checked in OnStartElement. libxml2 has its own (a few levels
  // past xmlParserMaxDepth, 256) that only the huge mode lifts; that mode also lifts
  // its text size caps, which the byte limit bounds anyway.
  if (limits.maxDepth > xmlParserMaxDepth) options |= XML_PARSE_HUGE;
  xmlCtxtUseOptions(&context, options);
  context.replaceEntities = 0;
  context.loadsubset = 0;
  context.validate = 0;
  context.pedantic = 0;
  context.keepBlanks = 1;
  context.recovery = 0;
  context._private = &state;

  xmlSAXHandler& sax = *context.sax;
  sax.ignorableWhitespace = xmlSAX2Characters;
  sax.serror = OnError;
  sax.internalSubset = OnDoctype;
  sax.externalSubset = nullptr;
  sax.resolveEntity = RefuseExternal;
  sax.startElementNs = OnStartElement;
}

// What the input's XML declaration says, read from the bytes (after a byte order mark,
// in UTF-8 or UTF-16): libxml2 keeps neither whether there was a declaration nor
// whether it named an encoding.
struct Declaration {
  bool present = false;
  bool namesEncoding = false;
};

Declaration ReadDeclaration(std::string_view bytes) {
  enum class Form { Utf8, Utf16Le, Utf16Be } form = Form::Utf8;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  } else if (bytes.starts_with("\xFF\xFE")) {
    form = Form::Utf16Le;
    bytes.remove_prefix(2);
  } else if (bytes.starts_with("\xFE\xFF")) {
    form = Form::Utf16Be;
    bytes.remove_prefix(2);
  } else if (bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == '\0') {
    form = Form::Utf16Le;
  } else if (bytes.size() >= 2 && bytes[0] == '\0' && bytes[1] == '<') {
    form = Form::Utf16Be;
  }
  const std::size_t width = form == Form::Utf8 ? 1 : 2;
  // The declaration is ASCII; anything else ends it.
  std::string text;
  for (std::size_t at = 0; at + width <= bytes.size() && text.size() < 256; at += width) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = width == 2 ? static_cast<unsigned char>(bytes[at + 1]) : 0;
    const unsigned unit = form == Form::Utf16Be ? (first << 8) | second : first | (second << 8);
    if (unit == 0 || unit >= 0x80) break;
    text += static_cast<char>(unit);
    if (text.ends_with("?>")) break;
  }
  Declaration declaration;
  declaration.present = text.size() > 5 && text.starts_with("<?xml") &&
                        (text[5] == ' ' || text[5] == '\t' || text[5] == '\r' || text[5] == '\n');
  declaration.namesEncoding = declaration.present && text.find("encoding") != std::string::npos;
  return declaration;
}

// libxml2 takes a NUL character for the end of the input and silently ignores what
// follows; a document must consist of its bytes, all of them.
bool HasUnreadInput(const xmlParserCtxt& context) {
  const xmlParserInput* input = context.input;
  if (input == nullptr) return false;
  if (input->cur != nullptr && input->end != nullptr && input->cur < input->end) return true;
  return input->buf != nullptr && input->buf->raw != nullptr && xmlBufUse(input->buf->raw) > 0;
}

// Text for the document as UTF-8. What no XML document may contain is refused here,
// so that a save never writes malformed output.
std::string XmlText(StringView text) {
  CheckXmlText(text);
  return Utf16ToUtf8(text).value_or(std::string());
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether libxml2 reads and writes the encoding itself, without iconv.
bool IsUnicodeEncoding(const xmlChar* encoding) {
  switch (xmlParseCharEncoding(reinterpret_cast<const char*>(encoding))) {
    case XML_CHAR_ENCODING_UTF8:
    case XML_CHAR_ENCODING_UTF16LE:
    case XML_CHAR_ENCODING_UTF16BE:
    case XML_CHAR_ENCODING_UCS4LE:
    case XML_CHAR_ENCODING_UCS4BE:
      return true;
    default:
      return false;
  }
}

// The UTF-8 text converted to the encoding by iconv; nullopt when iconv does not know
// the encoding or cannot write all of the text in it.
std::optional<std::string> Converted(const xmlChar* encoding, const std::string& utf8) {
  const iconv_t opened = iconv_open(reinterpret_cast<const char*>(encoding), "UTF-8");
  if (opened == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) return std::nullopt;
  IconvPtr converter(opened);
  std::string input = utf8;
  std::string output(input.size() * 4 + 16, '\0');
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* out = output.data();
  std::size_t outLeft = output.size();
  if (iconv(static_cast<iconv_t>(converter.get()), &in, &inLeft, &out, &outLeft) ==
          static_cast<std::size_t>(-1) ||
      inLeft != 0) {
    return std::nullopt;
  }
  output.resize(output.size() - outLeft);
  return output;
}

// Whether the UTF-8 text can be written in the encoding without character references.
// Names, comments and CDATA sections cannot hold references: libxml2 would write them
// anyway and produce a broken or changed document.
bool Encodable(const xmlChar* encoding, const std::string& utf8) {
  if (encoding == nullptr || IsAscii(utf8) || IsUnicodeEncoding(encoding)) return true;
  return Converted(encoding, utf8).has_value();
}

// Whether a document written in the encoding can be read again: its markup must come
// out as the same ASCII bytes, which the parser reads before it knows the encoding.
// UTF-7, for one, writes "<" as "+ADw-", and the saved file would not load any more.
bool KeepsMarkupAscii(const xmlChar* encoding) {
  if (IsUnicodeEncoding(encoding)) return true;
  static const std::string kMarkup = "<?xml version=\"1.0\" encoding=\"x\"?><a b='c'>&amp;</a>";
  return Converted(encoding, kMarkup) == kMarkup;
}

// Links a new node as the parent's last child. xmlAddChild would merge adjacent text
// nodes and hand back a different node than the one created.
void LinkLast(xmlNode* parent, xmlNode* child) noexcept {
  child->parent = parent;
  child->doc = parent->doc;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

class LibXml2Document : public XmlDocument {
 public:
  explicit LibXml2Document(const XmlLimits& limits) : limits_(limits) {}

  void Load(std::string_view bytes) override {
    Clear();
    CheckXmlSize(bytes, limits_, static_cast<std::size_t>(std::numeric_limits<int>::max()));

    ParserPtr context(xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
    if (!context) throw XmlError(XmlReadFailure(0, 0, u"Der XML-Parser ließ sich nicht anlegen."));
    ParseState state;
    state.maxDepth = limits_.maxDepth;
    ConfigureParser(*context, limits_, state);

    const int result = xmlParseDocument(context.get());
    // libxml2 may hand back a partial tree after an error; it is never used.
    DocPtr doc(std::exchange(context->myDoc, nullptr));
    if (result != 0 || !context->wellFormed || !context->nsWellFormed || !doc) {
      state.Fail(0, 0, kNotWellFormed);
    } else if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
      state.Fail(0, 0, kNoDtd);
    } else if (xmlDocGetRootElement(doc.get()) == nullptr) {
      state.Fail(0, 0, u"Das Dokument hat kein Wurzelelement.");
    } else if (HasUnreadInput(*context)) {
      state.Fail(xmlSAX2GetLineNumber(context.get()), xmlSAX2GetColumnNumber(context.get()),
                 u"Nach dem Wurzelelement folgen unzulässige Daten.");
    }
    if (state.failure) throw XmlError(*state.failure);

    doc_ = std::move(doc);
    declaration_ = ReadDeclaration(bytes);
  }

  XmlNode DocumentElement() const override {
    return doc_ ? HandleOf(xmlDocGetRootElement(doc_.get())) : XmlNode::Null;
  }

  std::vector<XmlNode> ChildNodes(XmlNode parent) const override {
    std::vector<XmlNode> children;
    xmlNode* first = nullptr;
    if (parent == XmlNode::Null) {
      if (doc_) first = doc_->children;
    } else if (xmlNode* node = Find(parent); node != nullptr && node->type == XML_ELEMENT_NODE) {
      first = node->children;
    }
    for (xmlNode* child = first; child != nullptr; child = child->next) {
      children.push_back(HandleOf(child));
    }
    return children;
  }

  XmlNodeKind Kind(XmlNode node) const override {
    const xmlNode* found = Find(node);
    if (found == nullptr) return XmlNodeKind::None;
    switch (found->type) {
      case XML_ELEMENT_NODE:
        return XmlNodeKind::Element;
      case XML_TEXT_NODE:
        return XmlNodeKind::Text;
      case XML_CDATA_SECTION_NODE:
        return XmlNodeKind::CData;
      case XML_COMMENT_NODE:
        return XmlNodeKind::Comment;
      case XML_PI_NODE:
        return XmlNodeKind::ProcessingInstruction;
      default:
        return XmlNodeKind::Other;
    }
  }

  // The element's local name, or a processing instruction's target.
  String LocalName(XmlNode node) const override {
    const xmlNode* found = Find(node);
    if (found == nullptr || (found->type != XML_ELEMENT_NODE && found->type != XML_PI_NODE)) {
      return {};
    }
    return ToString(found->name);
  }

  String NamespaceUri(XmlNode node) const override {
    const xmlNode* found = Find(node);
    if (found == nullptr || found->type != XML_ELEMENT_NODE || found->ns == nullptr) return {};
    return ToString(found->ns->href);
  }

  // Text, CDATA and comment content, and a processing instruction's data.
  String Value(XmlNode node) const override {
    const xmlNode* found = Find(node);
    if (found == nullptr) return {};
    switch (found->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        return ToString(found->content);
      default:
        return {};
    }
  }

  std::optional<String> Attribute(XmlNode element, StringView namespaceUri,
                                  StringView localName) const override {
    xmlNode* found = Find(element);
    if (found == nullptr || found->type != XML_ELEMENT_NODE) return std::nullopt;
    const auto name = Utf16ToUtf8(localName);
    const auto uri = Utf16ToUtf8(namespaceUri);
    if (!name || !uri) return std::nullopt;
    xmlAttr* attribute = xmlHasNsProp(found, Xml(*name), uri->empty() ? nullptr : Xml(*uri));
    // Without a DTD there are no defaulted attribute declarations, but only real
    // attributes are ever read.
    if (attribute == nullptr || attribute->type != XML_ATTRIBUTE_NODE) return std::nullopt;
    XmlCharPtr value(xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute)));
    return ToString(value.get());
  }

  XmlNode AppendElement(XmlNode parent, StringView name) override {
    xmlNode* target = ElementOrThrow(parent);
    const std::string utf8 = XmlText(name);
    if (utf8.empty() || xmlValidateNCName(Xml(utf8), 0) != 0) {
      throw XmlError(u"\"" + String(name) + u"\" ist kein gültiger Elementname.");
    }
    if (!Encodable(SavedIn(), utf8)) {
      throw XmlError(u"Der Elementname \"" + String(name) +
                     u"\" lässt sich in der Codierung des Dokuments nicht schreiben.");
    }
    NodePtr element(xmlNewDocNode(doc_.get(), nullptr, Xml(utf8), nullptr));
    if (!element) throw OutOfMemory();
    // Inside a default namespace an element without prefix would take that namespace
    // when the file is read again; xmlns="" keeps it outside, as the caller asked.
    const xmlNs* inherited = xmlSearchNs(doc_.get(), target, nullptr);
    if (inherited != nullptr && inherited->href != nullptr && inherited->href[0] != 0) {
      if (xmlNewNs(element.get(), Xml(std::string()), nullptr) == nullptr) throw OutOfMemory();
    }
    const XmlNode handle = HandleOf(element.get());
    LinkLast(target, element.release());
    return handle;
  }

  XmlNode AppendText(XmlNode parent, StringView text) override {
    xmlNode* target = ElementOrThrow(parent);
    NodePtr node(xmlNewDocText(doc_.get(), Xml(XmlText(text))));
    if (!node) throw OutOfMemory();
    const XmlNode handle = HandleOf(node.get());
    LinkLast(target, node.release());
    return handle;
  }

  void SetValue(XmlNode node, StringView text) override {
    xmlNode* found = Find(node);
    if (found == nullptr ||
        (found->type != XML_TEXT_NODE && found->type != XML_CDATA_SECTION_NODE)) {
      throw XmlError(u"Nur der Inhalt eines Text- oder CDATA-Knotens kann ersetzt werden.");
    }
    const std::string utf8 = XmlText(text);
    if (found->type == XML_CDATA_SECTION_NODE) {
      // libxml2 would split the section at "]]>", turning one node into two.
      if (utf8.find("]]>") != std::string::npos) {
        throw XmlError(u"Ein CDATA-Abschnitt kann die Zeichenfolge \"]]>\" nicht enthalten.");
      }
      if (!Encodable(SavedIn(), utf8)) {
        throw XmlError(
            u"Der Text lässt sich in der Codierung des Dokuments nicht als "
            u"CDATA-Abschnitt schreiben.");
      }
    }
    xmlNodeSetContent(found, Xml(utf8));
  }

  std::string Save() const override {
    if (!doc_) throw XmlError(u"Das XML-Dokument ist leer und kann nicht geschrieben werden.");
    if (declaration_.namesEncoding && doc_->encoding != nullptr) {
      if (!KeepsMarkupAscii(doc_->encoding)) throw WriteFailure();
      // libxml2 writes the declaration and converts to the encoding it names.
      return Serialize(nullptr, 0);
    }
    // Without a named encoding libxml2 would write every non-ASCII character as a
    // reference. Naming UTF-8 for the time of the save keeps the text as it is; the
    // declaration, if there was one, is then written here so that it still names none.
    const SavedEncoding utf8(*doc_, "UTF-8");
    std::string out;
    if (declaration_.present) {
      out = "<?xml version=\"" +
            std::string(doc_->version != nullptr ? View(doc_->version) : "1.0") + "\"";
      if (doc_->standalone == 0) out += " standalone=\"no\"";
      if (doc_->standalone == 1) out += " standalone=\"yes\"";
      out += "?>\n";
    }
    return out + Serialize("UTF-8", XML_SAVE_NO_DECL);
  }

 private:
  static XmlError OutOfMemory() {
    return XmlError(u"Für das XML-Dokument ist nicht genug Speicher vorhanden.");
  }

  XmlError WriteFailure() const {
    return XmlError(u"Das XML-Dokument konnte nicht in der Codierung \"" +
                    ToString(doc_->encoding) + u"\" geschrieben werden.");
  }

  // The encoding Save writes in; null for UTF-8.
  const xmlChar* SavedIn() const { return declaration_.namesEncoding ? doc_->encoding : nullptr; }

  // Points the document's encoding elsewhere until destroyed.
  class SavedEncoding {
   public:
    SavedEncoding(xmlDoc& doc, const char* encoding)
        : doc_(doc),
          saved_(std::exchange(doc.encoding, reinterpret_cast<const xmlChar*>(encoding))) {}
    SavedEncoding(const SavedEncoding&) = delete;
    SavedEncoding& operator=(const SavedEncoding&) = delete;
    ~SavedEncoding() { doc_.encoding = saved_; }

   private:
    xmlDoc& doc_;
    const xmlChar* saved_;
  };

  std::string Serialize(const char* encoding, int options) const {
    BufferPtr buffer(xmlBufferCreate());
    if (!buffer) throw OutOfMemory();
    SavePtr context(xmlSaveToBuffer(buffer.get(), encoding, options));
    if (!context) throw WriteFailure();
    if (xmlSaveDoc(context.get(), doc_.get()) < 0) throw WriteFailure();
    if (xmlSaveClose(context.release()) < 0) throw WriteFailure();
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<std::size_t>(xmlBufferLength(buffer.get())));
  }

  void Clear() noexcept {
    handles_.clear();
    nodes_.clear();
    doc_.reset();
    declaration_ = {};
  }

  xmlNode* Find(XmlNode node) const {
    const auto found = nodes_.find(static_cast<std::uint32_t>(node));
    return found == nodes_.end() ? nullptr : found->second;
  }

  xmlNode* ElementOrThrow(XmlNode node) const {
    xmlNode* found = Find(node);
    if (found == nullptr || found->type != XML_ELEMENT_NODE) {
      throw XmlError(u"Der Knoten ist kein Element dieses XML-Dokuments.");
    }
    return found;
  }

  // Numbers are never reused, not even across loads, so a handle from an earlier
  // document answers nothing instead of naming some node of the current one.
  XmlNode HandleOf(xmlNode* node) const {
    if (node == nullptr) return XmlNode::Null;
    const auto [entry, added] = handles_.try_emplace(node, 0);
    if (added) {
      if (nextHandle_ == std::numeric_limits<std::uint32_t>::max()) {
        handles_.erase(entry);
        throw XmlError(u"Das XML-Dokument hat zu viele Knoten.");
      }
      entry->second = nextHandle_++;
      nodes_.emplace(entry->second, node);
    }
    return static_cast<XmlNode>(entry->second);
  }

  XmlLimits limits_;
  DocPtr doc_;
  Declaration declaration_;
  mutable std::unordered_map<const xmlNode*, std::uint32_t> handles_;
  mutable std::unordered_map<std::uint32_t, xmlNode*> nodes_;
  mutable std::uint32_t nextHandle_ = 1;
};

}  // namespace

LibXml2Factory::LibXml2Factory() {
  // Idempotent; done up front because libxml2 wants it before any use from threads.
  xmlInitParser();
}

std::unique_ptr<XmlDocument> LibXml2Factory::CreateDocument(const XmlLimits& limits) {
  return std::make_unique<LibXml2Document>(limits);
}

}  // namespace qn::os::host
