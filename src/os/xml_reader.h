#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "os/xml.h"

namespace qn::os {

// A forward-only reader over the elements of one document, for large inputs of which
// only a few elements matter. It reports element start and end tags only; text,
// comments and processing instructions are passed over. The same protections as the
// DOM apply: any DTD is refused, nothing is loaded from outside, no entity but the five
// predefined ones is known, and XmlLimits bound the input size and the nesting.
class XmlReader {
 public:
  virtual ~XmlReader() = default;

  // Moves to the next start or end tag; false once the document has ended. Throws
  // XmlError for malformed input, a DTD or nesting deeper than the limit.
  virtual bool Read() = 0;
  // Whether the current tag closes an element. Every element reports a start and an
  // end tag, an empty one (<a/>) too.
  virtual bool IsEndElement() const = 0;
  // 0 for the document element, 1 for its children and so on.
  virtual unsigned Depth() const = 0;
  virtual String LocalName() const = 0;
  virtual String NamespaceUri() const = 0;  // empty for none
  // An attribute of the current start tag, nullopt when absent; an empty namespace
  // URI means none.
  virtual std::optional<String> Attribute(StringView namespaceUri, StringView localName) const = 0;
  // Passes over the content of the current start tag: the next Read moves to what
  // follows its end tag; neither the content nor that end tag is reported.
  virtual void Skip() = 0;
};

class XmlReaderFactory {
 public:
  virtual ~XmlReaderFactory() = default;
  // A reader over the bytes, which must outlive it. The size limit is checked here;
  // everything else while reading.
  virtual std::unique_ptr<XmlReader> Open(std::string_view bytes, const XmlLimits& limits) = 0;
};

}  // namespace qn::os
