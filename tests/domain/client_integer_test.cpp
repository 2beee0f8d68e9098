#include <gtest/gtest.h>

#include <optional>

#include "elo/client_integer.h"

namespace qn::eloclient {
namespace {

constexpr std::optional<std::int32_t> kOutOfRange = std::nullopt;

struct IntegerCase {
  const char16_t* text;
  bool isInteger;
  bool negative = false;
  std::optional<std::int32_t> value = std::nullopt;
};

TEST(ClientInteger, KnownAnswers) {
  const IntegerCase cases[] = {
      {u"0", true, false, 0},
      {u"4711", true, false, 4711},
      {u"+7", true, false, 7},
      {u"-12", true, true, -12},
      {u"-0", true, false, 0},  // zero is not below zero, whatever its sign
      {u"007", true, false, 7},
      {u"2147483647", true, false, 2147483647},
      {u"-2147483648", true, true, -2147483647 - 1},
      {u"2147483648", true, false, kOutOfRange},
      {u"-2147483649", true, true, kOutOfRange},
      // Far past 64 bits: still read to the end, still out of range.
      {u"-99999999999999999999999999", true, true, kOutOfRange},
      {u"99999999999999999999999999", true, false, kOutOfRange},
      {u"", false},
      {u"-", false},
      {u"+", false},
      {u"+-1", false},
      {u"--1", false},
      {u" 5", false},
      {u"5 ", false},
      {u"- 5", false},
      {u"1x", false},
      {u"x1", false},
      {u"0x10", false},
      {u"1.0", false},
      {u"1,5", false},
      {u"\uFF15", false},  // a full-width digit is no ASCII digit
      {u"\u0665", false},  // nor is an Arabic-Indic one
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(std::u16string(c.text)));
    const std::optional<ClientInteger> parsed = ParseClientInteger(c.text);
    ASSERT_EQ(parsed.has_value(), c.isInteger);
    if (!parsed) continue;
    EXPECT_EQ(parsed->negative, c.negative);
    EXPECT_EQ(parsed->value, c.value);
  }
}

}  // namespace
}  // namespace qn::eloclient
