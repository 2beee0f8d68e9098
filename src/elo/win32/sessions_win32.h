#pragma once

#include <memory>

#include "elo/elo.h"
#include "os/clock.h"
#include "os/environment.h"
#include "os/win32/collation_win32.h"
#include "os/win32/http_winhttp.h"
#include "os/win32/xml_reader_sax.h"
#include "os/xml.h"

namespace qn::elo::win32 {

// The Indexserver sessions of a Windows program: SOAP over WinHTTP, replies read with
// MSXML 6's SAX reader, the system clock and the system's collation.
class Win32SessionFactory : public EloSessionFactory {
 public:
  Win32SessionFactory(os::XmlFactory& xml, os::Environment& environment)
      : sessions_(transport_, xml, reader_, {clock_, environment, collation_}) {}
  std::unique_ptr<TElo> NewSession() override { return sessions_.NewSession(); }

 private:
  os::win32::WinHttpTransport transport_;
  os::win32::SaxReaderFactory reader_;
  os::SystemClock clock_;
  os::win32::Win32Collation collation_;
  SoapSessionFactory sessions_;
};

}  // namespace qn::elo::win32
