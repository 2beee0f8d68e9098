/*
 * Turns Indexserver calls into SOAP envelopes and HTTP replies back into typed records. A request
 * is built by appending parts to one growing string, which Finish closes. A reply goes through
 * Parse, which sorts out transport errors, broken XML and SOAP faults, and then through a Decoder
 * that walks the result element and picks a Member overload by record type. One Decoder serves one
 * reply, because its id index, its stack of open elements and its value count describe that reply.
 * Every failure raised here is an IxError or IxFault with German text.
 */
#include "elo/ix_codec.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace qn::ix {
namespace {

using os::XmlNode;
using os::XmlNodeKind;

// Reply elements and attributes are matched against these URIs, not against prefixes, so a server
// may choose its own prefixes. The request header spells the same URIs out in its literal text,
// and both places must agree.
constexpr StringView kEnvelope = u"http://schemas.xmlsoap.org/soap/envelope/";
constexpr StringView kInstance = u"http://www.w3.org/2001/XMLSchema-instance";
constexpr StringView kEncoding = u"http://schemas.xmlsoap.org/soap/encoding/";

String Quoted(StringView text) { return u"\"" + String(text) + u"\""; }

// Appends the text as XML character data (also fit for attribute values). The text
// itself never appears in the error: it may be a password.
void AppendEscaped(std::string& out, StringView part, StringView text) {
  // The check runs before anything is appended, and the message gives only the part name and the
  // code point of the offending character.
  if (const std::size_t at = os::FindNonXmlChar(text); at != StringView::npos) {
    throw IxError(u"Der Wert für " + Quoted(part) + u" enthält das Zeichen " +
                  CodePointName(text[at]) + u", das sich in XML nicht senden lässt.");
  }
  const std::string utf8 = Utf16ToUtf8(text).value_or(std::string());
  // Working byte by byte is sound because every escaped character is ASCII and UTF-8 uses no ASCII
  // bytes inside a multi-byte sequence. For example, a<b becomes a&lt;b, while the two bytes of ü
  // are copied unchanged.
  for (const char ch : utf8) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#13;";  // a literal CR would be read back as LF
        break;
      default:
        out += ch;
    }
  }
}

// Names pass through here without XML escaping, so callers must supply valid XML names. Only
// values and namespace URIs go through AppendEscaped.
std::string Ascii(StringView name) { return Utf16ToUtf8Lenient(name); }

// The xsi prefix is declared on the envelope by the RequestWriter constructor, so this fragment is
// valid only inside such a body.
void AppendNil(std::string& out, StringView element) {
  out += "<" + Ascii(element) + " xsi:nil=\"true\"/>";
}

// An absent value and kNotGiven are both sent as nil. partName serves the error message only: for
// a field of ClientInfo it is the name of the whole part, not of the field.
void AppendText(std::string& out, StringView element, StringView partName, const Text& value) {
  if (!value || *value == kNotGiven) return AppendNil(out, element);
  const std::string name = Ascii(element);
  out += "<" + name + " xsi:type=\"xsd:string\">";
  AppendEscaped(out, partName, *value);
  out += "</" + name + ">";
}

}  // namespace

// Leaves the Envelope, Body and operation elements open. The Add methods append the parameters in
// call order, and Finish writes the matching end tags from the same operation_.
RequestWriter::RequestWriter(const Namespaces& namespaces, StringView operation)
    : operation_(Ascii(operation)) {
  body_ =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
      " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xmlns:ns0=\"";
  // Namespace URIs land in attribute values, so they need escaping too: a & or a quote in one
  // would otherwise break the envelope.
  AppendEscaped(body_, u"Namensraum der Datentypen", namespaces.types);
  body_ += "\"><soapenv:Body><ns1:" + operation_ + " xmlns:ns1=\"";
  AppendEscaped(body_, u"Namensraum der Operationen", namespaces.operations);
  body_ += "\" soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
}

void RequestWriter::AddClientInfo(StringView part, const ClientInfo& value) {
  const std::string name = Ascii(part);
  body_ += "<" + name + " xsi:type=\"ns0:ClientInfo\">";
  AppendText(body_, u"callId", part, value.callId);
  AppendText(body_, u"country", part, value.country);
  AppendText(body_, u"language", part, value.language);
  AppendText(body_, u"ticket", part, value.ticket);
  AppendText(body_, u"timeZone", part, value.timeZone);
  body_ += "</" + name + ">";
}

