// The stored password's protected form. DecryptString must take any text (a damaged or
// hand-edited Config.xml) and give a result of the documented shape; and for any plain
// text x, DecryptString(EncryptString(x)) must be x, except for what the block format
// cannot carry: of a unit above U+00FF only (block div 256) mod 65536 and block mod 256
// come back, and one trailing blank goes. Input: one text, read by TextOf.
#include <cstdint>

#include "config/cipher_key.h"
#include "config/secure.h"
#include "fuzz_support.h"

namespace qn::fuzz {
namespace {

bool IsSeparator(char16_t c) { return c == u'-' || c == u'\r' || c == u'\n'; }

bool IsDigit34(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z' && c != u'I' && c != u'O');
}

// Each non-empty piece gives two units; one trailing blank is removed.
void CheckDecryptShape(StringView text, const String& plain) {
  std::size_t pieces = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsSeparator(text[i]) && (i == 0 || IsSeparator(text[i - 1]))) ++pieces;
  }
  const bool trimmed = plain.size() % 2 == 1;
  Check(plain.size() + (trimmed ? 1 : 0) == 2 * pieces, "decrypted length is not two per block");
  Check(!trimmed || pieces > 0, "a blank was removed from nothing");
  for (std::size_t i = 1; i < plain.size(); i += 2) {
    Check(plain[i] <= 0xFF, "the second unit of a block is above U+00FF");
  }
}

// What the round trip gives back for x: each pair (c1, c2) of the blank-padded text is
// the block c1 * 256 + c2, read back as (block div 256) mod 65536 and block mod 256.
String RoundTripOf(StringView x) {
  String padded(x);
  if (padded.size() % 2 == 1) padded += u' ';
  String back;
  for (std::size_t i = 0; i < padded.size(); i += 2) {
    const std::uint32_t block = std::uint32_t{padded[i]} * 256 + padded[i + 1];
    back += static_cast<char16_t>(block / 256 % 65536);
    back += static_cast<char16_t>(block % 256);
  }
  if (!back.empty() && back.back() == u' ') back.pop_back();
  return back;
}

void CheckEncryptShape(StringView x, const String& cipher) {
  std::size_t blocks = cipher.empty() ? 0 : 1;
  for (std::size_t i = 0; i < cipher.size(); ++i) {
    if (cipher[i] == u'-') {
      Check(i > 0 && i + 1 < cipher.size() && cipher[i + 1] != u'-', "an empty block");
      ++blocks;
    } else {
      Check(IsDigit34(cipher[i]), "a protected text holds a character outside the alphabet");
    }
  }
  Check(blocks == (x.size() + 1) / 2, "not one block per pair of characters");
}

}  // namespace
}  // namespace qn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qn;
  const String text = fuzz::TextOf(fuzz::BytesOf(data, size));

  fuzz::CheckDecryptShape(text, DecryptString(text, DecryptExponent, CipherModulus));

  const String cipher = EncryptString(text, EncryptExponent, CipherModulus);
  fuzz::CheckEncryptShape(text, cipher);
  fuzz::Check(DecryptString(cipher, DecryptExponent, CipherModulus) == fuzz::RoundTripOf(text),
              "DecryptString(EncryptString(x)) is not x");
  return 0;
}
