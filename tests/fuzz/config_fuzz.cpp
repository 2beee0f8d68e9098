// Config.xml as both programs load it (TDMXML from an in-memory file, the typed views):
// any bytes must load or fail with XmlError, never another exception, a crash or a
// sanitizer report. A file that loads must take new values through the views, save,
// and load again with exactly those values. Input: the file's bytes.
#include <cstdint>

#include "config/config.h"
#include "config/dmxml.h"
#include "fakes/fake_files.h"
#include "fuzz_support.h"
#include "os/host/xml_libxml2.h"

namespace qn::fuzz {
namespace {

const String kPath = u"C:\\Quillon\\Config.xml";

struct Values {
  String user;
  String password;
  String wsdl;
  bool operator==(const Values&) const = default;
};

Values Read(const IXMLIXType& ix) { return {ix.User(), ix.Password(), ix.WSDL()}; }

// Markup characters and a non-ASCII one, so that the save must escape and encode them;
// no "]]>", which a CDATA section refuses (XmlError) and would end the run before the save.
String Edited(const String& value) { return value + u"<&>\"']]\u00E4"; }

}  // namespace
}  // namespace qn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qn;
  static os::host::LibXml2Factory xml;
  fakes::FakeFileSystem files;
  files.files[fuzz::kPath] = std::string(fuzz::BytesOf(data, size));

  fuzz::Values edited;
  try {
    TDMXML config(xml, files);
    config.Open(fuzz::kPath);
    const IXMLIXType ix = Getprogram(*config.XMLDoc).ELO().IX();
    const fuzz::Values loaded = fuzz::Read(ix);
    edited = {fuzz::Edited(loaded.user), fuzz::Edited(loaded.password), fuzz::Edited(loaded.wsdl)};
    ix.SetUser(edited.user);
    ix.SetPassword(edited.password);
    ix.SetWSDL(edited.wsdl);
    config.Save();
  } catch (const os::XmlError&) {
    fuzz::Check(files.replaced == 0, "a configuration that failed was saved");
    return 0;
  }

  TDMXML reloaded(xml, files);
  reloaded.Open(fuzz::kPath);
  fuzz::Check(fuzz::Read(Getprogram(*reloaded.XMLDoc).ELO().IX()) == edited,
              "the saved configuration does not load with the values written");
  return 0;
}
