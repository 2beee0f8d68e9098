#pragma once

#include <memory>

#include "os/file_system.h"
#include "os/http.h"
#include "os/xml.h"
#include "os/xml_reader.h"

// The real implementations of the os/ interfaces in this build, for the suites and the
// benchmark that run against the interfaces only: libxml2, libcurl and POSIX files on the
// host (host_platform.cpp); MSXML 6 (DOM and SAX), WinHTTP and Win32 files on Windows
// (win32_platform.cpp).
namespace qn::testplatform {

std::unique_ptr<os::XmlFactory> MakeXmlFactory();
std::unique_ptr<os::XmlReaderFactory> MakeXmlReaderFactory();
std::unique_ptr<os::FileSystem> MakeFileSystem(os::WriteHook afterWrite = {});
std::unique_ptr<os::HttpTransport> MakeTransport();

}  // namespace qn::testplatform
