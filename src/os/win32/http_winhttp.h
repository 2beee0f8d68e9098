#pragma once

#include <memory>

#include "os/http.h"

namespace qn::os::win32 {

// HttpTransport over WinHTTP: each session owns one WinHTTP session handle and one
// connect handle per server, whose kept-alive connection serves every call. The proxy
// is the one the system is configured with.
class WinHttpTransport : public HttpTransport {
 public:
  std::unique_ptr<HttpSession> OpenSession(const HttpLimits& limits) override;
};

}  // namespace qn::os::win32
