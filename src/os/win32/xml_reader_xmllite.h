#pragma once

#include <memory>
#include <string_view>

#include "os/xml_reader.h"

namespace qn::os::win32 {

// Streaming readers on XmlLite (xmllite.dll, part of Windows and of Wine), loaded from
// the system folder on first use. The input checks of the DOM run first (size, DOCTYPE
// in the prolog, NUL); XmlLite then runs with DTDs prohibited and no resolver. The
// nesting, undeclared prefixes and the document's completeness are checked here as it
// reads, since Wine's XmlLite lets them pass. (It also lets an undefined entity in a
// text pass; texts are never reported.)
class XmlLiteReaderFactory : public XmlReaderFactory {
 public:
  std::unique_ptr<XmlReader> Open(std::string_view bytes, const XmlLimits& limits) override;
};

}  // namespace qn::os::win32
