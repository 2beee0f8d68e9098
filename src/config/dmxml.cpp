#include "config/dmxml.h"

namespace qn {

TDMXML::TDMXML(os::XmlFactory& factory, os::FileSystem& files)
    : XMLDoc(factory.CreateDocument(os::XmlLimits{kMaxConfigBytes, 64})), FFiles(files) {}

void TDMXML::Open(const String& fileName) {
  FFileName = fileName;
  XMLDoc->Load(FFiles.ReadFile(fileName, kMaxConfigBytes));
}

void TDMXML::Save() {
  // A document that failed to load is empty; writing it would destroy the file.
  if (XMLDoc->DocumentElement() == os::XmlNode::Null) {
    throw os::XmlError(u"Die Konfiguration wurde nicht geladen und kann nicht gespeichert werden.");
  }
  FFiles.ReplaceContent(FFileName, XMLDoc->Save());
}

String ConfigPathFor(StringView exePath) {
  const auto separator = exePath.find_last_of(u"\\/:");
  String folder(separator == StringView::npos ? StringView() : exePath.substr(0, separator + 1));
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  return folder + u"Config.xml";
}

}  // namespace qn
