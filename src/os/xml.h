#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/text.h"

namespace qn::os {

// Raised when a document cannot be parsed, serialised or changed as asked.
class XmlError : public Error {
 public:
  using Error::Error;
};

// Limits every parse enforces. DTDs (and with them every entity), external
// resources and network access are refused always, whatever the limits.
struct XmlLimits {
  std::size_t maxBytes = 8u * 1024u * 1024u;  // larger input is refused before parsing
  unsigned maxDepth = 256;                    // element nesting
};

// A node of one document: valid while the document lives and the node is part of
// it. The null node answers every query with "nothing" (empty list, empty text).
enum class XmlNode : std::uint32_t { Null = 0 };

enum class XmlNodeKind { None, Element, Text, CData, Comment, ProcessingInstruction, Other };

// A parsed XML document (DOM) that keeps everything it read: comments, processing
// instructions, the declaration and whitespace survive a round trip. Texts are
// UTF-16; names compare exactly (case-sensitive).
class XmlDocument {
 public:
  virtual ~XmlDocument() = default;

  // Parses a complete document from its bytes, in whatever encoding it declares or
  // its byte order mark shows; replaces any earlier content. Throws XmlError for
  // anything malformed, any DTD, input above the size limit or nesting deeper than
  // the limit; the document is then empty.
  virtual void Load(std::string_view bytes) = 0;

  virtual XmlNode DocumentElement() const = 0;
  // All child nodes of an element (or of the document for the null node), in order.
  virtual std::vector<XmlNode> ChildNodes(XmlNode parent) const = 0;
  virtual XmlNodeKind Kind(XmlNode node) const = 0;
  virtual String LocalName(XmlNode node) const = 0;     // element name without prefix
  virtual String NamespaceUri(XmlNode node) const = 0;  // empty for none
  virtual String Value(XmlNode node) const = 0;         // text, CDATA or comment content
  // The attribute's value, nullopt when absent; an empty namespace URI means none.
  virtual std::optional<String> Attribute(XmlNode element, StringView namespaceUri,
                                          StringView localName) const = 0;

  // Appends a new element without namespace as the parent's last child.
  virtual XmlNode AppendElement(XmlNode parent, StringView name) = 0;
  // Appends a new text node as the parent's last child.
  virtual XmlNode AppendText(XmlNode parent, StringView text) = 0;
  // Replaces the content of a text or CDATA node.
  virtual void SetValue(XmlNode node, StringView text) = 0;

  // The whole document as bytes in the encoding its declaration names (UTF-8 when it
  // names none), keeping the declaration.
  virtual std::string Save() const = 0;
};

// Reasons every XML implementation gives in the same words.
inline constexpr StringView kNoDtd = u"Eine DTD (<!DOCTYPE ...>) ist nicht erlaubt.";
inline constexpr StringView kNotWellFormed = u"Das Dokument ist nicht wohlgeformt.";

// "Die XML-Daten konnten nicht gelesen werden (Zeile l, Spalte c): reason"; a place
// that is not known (0) is left out. The message of every parse error.
String XmlReadFailure(long line, long column, StringView reason);
// "Die Elemente sind tiefer als N Ebenen verschachtelt."
String XmlTooDeep(unsigned maxDepth);
// Where the text holds the first UTF-16 unit that no XML 1.0 document may contain: a
// control character other than tab, line feed and carriage return, U+FFFE, U+FFFF or a
// surrogate without its partner. npos when there is none.
std::size_t FindNonXmlChar(StringView text);
// Throws XmlError naming the first such unit: the one check before text enters a
// document, so that a save never writes malformed output.
void CheckXmlText(StringView text);

// Refuses, before any parsing, input above the limit or above parserMax (what the
// parser itself can take), and empty input.
void CheckXmlSize(std::string_view bytes, const XmlLimits& limits, std::size_t parserMax);

// Creates empty documents of one implementation with the given limits.
class XmlFactory {
 public:
  virtual ~XmlFactory() = default;
  virtual std::unique_ptr<XmlDocument> CreateDocument(const XmlLimits& limits) = 0;
};

}  // namespace qn::os
