#include "config/secure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "config/cipher_key.h"

namespace qn {
namespace {

// A fixed key for the known answers, so they do not depend on the configured key.
constexpr std::int32_t kModulus = 351861043;  // 18719 * 18797
constexpr std::int32_t kEncrypt = 32099;
constexpr std::int32_t kDecrypt = 442538735;

constexpr StringView kAlphabet = u"0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// The largest block value: two code units U+FFFF.
constexpr std::uint32_t kMaxBlock = 65535 * 256 + 65535;

std::string Narrow(StringView text) { return Utf16ToUtf8Lenient(text); }

String Encrypt(StringView plain) { return EncryptString(plain, EncryptExponent, CipherModulus); }
String Decrypt(StringView stored) { return DecryptString(stored, DecryptExponent, CipherModulus); }

// Plain repeated multiplication, reducing at every step.
std::uint64_t SlowPowerMod(std::uint64_t base, std::uint64_t exponent, std::uint64_t modulus) {
  std::uint64_t result = 1;
  for (std::uint64_t i = 0; i < exponent; ++i) result = result * (base % modulus) % modulus;
  return result;
}

std::vector<String> Split(const String& text, char16_t separator) {
  std::vector<String> pieces(1);
  for (const char16_t c : text) {
    if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

String Join(const std::vector<String>& pieces, StringView separator) {
  String joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  return joined;
}

TEST(DigitAlphabet, MapsValuesToDigitsWithoutIAndO) {
  for (std::uint8_t value = 0; value < 34; ++value) {
    EXPECT_EQ(DigitChar(value), kAlphabet[value]) << int{value};
    EXPECT_EQ(DigitValue(kAlphabet[value]), value) << int{value};
  }
}

TEST(DigitAlphabet, ValuesBeyondTheAlphabetStillRoundTrip) {
  EXPECT_EQ(DigitChar(34), u'[');
  EXPECT_EQ(DigitChar(255), char16_t{312});
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    EXPECT_EQ(DigitValue(DigitChar(byte)), byte) << value;
  }
}

TEST(DigitAlphabet, CharactersOutsideTheAlphabetGiveCodeMinus57Mod256) {
  const std::vector<std::pair<char16_t, int>> cases = {
      {u'I', 16},
      {u'O', 22},
      {u'a', 40},
      {u'z', 65},
      {u' ', 231},
      {u'-', 244},
      {u'\0', 199},
      {u'/', 246},
      {u':', 1},
      {u'@', 7},
      {char16_t{0xFF}, 198},
      {char16_t{0x139}, 0},
      {char16_t{0xFFFF}, 198},
  };
  for (const auto& [digit, value] : cases) {
    EXPECT_EQ(DigitValue(digit), value) << "code " << int{digit};
  }
}

TEST(Base34, WritesKnownNumerals) {
  const std::vector<std::pair<std::uint32_t, String>> cases = {
      {0, u"0"},      {9, u"9"},       {10, u"A"},
      {33, u"Z"},     {34, u"10"},     {1155, u"ZZ"},
      {1156, u"100"}, {16672, u"EEC"}, {4294967295u, u"2SHZKMH"},
  };
  for (const auto& [value, numeral] : cases) {
    EXPECT_EQ(IntToBase34(value), numeral) << value;
    EXPECT_EQ(Base34ToInt(numeral), value) << Narrow(numeral);
  }
}

TEST(Base34, ReadsLeniently) {
  EXPECT_EQ(Base34ToInt(u""), 0u);
  EXPECT_EQ(Base34ToInt(u"000Z"), 33u);
  EXPECT_EQ(Base34ToInt(u"a"), 40u);
  EXPECT_EQ(Base34ToInt(u"1a"), 34u + 40u);
}

TEST(Base34, WrapsAroundAt32Bits) {
  // 34^7 - 1 = 52,523,350,143 and (2^32 - 1) * 34 taken modulo 2^32.
  EXPECT_EQ(Base34ToInt(u"ZZZZZZZ"), 983742591u);
  EXPECT_EQ(Base34ToInt(u"2SHZKMH0"), 4294967262u);
  EXPECT_EQ(Base34ToInt(u"ZZZZZZZZZZZZZZZZZZZZZZZZ"), 2164260863u);  // (34^24 - 1) mod 2^32
}

TEST(Base34, RoundTripsAcrossTheUnsignedRange) {
  for (std::uint64_t value = 0; value <= 0xFFFFFFFFu; value += 65521) {
    const auto v = static_cast<std::uint32_t>(value);
    ASSERT_EQ(Base34ToInt(IntToBase34(v)), v);
  }
}

TEST(Mod64, ReducesAndTreatsModulusZeroAsNoReduction) {
  struct Case {
    std::uint64_t value, modulus, expected;
  };
  const std::vector<Case> cases = {
      {0, 7, 0},
      {6, 7, 6},
      {7, 7, 0},
      {50, 7, 1},
      {0xFFFFFFFFFFFFFFFFu, 10, 5},
      {0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu, 0},
      {123, 1, 0},
      {123, 0, 123},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mod64(c.value, c.modulus), c.expected) << c.value << " mod " << c.modulus;
  }
}

TEST(PowerMod, AgreesWithRepeatedMultiplication) {
  const std::vector<std::uint64_t> bases = {0, 1, 2, 3, 255, 16672, 65535, kMaxBlock, 4294967295u};
  const std::vector<std::uint32_t> moduli = {1, 2, 97, 65536, 351861043, 4294967291u};
  for (const std::uint64_t base : bases) {
    for (const std::uint32_t modulus : moduli) {
      for (std::uint64_t exponent = 1; exponent <= 70; ++exponent) {
        ASSERT_EQ(PowerMod(base, exponent, modulus), SlowPowerMod(base, exponent, modulus))
            << base << "^" << exponent << " mod " << modulus;
      }
    }
  }
}

TEST(PowerMod, KnownAnswers) {
  // Exponent 0 stops before any reduction, so the result is 1 even modulo 1.
  EXPECT_EQ(PowerMod(5, 0, 3), 1u);
  EXPECT_EQ(PowerMod(5, 0, 1), 1u);
  EXPECT_EQ(PowerMod(10, 1, 3), 1u);
  EXPECT_EQ(PowerMod(2, 1000000000000000007u, 4294967291u), 1978664869u);
  // (m - 1)^2 is the largest product with a 32-bit modulus; it must not overflow.
  EXPECT_EQ(PowerMod(4294967290u, 12345678901234u, 4294967291u), 1u);
  // "A" padded to "A " is the block 0x41 * 256 + 0x20 = 16672; 126,023,712 is written
  // "2SAD1S" in base 34, the stored form of "A".
  EXPECT_EQ(PowerMod(16672, kEncrypt, kModulus), 126023712u);
}

TEST(PowerMod, ModulusZeroIsAPlainPowerInUnsigned64Bits) {
  EXPECT_EQ(PowerMod(3, 5, 0), 243u);
  EXPECT_EQ(PowerMod(3, 40, 0), 12157665459056928801u);
  EXPECT_EQ(PowerMod(3, 41, 0), 18026252303461234787u);  // 3^41 mod 2^64
}

TEST(EncryptString, KnownAnswers) {
  const std::vector<std::pair<String, String>> cases = {
      {u"A", u"2SAD1S"},
      {u"ab", u"61BE7R"},
      {u"Passwort", u"1E4EMS-6Q7ELX-54XQC1-4TXHZ0"},
      {u"geheim!", u"17P9TU-5RHDSF-3V3QZP-37EUGL"},
      {u"Kennwort 2024", u"4Z44KV-7KV54Z-54XQC1-4TXHZ0-5VJ2AE-YMTY0-AJBK2"},
      {u"\u00E4\u00F6\u00FC\u00DF", u"5Z2BNH-3ESYL2"},
  };
  for (const auto& [plain, stored] : cases) {
    EXPECT_EQ(EncryptString(plain, kEncrypt, kModulus), stored) << Narrow(plain);
    EXPECT_EQ(DecryptString(stored, kDecrypt, kModulus), plain) << Narrow(stored);
  }
}

TEST(EncryptString, EmptyTextStaysEmptyBothWays) {
  EXPECT_EQ(Encrypt(u""), u"");
  EXPECT_EQ(Decrypt(u""), u"");
}

TEST(EncryptString, OnlyOneTrailingSpaceIsRemoved) {
  const std::vector<std::pair<String, String>> cases = {
      {u"a", u"a"},       // padded with a space that goes again
      {u"ab ", u"ab "},   // odd length: the own space survives the padding's removal
      {u"abc ", u"abc"},  // even length: the own space is taken for padding
      {u" ", u" "},       // padded to two spaces, one is removed
      {u"  ", u" "},     {u"a  ", u"a  "},
  };
  for (const auto& [plain, decrypted] : cases) {
    EXPECT_EQ(Decrypt(Encrypt(plain)), decrypted) << "\"" << Narrow(plain) << "\"";
  }
  EXPECT_EQ(EncryptString(u"ab ", kEncrypt, kModulus), u"61BE7R-3FCLDQ");
  EXPECT_EQ(EncryptString(u"abc ", kEncrypt, kModulus), u"61BE7R-1B1PJM");
}

TEST(EncryptString, EveryPairOfCharactersUpToU00FFRoundTrips) {
  for (char16_t first = 0; first <= 0xFF; ++first) {
    for (char16_t second = 0; second <= 0xFF; ++second) {
      const String plain{first, second};
      // A final space is indistinguishable from padding and is dropped.
      const String expected = second == u' ' ? String{first} : plain;
      ASSERT_EQ(Decrypt(Encrypt(plain)), expected) << int{first} << ", " << int{second};
    }
  }
}

TEST(EncryptString, CharactersAboveU00FFComeBackAsTheBlockValueBytes) {
  // Block value b = c1 * 256 + c2 returns as (b div 256) mod 65536, then b mod 256.
  const std::vector<std::pair<String, String>> cases = {
      {u"\u20ACx", u"\u20ACx"},            // a large first unit survives a small second
      {u"x\u0100", String{u'y', u'\0'}},   // 'x' * 256 + 256 carries into the first unit
      {u"a\u20AC", u"\u0081\u00AC"},       // 97 * 256 + 0x20AC = 0x81AC
      {u"\uFFFF\uFFFF", u"\u00FE\u00FF"},  // the largest block, 16,842,495
      {u"\u4E2D\u6587", u"\u4E92\u0087"},
  };
  for (const auto& [plain, decrypted] : cases) {
    EXPECT_EQ(Decrypt(Encrypt(plain)), decrypted) << Narrow(plain);
  }
}

TEST(DecryptString, SeparatorsWithoutDigitsGiveTheEmptyText) {
  for (const StringView stored : {u"-", u"--", u"\r\n", u"-\r-\n-"}) {
    EXPECT_EQ(Decrypt(stored), u"") << Narrow(stored);
  }
}

TEST(DecryptString, LineBreaksAndRepeatedHyphensSeparateLikeOneHyphen) {
  // The stored form of "Kennwort 2024" under the fixed key.
  const std::vector<String> blocks = {u"4Z44KV", u"7KV54Z", u"54XQC1", u"4TXHZ0",
                                      u"5VJ2AE", u"YMTY0",  u"AJBK2"};
  for (const StringView separator : {u"\r\n", u"\n", u"\r", u"--", u"-\r\n-", u"\n\n"}) {
    const String joined = Join(blocks, separator);
    EXPECT_EQ(DecryptString(joined, kDecrypt, kModulus), u"Kennwort 2024") << Narrow(separator);
    EXPECT_EQ(DecryptString(String{separator} + joined + String{separator}, kDecrypt, kModulus),
              u"Kennwort 2024")
        << Narrow(separator);
  }
}

TEST(DecryptString, DamagedTextDecodesWithoutError) {
  // Lowercase letters, "I" and "O" read as out-of-alphabet digit values.
  EXPECT_EQ(DecryptString(u"abc-Io", kDecrypt, kModulus), u"\u80A5\u00EE\uB382\u0049");
  // A numeral that wraps past 32 bits and blocks above the modulus still give two units.
  EXPECT_EQ(Decrypt(u"ZZZZZZZZZZ-ZZZZZZ").size(), 4u);
}

TEST(DecryptString, UnusableKeyValuesGiveSomeTextButNoFault) {
  const String plain = u"Passwort";
  for (const std::int32_t modulus : {0, 1, -1, -2147483647 - 1, 65536}) {
    for (const std::int32_t exponent : {0, 1, -1, 2147483647}) {
      const String stored = EncryptString(plain, exponent, modulus);
      EXPECT_EQ(Split(stored, u'-').size(), 4u);
      const std::size_t decrypted = DecryptString(stored, exponent, modulus).size();
      EXPECT_TRUE(decrypted == 7 || decrypted == 8) << decrypted;
    }
  }
  // Negative key arguments are read as their unsigned 32-bit value: the block of "Pa",
  // 20577, raised to 2^32 - 1 modulo 2^32 - 5 is 3,597,940,003.
  EXPECT_EQ(EncryptString(u"Pa", -1, -5), u"2B6DAUT");
  // Modulus 0 raises without reducing; the low 32 bits of 20577^3 are 2,374,163,745.
  EXPECT_EQ(EncryptString(u"Pa", 3, 0), u"1J8M4VF");
}

TEST(EncryptString, FormOfTheProtectedText) {
  // Base-34 digits of the largest value below the configured modulus.
  std::size_t maxDigits = 1;
  for (auto rest = static_cast<std::uint32_t>(CipherModulus - 1); rest >= 34; rest /= 34) {
    ++maxDigits;
  }
  String plain;
  for (std::size_t length = 1; length <= 21; ++length) {
    plain += static_cast<char16_t>(u'!' + 11 * length % 94);
    const String stored = Encrypt(plain);
    SCOPED_TRACE(Narrow(plain));
    const std::size_t blocks = (length + 1) / 2;
    EXPECT_EQ(std::count(stored.begin(), stored.end(), u'-'),
              static_cast<std::ptrdiff_t>(blocks - 1));
    for (const String& block : Split(stored, u'-')) {
      ASSERT_FALSE(block.empty());
      EXPECT_LE(block.size(), maxDigits);
      EXPECT_TRUE(block == u"0" || block.front() != u'0') << Narrow(block);
      EXPECT_EQ(block.find_first_not_of(kAlphabet), String::npos) << Narrow(block);
    }
    EXPECT_EQ(Encrypt(plain), stored) << "the same text must give the same protected form";
    EXPECT_EQ(Decrypt(stored), plain);
  }
}

// Splits n into prime powers, by trial division.
std::vector<std::uint32_t> PrimePowers(std::uint32_t n) {
  std::vector<std::uint32_t> powers;
  for (std::uint32_t p = 2; p * p <= n; ++p) {
    if (n % p != 0) continue;
    std::uint32_t power = 1;
    while (n % p == 0) {
      power *= p;
      n /= p;
    }
    powers.push_back(power);
  }
  if (n > 1) powers.push_back(n);
  return powers;
}

TEST(CipherKey, EveryBlockValueSurvivesTheConfiguredKey) {
  const auto modulus = static_cast<std::uint32_t>(CipherModulus);
  const auto e = static_cast<std::uint64_t>(EncryptExponent);
  const auto d = static_cast<std::uint64_t>(DecryptExponent);
  ASSERT_GT(modulus, kMaxBlock);

  // Exhaustive for every v < modulus, without 2^29 round trips: reducing modulo a factor
  // commutes with the power, so v survives modulo `modulus` exactly when its residue
  // survives modulo each prime power of it (Chinese remainder theorem).
  const std::vector<std::uint32_t> powers = PrimePowers(modulus);
  ASSERT_GE(powers.size(), 2u);
  for (const std::uint32_t q : powers) {
    for (std::uint32_t r = 0; r < q; ++r) {
      ASSERT_EQ(PowerMod(PowerMod(r, e, q), d, q), r) << "residue " << r << " mod " << q;
    }
  }

  // And directly for a spread of block values, the largest and the factors' multiples.
  std::vector<std::uint32_t> values = {0, 1, 65535, 65536, kMaxBlock - 1, kMaxBlock};
  for (std::uint32_t v = 0; v < kMaxBlock; v += 4099) values.push_back(v);
  for (const std::uint32_t q : powers) values.push_back(q * (kMaxBlock / q));
  for (const std::uint32_t v : values) {
    const auto stored = static_cast<std::uint32_t>(PowerMod(v, e, modulus));
    ASSERT_EQ(PowerMod(stored, d, modulus), v) << v;
    ASSERT_EQ(Base34ToInt(IntToBase34(stored)), stored) << v;
  }
}

}  // namespace
}  // namespace qn
