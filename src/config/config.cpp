#include "config/config.h"

namespace qn {
namespace {

bool IsNamed(const os::XmlDocument& document, os::XmlNode node, StringView name) {
  return document.Kind(node) == os::XmlNodeKind::Element && document.LocalName(node) == name &&
         document.NamespaceUri(node).empty();
}

// The one text or CDATA node that holds an element's value; an element without
// content gets an empty text node.
os::XmlNode ValueNode(os::XmlDocument& document, os::XmlNode element, StringView name) {
  const auto children = document.ChildNodes(element);
  if (children.empty()) return document.AppendText(element, u"");
  const auto kind = document.Kind(children.front());
  if (children.size() == 1 && (kind == os::XmlNodeKind::Text || kind == os::XmlNodeKind::CData)) {
    return children.front();
  }
  throw os::XmlError(u"Das Element \"" + String(name) +
                     u"\" enthält mehr als einen einfachen Text und kann nicht als Wert "
                     u"gelesen oder geschrieben werden.");
}

}  // namespace

os::XmlNode TXMLElementView::Child(StringView name) const {
  for (const auto node : FDocument->ChildNodes(FElement)) {
    if (IsNamed(*FDocument, node, name)) return node;
  }
  return FDocument->AppendElement(FElement, name);
}

String TXMLElementView::ChildText(StringView name) const {
  return FDocument->Value(ValueNode(*FDocument, Child(name), name));
}

void TXMLElementView::SetChildText(StringView name, StringView value) const {
  FDocument->SetValue(ValueNode(*FDocument, Child(name), name), value);
}

IXMLProgramType Getprogram(os::XmlDocument& document) {
  const auto root = document.DocumentElement();
  if (!IsNamed(document, root, u"program")) {
    throw os::XmlError(u"Das Wurzelelement der Konfiguration heißt nicht \"program\".");
  }
  return {document, root};
}

}  // namespace qn
