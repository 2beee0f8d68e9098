#pragma once

#include "common/text.h"
#include "os/xml.h"

namespace qn {

// Typed views of Config.xml:
//   <program><ELO><IX><User/><Password/><WSDL/></IX></ELO></program>
// A view holds no data of its own: every read and write goes straight to the
// document, which must outlive the view. A child element is the first one with
// exactly that name (no namespace); when there is none, an empty one is created and
// appended as the parent's last child, in memory only.
class TXMLElementView {
 public:
  TXMLElementView(os::XmlDocument& document, os::XmlNode element)
      : FDocument(&document), FElement(element) {}
  os::XmlNode Node() const { return FElement; }

 protected:
  os::XmlDocument& Document() const { return *FDocument; }
  // The first child element called name, created and appended when missing.
  os::XmlNode Child(StringView name) const;
  // The text of the child element called name. An element without content reads
  // as the empty text; anything but one text or CDATA node raises XmlError.
  String ChildText(StringView name) const;
  // Replaces the text of the child element called name, under the same rule.
  void SetChildText(StringView name, StringView value) const;

 private:
  os::XmlDocument* FDocument;
  os::XmlNode FElement;
};

class IXMLIXType : public TXMLElementView {
 public:
  using TXMLElementView::TXMLElementView;
  String User() const { return ChildText(u"User"); }
  String Password() const { return ChildText(u"Password"); }
  String WSDL() const { return ChildText(u"WSDL"); }
  void SetUser(StringView value) const { SetChildText(u"User", value); }
  void SetPassword(StringView value) const { SetChildText(u"Password", value); }
  void SetWSDL(StringView value) const { SetChildText(u"WSDL", value); }
};

class IXMLELOType : public TXMLElementView {
 public:
  using TXMLElementView::TXMLElementView;
  IXMLIXType IX() const { return {Document(), Child(u"IX")}; }
};

class IXMLProgramType : public TXMLElementView {
 public:
  using TXMLElementView::TXMLElementView;
  IXMLELOType ELO() const { return {Document(), Child(u"ELO")}; }
};

// Binds the document element; raises XmlError unless it is "program" without
// namespace.
IXMLProgramType Getprogram(os::XmlDocument& document);

}  // namespace qn
