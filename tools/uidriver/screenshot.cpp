/*
 * Copies a rectangle of the screen into memory and hands it out as pixels or writes it as a BMP
 * file. SaveScreenBmp builds on CaptureScreen, which copies the screen into a bitmap and has
 * PixelsOf read it back. An empty vector is the failure signal along this path.
 */
#include "uidriver/screenshot.h"

#include "os/win32/unique_gdi.h"
#include "os/win32/unique_handle.h"

namespace qn::tools {

using os::win32::unique_gdi_object;
using os::win32::unique_memory_dc;
using os::win32::unique_screen_dc;

std::vector<std::uint32_t> PixelsOf(HDC dc, HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height asks for the top row first, so pixel (x, y) is at y * width + x.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a row needs no padding, so width * height elements hold the picture exactly.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  if (::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) ==
      0) {
    pixels.clear();
  }
  return pixels;
}

std::vector<std::uint32_t> CaptureScreen(const RECT& rect) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // An empty or inverted rectangle gives the same empty result as a failed capture.
  if (width <= 0 || height <= 0) return {};
  const unique_screen_dc screen(::GetDC(nullptr));
  if (!screen) return {};
  const unique_memory_dc memory(::CreateCompatibleDC(screen.get()));
  const unique_gdi_object bitmap(::CreateCompatibleBitmap(screen.get(), width, height));
  if (!memory || !bitmap) return {};
  {
    // The inner scope puts the old bitmap back before PixelsOf runs, as GetDIBits requires a
    // bitmap that is not selected into a DC.
    const ScopedSelect select(memory.get(), bitmap.get());
    if (!::BitBlt(memory.get(), 0, 0, width, height, screen.get(), rect.left, rect.top, SRCCOPY)) {
      return {};
    }
  }
  return PixelsOf(memory.get(), static_cast<HBITMAP>(bitmap.get()), width, height);
}

bool SaveScreenBmp(const RECT& rect, const std::wstring& path) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const std::vector<std::uint32_t> pixels = CaptureScreen(rect);
  if (pixels.empty()) return false;
  // BMP rows are padded to a multiple of four bytes: width 5 needs 15 bytes and gets 16, width 4
  // stays at 12.
  const int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // bottom up
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<DWORD>(stride * height);
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  // The positive biHeight means the last row is stored first, so the top-down pixels are walked
  // backwards.
  for (int y = height - 1; y >= 0; --y) {
    std::string row(static_cast<size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      // BMP stores blue, green, red: 0x00112233 becomes the bytes 33 22 11.
      row[x * 3] = static_cast<char>(pixel & 0xFF);
      row[x * 3 + 1] = static_cast<char>((pixel >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<char>((pixel >> 16) & 0xFF);
    }
    bytes += row;
  }
  // Opened only once the picture is complete, so a failed capture leaves an existing file as it
  // was.
  const os::win32::unique_file out(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return out &&
         ::WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

}  // namespace qn::tools
