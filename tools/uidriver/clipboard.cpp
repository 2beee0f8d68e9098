/*
 * Takes snapshots of the Windows clipboard as byte strings and fills it with known test data. Each
 * public function that touches the clipboard holds it open through one scoped object, and the
 * helpers DataOf and Put rely on that. Reads copy the bytes out before the clipboard closes, so
 * results stay valid afterwards.
 */
#include "uidriver/clipboard.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "common/report.h"
#include "os/win32/unique_handle.h"

namespace qn::tools {
namespace {

// Holds the clipboard open; another program may hold it for a moment, so opening is
// tried for up to two seconds.
class OpenClipboard {
 public:
  OpenClipboard() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (::OpenClipboard(nullptr)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A throwing constructor runs no destructor, so CloseClipboard is not called for a clipboard
    // that was never opened.
    throw std::runtime_error("the clipboard cannot be opened");
  }
  OpenClipboard(const OpenClipboard&) = delete;
  OpenClipboard& operator=(const OpenClipboard&) = delete;
  ~OpenClipboard() { ::CloseClipboard(); }
};

std::string DataOf(UINT format) {
  // Only memory formats: bitmaps, palettes and metafiles are handles of other kinds.
  if (format == CF_BITMAP || format == CF_PALETTE || format == CF_METAFILEPICT ||
      format == CF_ENHMETAFILE || format == CF_DSPBITMAP || format == CF_DSPENHMETAFILE ||
      format == CF_DSPMETAFILEPICT) {
    return {};
  }
  const HANDLE data = ::GetClipboardData(format);
  if (data == nullptr) return {};
  const void* bytes = ::GlobalLock(data);
  if (bytes == nullptr) return {};
  // GlobalSize can exceed the size that was asked for, so text readers cut the copy at its first
  // NUL.
  std::string copy(static_cast<const char*>(bytes), ::GlobalSize(data));
  ::GlobalUnlock(data);
  return copy;
}

std::wstring NameOf(UINT format) {
  wchar_t name[256] = {};
  // Standard formats have no registered name and yield 0 here, so CF_UNICODETEXT comes out as
  // "13".
  if (::GetClipboardFormatNameW(format, name, 256) > 0) return name;
  return std::to_wstring(format);
}

void Put(UINT format, const void* bytes, size_t size) {
  os::win32::unique_hglobal memory(::GlobalAlloc(GMEM_MOVEABLE, size));
  if (!memory) throw std::runtime_error("GlobalAlloc");
  void* target = ::GlobalLock(memory.get());
  std::memcpy(target, bytes, size);
  ::GlobalUnlock(memory.get());
  // Until this call succeeds the block is still ours, and the throw frees it through the handle.
  if (::SetClipboardData(format, memory.get()) == nullptr) {
    throw std::runtime_error("SetClipboardData");
  }
  static_cast<void>(memory.release());  // the clipboard owns it now
}

}  // namespace

std::vector<ClipboardFormat> ClipboardContents() {
  OpenClipboard open;
  std::vector<ClipboardFormat> contents;
  // Zero starts the enumeration; a returned zero ends it, at the last format or on an error.
  for (UINT format = ::EnumClipboardFormats(0); format != 0;
       format = ::EnumClipboardFormats(format)) {
    contents.push_back({format, NameOf(format), DataOf(format)});
  }
  return contents;
}

void FillClipboard(const std::wstring& text) {
  OpenClipboard open;
  if (!::EmptyClipboard()) throw std::runtime_error("EmptyClipboard");
  // The size is in bytes and includes the NUL: "ab" takes 6.
  Put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  const std::string mark = "set by the test";
  Put(::RegisterClipboardFormatW(kTestFormat), mark.data(), mark.size());
}

std::wstring ClipboardText() {
  OpenClipboard open;
  const std::string bytes = DataOf(CF_UNICODETEXT);
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  // Without a NUL, find gives npos and substr keeps everything.
  return text.substr(0, text.find(L'\0'));
}

std::string ClipboardHtml() {
  OpenClipboard open;
  // Registering a name already in use returns its existing id.
  const std::string bytes = DataOf(::RegisterClipboardFormatW(L"HTML Format"));
  return bytes.substr(0, bytes.find('\0'));
}

std::string Describe(const std::vector<ClipboardFormat>& contents) {
  std::string out;
  for (const auto& format : contents) {
    out += ToUtf8(format.name) + " (" + std::to_string(format.bytes.size()) + " bytes)\n";
  }
  return out;
}

}  // namespace qn::tools
