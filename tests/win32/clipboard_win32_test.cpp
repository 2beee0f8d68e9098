/*
 * Writes through the clipboard class and reads the result back with plain Win32 calls, so that the
 * class does not vouch for itself. The clipboard is shared by the whole session, so tests that
 * need known earlier content write it first. A helper thread plays another program that keeps the
 * clipboard open, to show that a write waits for a while and then gives up without touching the
 * content.
 */
#include "os/win32/clipboard_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "os/win32/unique_gdi.h"
#include "os/win32/unique_handle.h"
#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

// Registering the same name again gives the same id, so this finds the format whoever registered
// it first.
UINT HtmlFormat() { return ::RegisterClipboardFormatW(L"HTML Format"); }

// The bytes of one clipboard format up to the first NUL, and whether a NUL ends them.
struct Data {
  std::string bytes;
  bool terminated = false;
};

// Gives nothing when the format is absent, and also when the clipboard cannot be opened, which
// fails the test as well.
std::optional<Data> Read(UINT format) {
  if (!::OpenClipboard(nullptr)) {
    ADD_FAILURE() << "the clipboard cannot be opened for reading";
    return std::nullopt;
  }
  std::optional<Data> data;
  // The memory stays the clipboard's: it is not freed here, and its bytes are copied out before
  // the clipboard is closed.
  if (const HANDLE memory = ::GetClipboardData(format)) {
    const auto* bytes = static_cast<const char*>(::GlobalLock(memory));
    const std::size_t size = ::GlobalSize(memory);
    if (bytes != nullptr) {
      data.emplace();
      // UTF-16 text is scanned two bytes at a time, since "a" is 61 00 in memory and a bytewise
      // search would stop inside it.
      const std::size_t unit = format == CF_UNICODETEXT ? sizeof(wchar_t) : 1;
      std::size_t end = 0;
      while (end + unit <= size && std::memcmp(bytes + end, "\0\0", unit) != 0) end += unit;
      data->bytes.assign(bytes, end);
      // False when the scan ran to the end of the block without meeting a NUL.
      data->terminated = end + unit <= size;
      ::GlobalUnlock(memory);
    }
  }
  ::CloseClipboard();
  return data;
}

std::optional<String> ReadText() {
  const auto data = Read(CF_UNICODETEXT);
  if (!data) return std::nullopt;
  EXPECT_TRUE(data->terminated);
  std::wstring text(data->bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data->bytes.data(), data->bytes.size());
  return FromWide(text);
}

void PutOldText() {
  Win32Clipboard clipboard;
  clipboard.SetText(u"alter Inhalt", std::nullopt);
}

TEST(Win32Clipboard, WritesTextAndHtmlTogether) {
  Win32Clipboard clipboard;
  const String fragment = u"<a href=\"qnMondrel://x\">Vertrag – Müller</a>";
  clipboard.SetText(u"qnMondrel://x Vertrag – Müller", fragment);

  EXPECT_EQ(ReadText(), String(u"qnMondrel://x Vertrag – Müller"));
  const auto html = Read(HtmlFormat());
  ASSERT_TRUE(html);
  EXPECT_EQ(html->bytes, HtmlClipboardData(fragment));
  EXPECT_TRUE(html->terminated);
}

TEST(Win32Clipboard, TextAloneRemovesTheEarlierHtml) {
  Win32Clipboard clipboard;
  clipboard.SetText(u"erst", String(u"<b>erst</b>"));
  clipboard.SetText(u"dann", std::nullopt);
  EXPECT_EQ(ReadText(), String(u"dann"));
  EXPECT_FALSE(::IsClipboardFormatAvailable(HtmlFormat()));
}

// Holds the clipboard open on another thread, for a window of its own as other
// programs do, until told to let go.
class Holder {
 public:
  explicit Holder(DWORD holdFor)
      : opened_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        release_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread_([this, holdFor] {
          const unique_hwnd window(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                     nullptr, nullptr, nullptr));
          // Written before the event is set, so the constructor's wait makes it readable to the
          // test.
          opened = window && ::OpenClipboard(window.get());
          ::SetEvent(opened_.get());
          ::WaitForSingleObject(release_.get(), holdFor);
          // Only the thread that opened the clipboard can close it.
          if (opened) ::CloseClipboard();
        }) {
    ::WaitForSingleObject(opened_.get(), 5000);
  }
  ~Holder() {
    ::SetEvent(release_.get());
    // The release event must be set first; with an INFINITE hold the join would otherwise never
    // return.
    thread_.join();
  }

  bool opened = false;

 private:
  // Both events are declared before thread_, and members are initialised in that order, so they
  // exist when the thread starts.
  unique_handle opened_;
  unique_handle release_;
  std::thread thread_;
};

TEST(Win32Clipboard, WaitsForAnotherHolderBriefly) {
  PutOldText();
  const DWORD start = ::GetTickCount();
  {
    const Holder holder(300);
    ASSERT_TRUE(holder.opened);
    Win32Clipboard clipboard;
    clipboard.SetText(u"neu", std::nullopt);
  }
  // The holder lets go after 300 ms; 250 leaves room for the coarse tick count. The unsigned
  // difference stays right even when the count wraps.
  EXPECT_GE(::GetTickCount() - start, 250u);  // it did have to wait
  EXPECT_EQ(ReadText(), String(u"neu"));
}

TEST(Win32Clipboard, HeldTooLongFailsAndLeavesTheContent) {
  PutOldText();
  String message;
  {
    const Holder holder(INFINITE);
    ASSERT_TRUE(holder.opened);
    Win32Clipboard clipboard;
    try {
      clipboard.SetText(u"neu", String(u"<b>neu</b>"));
      ADD_FAILURE() << "no ClipboardError";
    } catch (const ClipboardError& error) {
      message = error.Message();
    }
  }
  // Only the beginning is compared; what follows the line break is left open.
  EXPECT_EQ(message.rfind(u"Die Zwischenablage konnte nicht geöffnet werden.\r\n", 0), 0u);
  EXPECT_EQ(ReadText(), String(u"alter Inhalt"));
}

}  // namespace
}  // namespace qn::os::win32
