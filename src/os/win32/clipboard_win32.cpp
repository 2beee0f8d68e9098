#include "os/win32/clipboard_win32.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "os/win32/unique_handle.h"
#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

// Another program may hold the clipboard for a moment (clipboard viewers, remote
// desktop): up to about a second of attempts.
constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenPause = 100;

[[noreturn]] void Fail(const char16_t* what, DWORD error) {
  throw ClipboardError(String(what) + u"\r\n" + SystemMessage(error));
}

constexpr char16_t kNoMemory[] = u"Für die Zwischenablage ist nicht genug Speicher vorhanden.";

// The bytes in movable global memory, as SetClipboardData takes them.
unique_hglobal GlobalCopy(const void* bytes, std::size_t size) {
  unique_hglobal memory(::GlobalAlloc(GMEM_MOVEABLE, size));
  void* target = memory ? ::GlobalLock(memory.get()) : nullptr;
  if (target == nullptr) Fail(kNoMemory, ::GetLastError());
  std::memcpy(target, bytes, size);
  ::GlobalUnlock(memory.get());
  return memory;
}

// The clipboard, open for this thread until destruction.
class OpenClipboardScope {
 public:
  OpenClipboardScope() {
    for (int attempt = 1; !::OpenClipboard(nullptr); ++attempt) {
      if (attempt == kOpenAttempts) {
        Fail(u"Die Zwischenablage konnte nicht geöffnet werden.", ::GetLastError());
      }
      ::Sleep(kOpenPause);
    }
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  ~OpenClipboardScope() { ::CloseClipboard(); }
};

// Hands the memory to the clipboard; it is the system's only once it accepted it.
void Put(UINT format, unique_hglobal& memory) {
  if (::SetClipboardData(format, memory.get()) == nullptr) {
    const DWORD error = ::GetLastError();
    // Nothing half written stays behind: the clipboard is left empty.
    ::EmptyClipboard();
    Fail(u"Der Text konnte nicht in die Zwischenablage geschrieben werden.", error);
  }
  static_cast<void>(memory.release());
}

}  // namespace

void Win32Clipboard::SetText(const String& text, const std::optional<String>& htmlFragment) {
  // Everything that can fail before the clipboard is touched is done first.
  const std::wstring wide = ToWide(text);
  unique_hglobal unicode = GlobalCopy(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  UINT htmlFormat = 0;
  unique_hglobal html;
  if (htmlFragment) {
    htmlFormat = ::RegisterClipboardFormatW(L"HTML Format");
    if (htmlFormat == 0) {
      Fail(u"Das Zwischenablageformat \"HTML Format\" konnte nicht angemeldet werden.",
           ::GetLastError());
    }
    const std::string data = HtmlClipboardData(*htmlFragment);
    html = GlobalCopy(data.c_str(), data.size() + 1);
  }

  const OpenClipboardScope open;
  if (!::EmptyClipboard()) {
    Fail(u"Die Zwischenablage konnte nicht geleert werden.", ::GetLastError());
  }
  Put(CF_UNICODETEXT, unicode);
  if (html) Put(htmlFormat, html);
}

}  // namespace qn::os::win32
