#pragma once

#include <memory>

#include "os/xml.h"

namespace qn::os::host {

// XML documents parsed and written by libxml2 (host build). The parser refuses every
// DTD, loads nothing from outside, substitutes no entities and processes no XInclude;
// it never changes libxml2's process-wide settings.
class LibXml2Factory : public XmlFactory {
 public:
  LibXml2Factory();
  std::unique_ptr<XmlDocument> CreateDocument(const XmlLimits& limits) override;
};

}  // namespace qn::os::host
