#pragma once

// Owners of windows, device contexts and GDI objects (user32, gdi32).
#include <windows.h>

#include "os/win32/unique_handle.h"

namespace qn::os::win32 {

struct hwnd_traits {
  using type = HWND;
  static HWND invalid() noexcept { return nullptr; }
  static void close(HWND window) noexcept { ::DestroyWindow(window); }
};

// A device context of the screen, from GetDC(nullptr).
struct screen_dc_traits {
  using type = HDC;
  static HDC invalid() noexcept { return nullptr; }
  static void close(HDC dc) noexcept { ::ReleaseDC(nullptr, dc); }
};

// A device context from CreateCompatibleDC.
struct memory_dc_traits {
  using type = HDC;
  static HDC invalid() noexcept { return nullptr; }
  static void close(HDC dc) noexcept { ::DeleteDC(dc); }
};

// Bitmaps, brushes, fonts, pens.
struct gdi_object_traits {
  using type = HGDIOBJ;
  static HGDIOBJ invalid() noexcept { return nullptr; }
  static void close(HGDIOBJ object) noexcept { ::DeleteObject(object); }
};

// Icons from LoadImage or CreateIcon (not shared ones).
struct hicon_traits {
  using type = HICON;
  static HICON invalid() noexcept { return nullptr; }
  static void close(HICON icon) noexcept { ::DestroyIcon(icon); }
};

using unique_hwnd = unique_any<hwnd_traits>;
using unique_screen_dc = unique_any<screen_dc_traits>;
using unique_memory_dc = unique_any<memory_dc_traits>;
using unique_gdi_object = unique_any<gdi_object_traits>;
using unique_hicon = unique_any<hicon_traits>;

}  // namespace qn::os::win32
