#include <stdexcept>
#include <utility>

#include "os/win32/com.h"
#include "os/win32/file_system_win32.h"
#include "os/win32/http_winhttp.h"
#include "os/win32/xml_msxml.h"
#include "os/win32/xml_reader_sax.h"
#include "platform/platform.h"

namespace qn::testplatform {

namespace {

// MSXML is a COM server. The tests run on the main thread, which joins an apartment
// with the first factory and stays in it until the program ends, as the programs do.
void JoinApartment() {
  static const os::win32::ComApartment com;
  if (!com.Started()) throw std::runtime_error("COM could not be initialised for MSXML");
}

}  // namespace

std::unique_ptr<os::XmlFactory> MakeXmlFactory() {
  JoinApartment();
  return std::make_unique<os::win32::MsXmlFactory>();
}

std::unique_ptr<os::XmlReaderFactory> MakeXmlReaderFactory() {
  JoinApartment();
  return std::make_unique<os::win32::SaxReaderFactory>();
}

std::unique_ptr<os::FileSystem> MakeFileSystem(os::WriteHook afterWrite) {
  return std::make_unique<os::win32::Win32FileSystem>(std::move(afterWrite));
}

std::unique_ptr<os::HttpTransport> MakeTransport() {
  return std::make_unique<os::win32::WinHttpTransport>();
}

}  // namespace qn::testplatform
