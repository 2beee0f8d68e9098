// The rules both transports share (os/http.cpp), checked on their own.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#endif

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/text.h"
#include "os/http.h"

namespace qn::httptest {
namespace {

struct LiteralCase {
  const char* host;
  bool literal;
};

// Only a host that certainly is an address may go without the name-lookup time limit;
// anything a resolver would have to look at, however number-like, keeps it.
TEST(HttpRules, OnlyRealIpAddressesAreLiterals) {
  const LiteralCase cases[] = {
      {"127.0.0.1", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"1.2.3.4.5", false},
      {"1.2.3", false},
      {"4711", false},
      {"01.2.3.4", false},  // read as octal by some resolvers
      {"1.2.3.04", false},
      {"0x7f.0.0.1", false},
      {"999.1.1.1", false},
      {"256.1.1.1", false},
      {"1234.1.1.1", false},
      {"1.2.3.4.", false},
      {".1.2.3.4", false},
      {"1..3.4", false},
      {"1.2.3.4a", false},
      {"123abc.example", false},
      {"3com.example", false},
      {"", false},
      {"localhost", false},
      {"::1", true},
      {"[::1]", true},
      {"::", true},
      {"[2001:db8::1]", true},
      {"2001:DB8:0:0:8:800:200C:417A", true},
      {"fe80::1", true},
      {"1::", true},
      {"::ffff:192.0.2.1", true},
      {"1:2:3:4:5:6:1.2.3.4", true},
      {"[::1", false},
      {"::1]", false},
      {"[]", false},
      {"[1.2.3.4]", false},
      {":::1", false},
      {":1", false},
      {"1:", false},
      {"1::2::3", false},
      {"12345::1", false},
      {"g::1", false},
      {"1:2:3:4:5:6:7", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"1::2:3:4:5:6:7:8", false},  // "::" must stand for at least one group
      {"1:2:3:4:5:6:7:1.2.3.4", false},
      {"::ffff:01.2.3.4", false},
      {"fe80::1%eth0", false},  // a zone is looked up
      {"[fe80::1%25eth0]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(os::IsIpLiteral(FromUtf8(c.host)), c.literal);
#ifndef _WIN32
    // The C library's strict parser agrees on every case.
    std::string host = c.host;
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);
    unsigned char address[16];
    const bool parsed = (!bracketed && ::inet_pton(AF_INET, host.c_str(), address) == 1) ||
                        ::inet_pton(AF_INET6, host.c_str(), address) == 1;
    EXPECT_EQ(parsed, c.literal) << "inet_pton";
#endif
  }
}

struct LengthCase {
  const char* value;
  std::size_t maxBytes;
  std::optional<std::uint64_t> length;  // nullopt: refused with the reason below
  const char* reason = "";
};

TEST(HttpRules, DeclaredLengthIsADecimalNumberWithinTheLimit) {
  constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();
  const LengthCase cases[] = {
      {"0", 0, 0},
      {"10", 10, 10},
      {"007", 10, 7},
      {"11", 10, std::nullopt, "zu große Antwort"},
      {"18446744073709551616", kAny, std::nullopt, "zu große Antwort"},
      {"99999999999999999999999", kAny, std::nullopt, "zu große Antwort"},
      {"", kAny, std::nullopt, "ungültige Antwort des Servers"},
      {"abc", kAny, std::nullopt, "ungültige Antwort des Servers"},
      {"-5", kAny, std::nullopt, "ungültige Antwort des Servers"},
      {"+5", kAny, std::nullopt, "ungültige Antwort des Servers"},
      {"5, 5", kAny, std::nullopt, "ungültige Antwort des Servers"},
      {"0x10", kAny, std::nullopt, "ungültige Antwort des Servers"},
      {"12abc", kAny, std::nullopt, "ungültige Antwort des Servers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    try {
      const std::uint64_t length = os::DeclaredLength(u"ix.example", c.value, c.maxBytes);
      EXPECT_EQ(std::optional(length), c.length);
    } catch (const os::HttpError& error) {
      EXPECT_EQ(c.length, std::nullopt);
      const std::string message = Utf16ToUtf8Lenient(error.Message());
      const std::string sentence =
          std::string("Die HTTP-Anfrage an ix.example ist fehlgeschlagen: ") + c.reason;
      EXPECT_EQ(message.substr(0, sentence.size()), sentence) << message;
    }
  }
}

}  // namespace
}  // namespace qn::httptest
