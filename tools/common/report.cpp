#include "common/report.h"

#include <stdexcept>

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace qn::tools {
namespace {

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::wstring HexEscape(const wchar_t* prefix, unsigned value, int digits) {
  wchar_t buffer[16];
  std::swprintf(buffer, 16, L"%ls%0*X", prefix, digits, value);
  return buffer;
}

void WriteTo(DWORD which, std::wstring_view text) {
  const std::string bytes = ToUtf8(text);
  const HANDLE stream = ::GetStdHandle(which);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    if (!::WriteFile(stream, bytes.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

}  // namespace

std::string ToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
  return result;
}

std::wstring FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        size);
  return result;
}

std::wstring Quoted(std::wstring_view text) {
  std::wstring result = L"\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t unit = text[i];
    switch (unit) {
      case L'\r':
        result += L"\\r";
        continue;
      case L'\n':
        result += L"\\n";
        continue;
      case L'\t':
        result += L"\\t";
        continue;
      case L'\\':
        result += L"\\\\";
        continue;
      case L'"':
        result += L"\\\"";
        continue;
      default:
        break;
    }
    if (unit < 0x20 || unit == 0x7F) {
      result += HexEscape(L"\\x", unit, 2);
    } else if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      result += unit;
      result += text[++i];
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      result += HexEscape(L"\\u", unit, 4);
    } else {
      result += unit;
    }
  }
  result += L'"';
  return result;
}

std::optional<Unquoted> ParseQuoted(std::wstring_view text) {
  if (text.empty() || text[0] != L'"') return std::nullopt;
  Unquoted result;
  for (size_t i = 1; i < text.size(); ++i) {
    const wchar_t unit = text[i];
    if (unit == L'"') {
      result.length = i + 1;
      return result;
    }
    if (unit != L'\\') {
      result.text += unit;
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case L'r':
        result.text += L'\r';
        break;
      case L'n':
        result.text += L'\n';
        break;
      case L't':
        result.text += L'\t';
        break;
      case L'\\':
      case L'"':
        result.text += text[i];
        break;
      case L'x':
      case L'u': {
        const size_t digits = text[i] == L'x' ? 2 : 4;
        if (text.size() - i - 1 < digits) return std::nullopt;
        unsigned value = 0;
        for (size_t d = 1; d <= digits; ++d) {
          const wchar_t hex = text[i + d];
          value *= 16;
          if (hex >= L'0' && hex <= L'9') {
            value += hex - L'0';
          } else if (hex >= L'A' && hex <= L'F') {
            value += hex - L'A' + 10;
          } else if (hex >= L'a' && hex <= L'f') {
            value += hex - L'a' + 10;
          } else {
            return std::nullopt;
          }
        }
        result.text += static_cast<wchar_t>(value);
        i += digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

void Fail(std::wstring_view what) { throw std::runtime_error(ToUtf8(what)); }

void WriteOut(std::wstring_view text) { WriteTo(STD_OUTPUT_HANDLE, text); }
void WriteErr(std::wstring_view text) { WriteTo(STD_ERROR_HANDLE, text); }

}  // namespace qn::tools
