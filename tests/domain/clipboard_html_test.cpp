#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/text.h"
#include "os/clipboard.h"

namespace qn::os {
namespace {

// The offset a header line names, checked to be its ten digits.
std::size_t HeaderOffset(const std::string& data, const std::string& name) {
  const std::string key = "\r\n" + name + ":";
  const std::size_t at = data.find(key);
  EXPECT_NE(at, std::string::npos) << name;
  if (at == std::string::npos) return 0;
  const std::string digits = data.substr(at + key.size(), 10);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
  EXPECT_EQ(data.compare(at + key.size() + 10, 2, "\r\n"), 0) << name;
  return std::strtoul(digits.c_str(), nullptr, 10);
}

TEST(HtmlClipboardData, OffsetsPointAtTheDocumentAndTheFragmentInUtf8Bytes) {
  const struct {
    const char* name;
    String fragment;
    std::string utf8;
  } cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"<a href=\"qnMondrel://x\">Vertrag</a>", "<a href=\"qnMondrel://x\">Vertrag</a>"},
      // ü: 2 bytes, –: 3 bytes, 😀: 4 bytes (2 UTF-16 code units).
      {"non-ASCII", u"<b>Müller – 😀</b>", "<b>M\xC3\xBCller \xE2\x80\x93 \xF0\x9F\x98\x80</b>"},
      // A NUL would end the data for C-string readers before EndHTML: it goes in as U+FFFD,
      // as a lone surrogate does.
      {"NUL and lone surrogate", String(u"<b>Plan\0A\xD800</b>", 14),
       "<b>Plan\xEF\xBF\xBD"
       "A\xEF\xBF\xBD</b>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = HtmlClipboardData(c.fragment);
    EXPECT_EQ(data.rfind("Version:0.9\r\nStartHTML:", 0), 0u);
    const std::size_t startHtml = HeaderOffset(data, "StartHTML");
    const std::size_t endHtml = HeaderOffset(data, "EndHTML");
    const std::size_t startFragment = HeaderOffset(data, "StartFragment");
    const std::size_t endFragment = HeaderOffset(data, "EndFragment");

    EXPECT_EQ(data.compare(startHtml, 6, "<html>"), 0);
    EXPECT_EQ(data.find("<html>"), startHtml);  // the header ends right before it
    EXPECT_EQ(endHtml, data.size());
    EXPECT_EQ(data.compare(endHtml - 7, 7, "</html>"), 0);
    ASSERT_LE(startFragment, endFragment);
    EXPECT_EQ(data.substr(startFragment, endFragment - startFragment), c.utf8);
    EXPECT_EQ(data.compare(startFragment - 20, 20, "<!--StartFragment-->"), 0);
    EXPECT_EQ(data.compare(endFragment, 18, "<!--EndFragment-->"), 0);
  }
}

}  // namespace
}  // namespace qn::os
