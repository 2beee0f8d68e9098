#pragma once

// The owner of a Common Controls image list.
#include <windows.h>

#include <commctrl.h>

#include "os/win32/unique_handle.h"

namespace qn::os::win32 {

struct himagelist_traits {
  using type = HIMAGELIST;
  static HIMAGELIST invalid() noexcept { return nullptr; }
  static void close(HIMAGELIST list) noexcept { ::ImageList_Destroy(list); }
};

using unique_himagelist = unique_any<himagelist_traits>;

}  // namespace qn::os::win32
