#include "os/win32/ansi_win32.h"

#include <string>

#include "common/error.h"
#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

constexpr std::size_t kMaxBytes = 255;

[[noreturn]] void Fail(DWORD error) {
  throw Error(u"Der Text konnte nicht in die ANSI-Codepage umgewandelt werden.\r\n" +
              SystemMessage(error));
}

std::string ToCodePage(const std::wstring& text, UINT codePage) {
  if (text.empty()) return {};
  // UTF-8 refuses the flag; it has no character to lack anyway.
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length = static_cast<int>(text.size());
  const int size =
      ::WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) Fail(::GetLastError());
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(codePage, flags, text.data(), length, bytes.data(), size, nullptr,
                            nullptr) != size) {
    Fail(::GetLastError());
  }
  return bytes;
}

std::wstring FromCodePage(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  const int size = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (size <= 0) Fail(::GetLastError());
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  if (::MultiByteToWideChar(codePage, 0, bytes.data(), length, text.data(), size) != size) {
    Fail(::GetLastError());
  }
  return text;
}

// How many bytes the character starting with `lead` takes.
std::size_t CharBytes(UINT codePage, char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (codePage == CP_UTF8) return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  return ::IsDBCSLeadByteEx(codePage, byte) ? 2 : 1;
}

// The longest start of `bytes` within kMaxBytes that does not end inside a character.
std::string_view Cut(std::string_view bytes, UINT codePage) {
  if (bytes.size() <= kMaxBytes) return bytes;
  std::size_t end = 0;
  for (std::size_t next = CharBytes(codePage, bytes[0]); next <= kMaxBytes;
       next = end + CharBytes(codePage, bytes[end])) {
    end = next;
  }
  return bytes.substr(0, end);
}

}  // namespace

String ShortString(StringView text, UINT codePage) {
  // Every character gives at least one byte and takes at most two code units, so what
  // follows the first 2 * 256 code units lies beyond the cut.
  const std::wstring wide = ToWide(text.substr(0, 2 * (kMaxBytes + 1)));
  const std::string bytes = ToCodePage(wide, codePage);
  return FromWide(FromCodePage(Cut(bytes, codePage), codePage));
}

String Win32AnsiCodePage::ToShortString(StringView text) { return ShortString(text, ::GetACP()); }

}  // namespace qn::os::win32
