#pragma once

#include <memory>
#include <string>

#include "os/http.h"

namespace qn::os::host {

// HttpTransport over libcurl: each session owns one easy handle, whose connection cache
// keeps the connection to a server alive between calls. Proxies come from libcurl's
// defaults (the environment).
class CurlTransport : public HttpTransport {
 public:
  // caFile, when given, replaces the default certificate store: for tests that trust a
  // CA of their own. Certificates are verified either way.
  explicit CurlTransport(std::string caFile = {});
  std::unique_ptr<HttpSession> OpenSession(const HttpLimits& limits) override;

 private:
  std::string caFile_;
};

}  // namespace qn::os::host
