#pragma once

// Owners of WinHTTP handles and of the texts WinHTTP hands out.
#include <windows.h>

#include <winhttp.h>

#include "os/win32/unique_handle.h"

namespace qn::os::win32 {

struct hinternet_traits {
  using type = HINTERNET;
  static HINTERNET invalid() noexcept { return nullptr; }
  static void close(HINTERNET handle) noexcept { ::WinHttpCloseHandle(handle); }
};

// Strings that an API hands out to be freed with GlobalFree (e.g.
// WinHttpGetIEProxyConfigForCurrentUser).
struct hglobal_text_traits {
  using type = LPWSTR;
  static LPWSTR invalid() noexcept { return nullptr; }
  static void close(LPWSTR text) noexcept { ::GlobalFree(text); }
};

using unique_hinternet = unique_any<hinternet_traits>;
using unique_hglobal_text = unique_any<hglobal_text_traits>;

}  // namespace qn::os::win32
