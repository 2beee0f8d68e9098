// The "HTML Format" clipboard data around any fragment (the link and the document name
// the ELO client reports). Its four offsets must be exact in UTF-8 bytes, whatever the
// fragment holds, and the fragment between them well-formed: the UTF-8 of the fragment,
// with U+FFFD for a lone surrogate and for U+0000: a NUL byte would end the data early
// for a reader that takes it as a C string, and HTML reads U+0000 as U+FFFD anyway. Input: the
// fragment, read by TextOf.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "os/clipboard.h"

namespace qn::fuzz {
namespace {

// The ten-digit offset after "name:" at `at`; the next header line starts behind it.
std::size_t OffsetAt(const std::string& data, std::size_t& at, const std::string& name) {
  Check(data.compare(at, name.size() + 1, name + ":") == 0, "a header line is missing");
  at += name.size() + 1;
  std::size_t value = 0;
  for (std::size_t end = at + 10; at < end; ++at) {
    Check(at < data.size() && data[at] >= '0' && data[at] <= '9', "an offset is not ten digits");
    value = value * 10 + static_cast<std::size_t>(data[at] - '0');
  }
  Check(data.compare(at, 2, "\r\n") == 0, "a header line does not end in CR LF");
  at += 2;
  return value;
}

// The UTF-8 the fragment must arrive as, from the code points of the UTF-16 text.
std::string ExpectedUtf8(StringView text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | c >> 6);
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | c >> 12);
      bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | c >> 18);
      bytes += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return bytes;
}

}  // namespace
}  // namespace qn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qn;
  using fuzz::Check;
  const String fragment = fuzz::TextOf(fuzz::BytesOf(data, size));
  const std::string html = os::HtmlClipboardData(fragment);

  static const std::string kVersion = "Version:0.9\r\n";
  Check(html.compare(0, kVersion.size(), kVersion) == 0, "no version line");
  std::size_t at = kVersion.size();
  const std::size_t startHtml = fuzz::OffsetAt(html, at, "StartHTML");
  const std::size_t endHtml = fuzz::OffsetAt(html, at, "EndHTML");
  const std::size_t startFragment = fuzz::OffsetAt(html, at, "StartFragment");
  const std::size_t endFragment = fuzz::OffsetAt(html, at, "EndFragment");

  static const std::string kStart = "<!--StartFragment-->";
  static const std::string kEnd = "<!--EndFragment-->";
  Check(startHtml == at && html.compare(startHtml, 6, "<html>") == 0,
        "StartHTML is not where the document starts");
  Check(endHtml == html.size() && html.compare(endHtml - 7, 7, "</html>") == 0,
        "EndHTML is not the end of the data");
  Check(startHtml < startFragment && startFragment <= endFragment && endFragment < endHtml,
        "the offsets are out of order");
  Check(html.compare(startFragment - kStart.size(), kStart.size(), kStart) == 0,
        "StartFragment does not follow the start comment");
  Check(html.compare(endFragment, kEnd.size(), kEnd) == 0, "EndFragment is not at the end comment");
  Check(html.compare(startFragment, endFragment - startFragment, fuzz::ExpectedUtf8(fragment)) == 0,
        "the fragment is not the fragment's UTF-8");
  Check(html.find('\0') == std::string::npos, "the data holds a NUL byte");
  return 0;
}
