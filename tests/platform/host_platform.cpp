/*
 * Defines the host build's factory functions: each call makes a new object, returned as its os/
 * interface and owned by the caller, with no state kept here and no set-up call needed first.
 */
#include <utility>

#include "os/host/file_system_posix.h"
#include "os/host/http_curl.h"
#include "os/host/xml_libxml2.h"
#include "os/host/xml_reader_libxml2.h"
#include "platform/platform.h"

namespace qn::testplatform {

std::unique_ptr<os::XmlFactory> MakeXmlFactory() {
  return std::make_unique<os::host::LibXml2Factory>();
}

std::unique_ptr<os::XmlReaderFactory> MakeXmlReaderFactory() {
  return std::make_unique<os::host::LibXml2ReaderFactory>();
}

std::unique_ptr<os::FileSystem> MakeFileSystem(os::WriteHook afterWrite) {
  return std::make_unique<os::host::PosixFileSystem>(std::move(afterWrite));
}

std::unique_ptr<os::HttpTransport> MakeTransport() {
  return std::make_unique<os::host::CurlTransport>();
}

}  // namespace qn::testplatform
