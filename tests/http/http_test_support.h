#pragma once

#include <memory>

#include "os/http.h"

namespace qn::httptest {

// The implementation under test: libcurl on the host, WinHTTP on Windows.
std::unique_ptr<os::HttpTransport> MakeTransport();

}  // namespace qn::httptest
