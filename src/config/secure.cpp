#include "config/secure.h"

#include <algorithm>
#include <cstddef>

namespace qn {
namespace {

constexpr StringView kDigits = u"0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";

bool IsSeparator(char16_t c) { return c == u'-' || c == u'\r' || c == u'\n'; }

// A signed key argument is read as its 32-bit pattern, so a caller's negative value
// never reaches the unsigned arithmetic as a sign-extended 64-bit number.
std::uint32_t KeyValue(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Only the low 32 bits of a power are kept; with a modulus below 2^32 nothing is lost.
std::uint32_t Low32(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

void AppendDecryptedBlock(String& result, StringView piece, std::uint32_t exponent,
                          std::uint32_t modulus) {
  const std::uint32_t value = Low32(PowerMod(Base34ToInt(piece), exponent, modulus));
  result += static_cast<char16_t>((value / 256) % 65536);
  result += static_cast<char16_t>(value % 256);
}

}  // namespace

char16_t DigitChar(std::uint8_t value) {
  if (value < kDigits.size()) return kDigits[value];
  // "Z" is 33 + 57; going on from there keeps DigitValue the inverse for every byte.
  return static_cast<char16_t>(value + 57);
}

std::uint8_t DigitValue(char16_t digit) {
  const std::uint32_t code = digit;
  if (digit >= u'0' && digit <= u'9') return static_cast<std::uint8_t>(code - 48);
  if (digit >= u'A' && digit <= u'H') return static_cast<std::uint8_t>(code - 55);
  if (digit >= u'J' && digit <= u'N') return static_cast<std::uint8_t>(code - 56);
  // (code - 57) mod 256 also for codes below 57: the unsigned difference wraps around
  // and only its low byte is kept.
  return static_cast<std::uint8_t>(code - 57u);
}

String IntToBase34(std::uint32_t value) {
  String numeral;
  do {
    numeral += DigitChar(static_cast<std::uint8_t>(value % 34));
    value /= 34;
  } while (value != 0);
  std::reverse(numeral.begin(), numeral.end());
  return numeral;
}

std::uint32_t Base34ToInt(StringView numeral) {
  std::uint32_t value = 0;
  for (const char16_t digit : numeral) {
    value = static_cast<std::uint32_t>(value * 34u + DigitValue(digit));
  }
  return value;
}

std::uint64_t Mod64(std::uint64_t value, std::uint64_t modulus) {
  // Remainder by 0 is undefined; leaving the value whole makes modulus 0 "no reduction".
  if (modulus == 0 || value < modulus) return value;
  return value - (value / modulus) * modulus;
}

std::uint64_t PowerMod(std::uint64_t base, std::uint64_t exponent, std::uint32_t modulus) {
  std::uint64_t result = 1;
  for (;;) {
    if (exponent % 2 == 1) result = Mod64(result * base, modulus);
    if (exponent <= 1) return result;
    base = Mod64(base * base, modulus);
    exponent /= 2;
  }
}

String EncryptString(StringView text, std::int32_t exponent, std::int32_t modulus) {
  String padded(text);
  if (padded.size() % 2 == 1) padded += u' ';

  String result;
  for (std::size_t i = 0; i < padded.size(); i += 2) {
    // At most 65535 * 256 + 65535, so 32 bits suffice; above U+00FF the first code unit
    // overlaps the second, which is why such characters do not come back.
    const std::uint32_t block = std::uint32_t{padded[i]} * 256 + padded[i + 1];
    if (!result.empty()) result += u'-';
    result += IntToBase34(Low32(PowerMod(block, KeyValue(exponent), KeyValue(modulus))));
  }
  return result;
}

String DecryptString(StringView text, std::int32_t exponent, std::int32_t modulus) {
  String result;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !IsSeparator(text[i])) continue;
    if (i > start) {
      AppendDecryptedBlock(result, text.substr(start, i - start), KeyValue(exponent),
                           KeyValue(modulus));
    }
    start = i + 1;
  }
  // Undo the padding of an odd-length text; an even-length text ending in a space loses
  // that space too, which the stored form cannot tell apart.
  if (!result.empty() && result.back() == u' ') result.pop_back();
  return result;
}

}  // namespace qn
