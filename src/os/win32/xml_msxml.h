#pragma once

#include <windows.h>

#include <memory>

#include "os/xml.h"

namespace qn::os::win32 {

// The class of MSXML 6 documents, DOMDocument60. mingw-w64 has no <msxml6.h>, and the
// version-independent ProgIDs would give MSXML 3 with its weaker defaults.
extern const CLSID kClsidDomDocument60;

// XML documents parsed and written by MSXML 6. Each document must be used on the thread
// that created it, in a COM apartment (the program's entry initialises COM).
//
// MSXML 6 itself prohibits DTDs and limits the nesting. Wine's MSXML ignores both
// settings, lets namespace errors and a NUL pass, reports parse errors without a place,
// merges appended texts and saves in UTF-8 whatever the declaration names. So every rule
// is also enforced here, the same on both: a DOCTYPE in the prolog and any NUL are
// refused before parsing, a document type or too deep a nesting after it; where MSXML
// accepts an undeclared prefix, its SAX reader checks the input first, and it finds the
// place of an error that the DOM does not report. Save lets MSXML write UTF-8 and
// converts to the declared encoding here.
class MsXmlFactory : public XmlFactory {
 public:
  std::unique_ptr<XmlDocument> CreateDocument(const XmlLimits& limits) override;
};

// The class MSXML reports for the object behind a loaded document of MsXmlFactory;
// all zeros for an empty document or one of another factory. For tests that check
// which MSXML is in use.
CLSID MsXmlClassOf(const XmlDocument& document);

}  // namespace qn::os::win32
