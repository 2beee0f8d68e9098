#pragma once

// What the screen shows, as pixels and as a picture file.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qn::tools {

// Puts a GDI object into a DC for one scope and puts the old one back.
class ScopedSelect {
 public:
  ScopedSelect(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(::SelectObject(dc, object)) {}
  ScopedSelect(const ScopedSelect&) = delete;
  ScopedSelect& operator=(const ScopedSelect&) = delete;
  ~ScopedSelect() { ::SelectObject(dc_, old_); }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// 32-bit top-down pixels (0x00RRGGBB) of a bitmap selected into a DC; empty on failure.
std::vector<std::uint32_t> PixelsOf(HDC dc, HBITMAP bitmap, int width, int height);
// What the screen shows in the rectangle, in the screen's own colour depth; empty on
// failure.
std::vector<std::uint32_t> CaptureScreen(const RECT& rect);
// Writes what the screen shows in the rectangle as a 24-bit BMP.
bool SaveScreenBmp(const RECT& rect, const std::wstring& path);

}  // namespace qn::tools