// The conversion to String yields a Text that always has a value, so nil is sent here only when
// the argument equals kNotGiven.
void RequestWriter::AddString(StringView part, StringView value) {
  AppendText(body_, part, part, String(value));
}

// No array and an empty array differ on the wire: nullopt gives a nil element, an empty vector
// gives an element declared as xsd:string[0] without items. Two values give xsd:string[2] and two
// item elements. An entry equal to kNotGiven becomes a nil item, so the declared count still
// matches.
void RequestWriter::AddStrings(StringView part, const std::optional<std::vector<String>>& values) {
  if (!values) return AppendNil(body_, part);
  const std::string name = Ascii(part);
  const std::string count = std::to_string(values->size());
  body_ += "<" + name + " xsi:type=\"ns0:ArrayOfstring\" soapenc:arrayType=\"xsd:string[" + count +
           "]\">";
  for (const String& value : *values) AppendText(body_, u"item", part, value);
  body_ += "</" + name + ">";
}

// Writes a record with bset as its single member, in decimal. ReadSelector reads the same shape
// back from the constants the server reports. The typeName must be the name of a type in the ns0
// namespace.
void RequestWriter::AddSelector(StringView part, StringView typeName, std::int64_t bset) {
  const std::string name = Ascii(part);
  body_ += "<" + name + " xsi:type=\"ns0:" + Ascii(typeName) + "\"><bset xsi:type=\"xsd:long\">" +
           std::to_string(bset) + "</bset></" + name + ">";
}

// Returns a completed copy and leaves body_ open, so calling it twice gives the same envelope
// twice.
std::string RequestWriter::Finish() const {
  return body_ + "</ns1:" + operation_ + "></soapenv:Body></soapenv:Envelope>";
}

