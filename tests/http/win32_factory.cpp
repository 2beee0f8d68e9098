#include "http_test_support.h"
#include "os/win32/http_winhttp.h"

namespace qn::httptest {

std::unique_ptr<os::HttpTransport> MakeTransport() {
  return std::make_unique<os::win32::WinHttpTransport>();
}

}  // namespace qn::httptest
