#pragma once

#include <libxml/xmlerror.h>
#include <libxml/xmlstring.h>

#include <string_view>

// What both libxml2 parsers of the host build need.
namespace qn::os::host {

// libxml2 2.12 made the structured error callback take a const error.
#if LIBXML_VERSION >= 21200
using ErrorPtr = const xmlError*;
#else
using ErrorPtr = xmlError*;
#endif

// libxml2's UTF-8 text as a view; null gives the empty view.
inline std::string_view View(const xmlChar* text) {
  return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

}  // namespace qn::os::host