namespace {

// Status 404 with the reason Not Found gives "HTTP-Status 404 (Not Found)"; without a reason the
// parentheses are dropped.
String StatusText(const os::HttpResponse& response) {
  String text = u"HTTP-Status " + FromUtf8(std::to_string(response.status));
  if (!response.reason.empty()) text += u" (" + FromUtf8(response.reason) + u")";
  return text;
}

// Used by Parse for a status other than 200 when the body offers no SOAP fault that would explain
// more.
[[noreturn]] void FailStatus(const os::HttpResponse& response) {
  throw IxError(u"Der Indexserver hat die Anfrage mit " + StatusText(response) + u" beantwortet.");
}

// An empty body counts as blank too, since all_of is true for an empty range.
bool IsBlank(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Reads the values of one parsed reply, following href="#id" to the element that
// carries the id, wherever it stands in the body.
class Decoder {
 public:
  // Indexes every element below the body that has an id, before any value is read, so a reference
  // may point forwards or backwards. The explicit stack keeps deep replies off the call stack.
  // When an id occurs twice, try_emplace keeps the one the walk met first, which need not be the
  // first in document order. The document is held by reference and must outlive the decoder.
  Decoder(const os::XmlDocument& doc, XmlNode body, const ReplyLimits& limits)
      : doc_(doc), limits_(limits) {
    std::vector<XmlNode> pending{body};
    while (!pending.empty()) {
      const XmlNode node = pending.back();
      pending.pop_back();
      for (const XmlNode child : doc_.ChildNodes(node)) {
        if (doc_.Kind(child) != XmlNodeKind::Element) continue;
        if (auto id = doc_.Attribute(child, {}, u"id")) ids_.try_emplace(*std::move(id), child);
        pending.push_back(child);
      }
    }
  }

  // The element that holds the value: the element itself, or the target of its href.
  XmlNode Target(XmlNode node) const {
    // Follows at most 16 references; a seventeenth in the chain throws, which also ends a loop
    // such as #a to #b to #a. A null node skips the loop and comes back as null, so callers may
    // pass a missing element.
    for (int hops = 0; node != XmlNode::Null; ++hops) {
      const auto href = doc_.Attribute(node, {}, u"href");
      if (!href) return node;
      if (hops >= 16) throw Unfit(u"Die Verweise (href) der Antwort bilden einen Kreis.");
      if (href->empty() || href->front() != u'#') {
        throw Unfit(u"Der Verweis " + Quoted(*href) + u" zeigt aus der Antwort hinaus.");
      }
      // The ids are stored without the leading #, so href="#id3" is looked up as id3.
      const auto found = ids_.find(href->substr(1));
      if (found == ids_.end()) {
        throw Unfit(u"Der Verweis " + Quoted(*href) + u" hat kein Ziel in der Antwort.");
      }
      node = found->second;
    }
    return node;
  }

  // Looks at this element alone and follows no href. Callers resolve the node with Target first,
  // because the nil mark may stand on the referenced element.
  bool IsNil(XmlNode node) const {
    const auto nil = doc_.Attribute(node, kInstance, u"nil");
    return nil && (*nil == u"true" || *nil == u"1");
  }

  // Keeps missing and empty apart: a null or nil element gives nullopt, an element without text
  // gives an empty string. Text and CDATA pieces are joined in order, so ab followed by a CDATA
  // section cd reads as abcd; child elements contribute nothing.
  Text ReadText(XmlNode node) {
    node = Target(node);
    if (node == XmlNode::Null || IsNil(node)) return std::nullopt;
    String text;
    for (const XmlNode child : doc_.ChildNodes(node)) {
      const XmlNodeKind kind = doc_.Kind(child);
      if (kind == XmlNodeKind::Text || kind == XmlNodeKind::CData) text += doc_.Value(child);
    }
    return text;
  }

  // A missing or nil element yields 0 without a range check. Surrounding blanks are trimmed first
  // because from_chars does not skip them, and the end pointer must reach the last character: " 42
  // " gives 42, while "42x", "+42" and an empty element throw.
  std::int64_t ReadInteger(XmlNode node, std::int64_t min, std::int64_t max) {
    const Text text = ReadText(node);
    if (!text) return 0;
    const std::string digits = Utf16ToUtf8Lenient(Trim(*text));
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value < min || value > max) {
      throw Unfit(u"Der Wert " + Quoted(*text) + u" von " + Quoted(doc_.LocalName(node)) +
                  u" ist keine passende ganze Zahl.");
    }
    return value;
  }

  // The cast loses nothing because ReadInteger has already enforced the 32-bit range: 2147483647
  // is accepted, 2147483648 throws.
  std::int32_t ReadInt(XmlNode node) {
    return static_cast<std::int32_t>(ReadInteger(node, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
  }
  std::int64_t ReadLong(XmlNode node) {
    return ReadInteger(node, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max());
  }
  // Accepts exactly the four spellings of xsd:boolean after trimming. Case matters, so TRUE
  // throws; a missing or nil element reads as false.
  bool ReadBool(XmlNode node) {
    const Text text = ReadText(node);
    if (!text) return false;
    const String value = Trim(*text);
    if (value == u"true" || value == u"1") return true;
    if (value == u"false" || value == u"0") return false;
    throw Unfit(u"Der Wert " + Quoted(*text) + u" von " + Quoted(doc_.LocalName(node)) +
                u" ist kein Wahrheitswert.");
  }

  // Calls each(name, element) for the child elements of a record or the items of an
  // array; a nil or missing value has none. The declared length of an array
  // (soapenc:arrayType) is not trusted: only elements that are there are visited.
  template <class Each>
  void ForEachChild(XmlNode node, Each each) {
    node = Target(node);
    if (node == XmlNode::Null || IsNil(node)) return;
    // open_ holds only the elements whose children are being read right now. Two siblings may
    // therefore refer to the same target, while an element reached again from inside itself is
    // rejected.
    if (std::find(open_.begin(), open_.end(), node) != open_.end()) {
      throw Unfit(u"Die Antwort enthält einen Wert, der sich selbst enthält.");
    }
    // With maxNesting 4, four elements may be open at once and a fifth throws. EditInfo already
    // needs four: the record, its document, the docs array and one DocVersion.
    if (open_.size() >= limits_.maxNesting) {
      throw Unfit(u"Die Werte der Antwort sind zu tief verschachtelt.");
    }
    open_.push_back(node);
    for (const XmlNode child : doc_.ChildNodes(node)) {
      if (doc_.Kind(child) != XmlNodeKind::Element) continue;
      // The count runs over the whole reply, not per array, and a shared target is counted again
      // each time it is read. A small reply with many references to one large value is bounded
      // this way too.
      if (++values_ > limits_.maxValues) {
        throw Unfit(u"Die Antwort enthält mehr als " + FromUtf8(std::to_string(limits_.maxValues)) +
                    u" Werte.");
      }
      each(doc_.LocalName(child), child);
    }
    open_.pop_back();
  }

  // Item element names are ignored; position alone decides. A null or nil node gives an empty
  // vector.
  template <class Item, class Read>
  std::vector<Item> ReadArray(XmlNode node, Read read) {
    std::vector<Item> items;
    ForEachChild(node, [&](const String&, XmlNode item) { items.push_back(read(item)); });
    CheckDeclaredLength(node, items.size());
    return items;
  }

  // An array whose declared length (soapenc:arrayType "T[n]") differs from the items
  // it holds is a broken reply; nothing is ever allocated for the declared length.
  void CheckDeclaredLength(XmlNode node, std::size_t count) const {
    // The attribute stands on the element that holds the items, so the reference is resolved
    // first. In ns0:UserInfo[2] the brackets are at 12 and 14, which leaves the digit 2 to compare
    // with the count. A form without a plain number, such as T[] or T[2,3], declares nothing
    // comparable and is skipped.
    node = Target(node);
    if (node == XmlNode::Null) return;
    const auto type = doc_.Attribute(node, kEncoding, u"arrayType");
    if (!type) return;
    const auto open = type->rfind(u'[');
    const auto close = type->rfind(u']');
    if (open == String::npos || close == String::npos || close <= open + 1) return;
    const StringView digits = StringView(*type).substr(open + 1, close - open - 1);
    // At most 12 digits are accepted, so the sum below cannot overflow 64 bits.
    if (digits.size() > 12 || !std::all_of(digits.begin(), digits.end(),
                                           [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
      return;
    }
    std::uint64_t declared = 0;
    for (const char16_t c : digits) declared = declared * 10 + static_cast<std::uint64_t>(c - u'0');
    if (declared != count) {
      throw Unfit(u"Ein Feld der Antwort kündigt " + String(digits) +
                  u" Elemente an, enthält aber " + FromUtf8(std::to_string(count)) + u".");
    }
  }

  // Member is chosen by the type of Record. Members absent from the reply keep the value the
  // record was created with, unknown names are passed over, and of a repeated member the last one
  // counts.
  template <class Record>
  Record Read(XmlNode node) {
    Record record;
    ForEachChild(node, [&](const String& name, XmlNode member) { Member(record, name, member); });
    return record;
  }

  template <class Record>
  std::vector<Record> ReadRecords(XmlNode node) {
    return ReadArray<Record>(node, [this](XmlNode item) { return Read<Record>(item); });
  }

  // Returns the error instead of throwing it, so that the throw stays visible at each call site.
  static IxError Unfit(StringView reason) {
    return IxError(u"Die Antwort des Indexservers passt nicht zur Schnittstelle: " +
                   String(reason));
  }

 private:
  // The Member overloads compare local names exactly, with case, and ignore the namespace. A new
  // field needs its own line here, or its value is silently dropped.
  void Member(ClientInfo& r, const String& name, XmlNode node) {
    if (name == u"callId") r.callId = ReadText(node);
    if (name == u"country") r.country = ReadText(node);
    if (name == u"language") r.language = ReadText(node);
    if (name == u"ticket") r.ticket = ReadText(node);
    if (name == u"timeZone") r.timeZone = ReadText(node);
  }
  void Member(UserInfo& r, const String& name, XmlNode node) {
    if (name == u"id") r.id = ReadInt(node);
    if (name == u"name") r.name = ReadText(node);
    if (name == u"keylist") {
      r.keylist = ReadArray<std::int32_t>(node, [this](XmlNode item) { return ReadInt(item); });
    }
    if (name == u"desc") r.desc = ReadText(node);
    if (name == u"guid") r.guid = ReadText(node);
    if (name == u"parent") r.parent = ReadInt(node);
    if (name == u"type") r.type = ReadInt(node);
  }
  void Member(LoginResult& r, const String& name, XmlNode node) {
    if (name == u"clientInfo") r.clientInfo = Read<ClientInfo>(node);
    if (name == u"ticketLifetime") r.ticketLifetime = ReadInt(node);
    // Without the nil test, Read would turn a nil user into a default UserInfo, and the caller
    // could not tell it from a real one. Target comes first because the nil mark may sit on the
    // referenced element.
    if (name == u"user" && !IsNil(Target(node))) r.user = Read<UserInfo>(node);
  }
  void Member(ServerInfo& r, const String& name, XmlNode node) {
    if (name == u"version") r.version = ReadText(node);
    if (name == u"replProcessOnServerId") r.replProcessOnServerId = ReadText(node);
  }
  void Member(UserName& r, const String& name, XmlNode node) {
    if (name == u"id") r.id = ReadInt(node);
    if (name == u"name") r.name = ReadText(node);
    if (name == u"flags") r.flags = ReadInt(node);
    if (name == u"type") r.type = ReadInt(node);
  }
  void Member(KeyInfo& r, const String& name, XmlNode node) {
    if (name == u"id") r.id = ReadInt(node);
    if (name == u"name") r.name = ReadText(node);
  }
  void Member(MaskName& r, const String& name, XmlNode node) {
    if (name == u"id") r.id = ReadInt(node);
    if (name == u"name") r.name = ReadText(node);
    if (name == u"guid") r.guid = ReadText(node);
    if (name == u"documentMask") r.documentMask = ReadBool(node);
    if (name == u"folderMask") r.folderMask = ReadBool(node);
    if (name == u"searchMask") r.searchMask = ReadBool(node);
  }
  void Member(DocMaskLine& r, const String& name, XmlNode node) {
    if (name == u"id") r.id = ReadInt(node);
    if (name == u"name") r.name = ReadText(node);
    if (name == u"key") r.key = ReadText(node);
  }
  void Member(DocMask& r, const String& name, XmlNode node) {
    if (name == u"id") r.id = ReadInt(node);
    if (name == u"name") r.name = ReadText(node);
    if (name == u"guid") r.guid = ReadText(node);
    if (name == u"lines") r.lines = ReadRecords<DocMaskLine>(node);
  }
  void Member(DocVersion& r, const String& name, XmlNode node) {
    if (name == u"id") r.id = ReadInt(node);
    if (name == u"url") r.url = ReadText(node);
    if (name == u"version") r.version = ReadText(node);
    if (name == u"guid") r.guid = ReadText(node);
  }
  void Member(Document& r, const String& name, XmlNode node) {
    if (name == u"objId") r.objId = ReadInt(node);
    if (name == u"docs") r.docs = ReadRecords<DocVersion>(node);
  }
  void Member(EditInfo& r, const String& name, XmlNode node) {
    if (name == u"maskNames") r.maskNames = ReadRecords<MaskName>(node);
    // As with the user of a login, a nil document leaves r.document untouched instead of storing a
    // default record.
    if (name == u"document" && !IsNil(Target(node))) r.document = Read<Document>(node);
  }
  void Member(ConfigFile& r, const String& name, XmlNode node) {
    if (name == u"name") r.name = ReadText(node);
    if (name == u"dir") r.dir = ReadText(node);
    if (name == u"url") r.url = ReadText(node);
    if (name == u"isDirectory") r.isDirectory = ReadBool(node);
  }
  // Fills the selector in place, so a reply without bset leaves its value as it was. It goes
  // through ForEachChild and so counts towards the nesting and value limits.
  template <class Selector>
  void ReadSelector(Selector& r, XmlNode node) {
    ForEachChild(node, [&](const String& name, XmlNode member) {
      if (name == u"bset") r.bset = ReadLong(member);
    });
  }
  void Member(CheckoutUsersC& r, const String& name, XmlNode node) {
    if (name == u"BY_IDS") ReadSelector(r.BY_IDS, node);
    if (name == u"GROUPS_OF_MEMBER_RECURSIVE") ReadSelector(r.GROUPS_OF_MEMBER_RECURSIVE, node);
    if (name == u"ALL_GROUPS") ReadSelector(r.ALL_GROUPS, node);
    if (name == u"ALL_USERS") ReadSelector(r.ALL_USERS, node);
  }
  void Member(LockC& r, const String& name, XmlNode node) {
    if (name == u"NO") ReadSelector(r.NO, node);
  }
  void Member(ConfigFileC& r, const String& name, XmlNode node) {
    if (name == u"mbNoFileData") ReadSelector(r.mbNoFileData, node);
  }
  void Member(DocMaskC& r, const String& name, XmlNode node) {
    if (name == u"mbAll") ReadSelector(r.mbAll, node);
  }
  void Member(EditInfoC& r, const String& name, XmlNode node) {
    if (name == u"mbBasicData") ReadSelector(r.mbBasicData, node);
    if (name == u"mbDocument") ReadSelector(r.mbDocument, node);
  }
  // The constants nest three deep, from this record through a group such as CheckoutUsersC to the
  // selector, so maxNesting must be at least 3 for getConstants.
  void Member(IXServicePortC& r, const String& name, XmlNode node) {
    if (name == u"CHECKOUT_USERS") r.CHECKOUT_USERS = Read<CheckoutUsersC>(node);
    if (name == u"LOCK") r.LOCK = Read<LockC>(node);
    if (name == u"CONFIG_FILE") r.CONFIG_FILE = Read<ConfigFileC>(node);
    if (name == u"DOC_MASK") r.DOC_MASK = Read<DocMaskC>(node);
    if (name == u"EDIT_INFO") r.EDIT_INFO = Read<EditInfoC>(node);
  }

  const os::XmlDocument& doc_;
  ReplyLimits limits_;
  // Filled by the constructor and only read afterwards.
  std::unordered_map<String, XmlNode> ids_;
  // The path from the outermost value to the current one. An exception leaves its entries in
  // place, so a decoder must not be used again after a throw.
  std::vector<XmlNode> open_;
  std::size_t values_ = 0;
};

// With an empty localName the first child element of any name matches and namespaceUri is ignored.
// Only direct children are looked at; text and comments between them are skipped.
XmlNode FirstElement(const os::XmlDocument& doc, XmlNode parent, StringView localName = {},
                     StringView namespaceUri = {}) {
  for (const XmlNode child : doc.ChildNodes(parent)) {
    if (doc.Kind(child) != XmlNodeKind::Element) continue;
    if (localName.empty() ||
        (doc.LocalName(child) == localName && doc.NamespaceUri(child) == namespaceUri)) {
      return child;
    }
  }
  return XmlNode::Null;
}

// A parsed reply: the document, its SOAP Body and the first child of the response
// element (the return part; null for an operation without result).
struct Reply {
  // The nodes below belong to this document, so the Reply must stay alive as long as a Decoder
  // reads from them.
  std::unique_ptr<os::XmlDocument> doc;
  XmlNode body = XmlNode::Null;
  XmlNode result = XmlNode::Null;
  String responseName;
};

Reply Parse(os::XmlFactory& xml, const os::HttpResponse& response, const ReplyLimits& limits) {
  // A status other than 200 is not rejected at once, because SOAP 1.1 sends faults with HTTP 500
  // and their text says more than the status. Each check below that fails reports the status
  // first, so an HTML error page sent with 404 appears as HTTP 404 and not as broken XML.
  const bool ok = response.status == 200;
  if (IsBlank(response.body)) {
    if (!ok) FailStatus(response);
    throw IxError(u"Die Antwort des Indexservers ist leer.");
  }
  Reply reply;
  reply.doc = xml.CreateDocument(limits.xml);
  try {
    reply.doc->Load(response.body);
  } catch (const os::XmlError& error) {
    if (!ok) FailStatus(response);
    throw IxError(u"Die Antwort des Indexservers ist kein gültiges XML.\r\n" + error.Message());
  }
  const os::XmlDocument& doc = *reply.doc;
  const XmlNode envelope = doc.DocumentElement();
  if (doc.LocalName(envelope) != u"Envelope" || doc.NamespaceUri(envelope) != kEnvelope) {
    if (!ok) FailStatus(response);
    throw IxError(u"Die Antwort des Indexservers ist keine SOAP-Nachricht.");
  }
  reply.body = FirstElement(doc, envelope, u"Body", kEnvelope);
  if (reply.body == XmlNode::Null) {
    if (!ok) FailStatus(response);
    throw IxError(u"Die Antwort des Indexservers enthält keinen SOAP-Body.");
  }
  // Faults are looked for whatever the status is, so one sent with 200 is thrown as well.
  if (const XmlNode fault = FirstElement(doc, reply.body, u"Fault", kEnvelope);
      fault != XmlNode::Null) {
    // faultcode and faultstring are unqualified; their text is passed on as it is.
    Decoder decoder(doc, reply.body, limits);
    Text faultString;
    Text faultCode;
    for (const XmlNode child : doc.ChildNodes(fault)) {
      if (doc.Kind(child) != XmlNodeKind::Element) continue;
      if (doc.LocalName(child) == u"faultstring") faultString = decoder.ReadText(child);
      if (doc.LocalName(child) == u"faultcode") faultCode = decoder.ReadText(child);
    }
    // A missing, nil or empty faultstring is replaced, so the IxFault always carries a readable
    // message.
    if (!faultString || faultString->empty()) {
      faultString = u"Der Indexserver meldet einen Fehler ohne Beschreibung (" +
                    faultCode.value_or(u"kein Fehlercode") + u").";
    }
    throw IxFault(*std::move(faultString), faultCode.value_or(String()));
  }
  // A well-formed body without a fault does not make up for a bad status. This test must come
  // after the fault check, or the fault text would be lost.
  if (!ok) FailStatus(response);
  const XmlNode responseElement = FirstElement(doc, reply.body);
  if (responseElement == XmlNode::Null) {
    throw IxError(u"Die Antwort des Indexservers enthält kein Antwortelement.");
  }
  // The name of the response element is not compared with the operation; it is kept for the error
  // message in DecodeRecord.
  reply.responseName = doc.LocalName(responseElement);
  reply.result = FirstElement(doc, responseElement);
  return reply;
}

// A single record must be present: a missing or nil result throws here, whereas DecodeRecords
// turns the same reply into an empty vector.
template <class Record>
Record DecodeRecord(os::XmlFactory& xml, const os::HttpResponse& response,
                    const ReplyLimits& limits) {
  const Reply reply = Parse(xml, response, limits);
  Decoder decoder(*reply.doc, reply.body, limits);
  if (reply.result == XmlNode::Null || decoder.IsNil(decoder.Target(reply.result))) {
    throw IxError(u"Die Antwort des Indexservers (" + reply.responseName +
                  u") enthält kein Ergebnis.");
  }
  return decoder.Read<Record>(reply.result);
}

template <class Record>
std::vector<Record> DecodeRecords(os::XmlFactory& xml, const os::HttpResponse& response,
                                  const ReplyLimits& limits) {
  const Reply reply = Parse(xml, response, limits);
  Decoder decoder(*reply.doc, reply.body, limits);
  // A null result needs no test of its own, since ForEachChild and CheckDeclaredLength both return
  // early on it.
  return decoder.ReadRecords<Record>(reply.result);
}

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace

// Defined in this source file, so callers can link only against the instantiations listed at the
// end. A new result type needs a Member overload and a QN_IX_REPLY line.
template <class Result>
Result DecodeReply(os::XmlFactory& xml, const os::HttpResponse& response,
                   const ReplyLimits& limits) {
  if constexpr (std::is_same_v<Result, NoResult>) {
    // The parsed reply is dropped; the call is made for its exceptions, so that a fault or bad
    // status still reaches the caller.
    Parse(xml, response, limits);
    return {};
  } else if constexpr (IsVector<Result>::value) {
    return DecodeRecords<typename Result::value_type>(xml, response, limits);
  } else {
    return DecodeRecord<Result>(xml, response, limits);
  }
}

// Instantiates the single and the vector form for a record type, whether or not an operation
// returns both.
#define QN_IX_REPLY(Record)                                                     \
  template Record DecodeReply<Record>(os::XmlFactory&, const os::HttpResponse&, \
                                      const ReplyLimits&);                      \
  template std::vector<Record> DecodeReply<std::vector<Record>>(                \
      os::XmlFactory&, const os::HttpResponse&, const ReplyLimits&);

// Instantiated on its own because the macro would also demand a vector of NoResult, for which
// there is no Member overload.
template NoResult DecodeReply<NoResult>(os::XmlFactory&, const os::HttpResponse&,
                                        const ReplyLimits&);
QN_IX_REPLY(LoginResult)
QN_IX_REPLY(IXServicePortC)
QN_IX_REPLY(ServerInfo)
QN_IX_REPLY(UserInfo)
QN_IX_REPLY(UserName)
QN_IX_REPLY(KeyInfo)
QN_IX_REPLY(EditInfo)
QN_IX_REPLY(DocMask)
QN_IX_REPLY(ConfigFile)

#undef QN_IX_REPLY

}  // namespace qn::ix
