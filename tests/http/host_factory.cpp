#include "http_test_support.h"
#include "os/host/http_curl.h"

namespace qn::httptest {

std::unique_ptr<os::HttpTransport> MakeTransport() {
  return std::make_unique<os::host::CurlTransport>();
}

}  // namespace qn::httptest
