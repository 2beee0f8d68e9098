#pragma once

#include <cstdint>

#include "common/text.h"

// Protected form of the stored Indexserver password: two-character blocks raised to a
// fixed exponent modulo a fixed modulus (textbook RSA, no salt), written as base-34
// numerals joined with "-". Callers pass the key values of config/cipher_key.h.
//
// Every function here is total: any input gives a result, nothing throws. Signed 32-bit
// key arguments are taken as their unsigned 32-bit value, and a modulus of 0 means "no
// reduction" (see Mod64), so a wrong key gives a wrong text but never a fault.
namespace qn {

// Protected form of `text`; the empty text gives the empty text. Callers pass
// EncryptExponent and CipherModulus.
String EncryptString(StringView text, std::int32_t exponent, std::int32_t modulus);

// Plain text of a protected form. Pieces are split at "-", CR and LF (empty pieces are
// skipped), and one trailing space (the padding of an odd-length text) is removed.
// Callers pass DecryptExponent and CipherModulus.
String DecryptString(StringView text, std::int32_t exponent, std::int32_t modulus);

// The base-34 digit of `value`: "0"-"9", then "A"-"Z" without "I" and "O". Values above
// 33 continue the last run ("Z" + 1, ...), so DigitValue(DigitChar(v)) == v for every v.
char16_t DigitChar(std::uint8_t value);

// The value of a base-34 digit. A character outside the alphabet gives (code - 57) mod
// 256, which is used as it is: lenient on purpose, a damaged text just decrypts wrongly.
std::uint8_t DigitValue(char16_t digit);

// Base-34 numeral of `value`, most significant digit first, "0" for 0.
String IntToBase34(std::uint32_t value);

// Value of a base-34 numeral in unsigned 32-bit arithmetic that wraps on overflow;
// the empty text gives 0.
std::uint32_t Base34ToInt(StringView numeral);

// `value` mod `modulus`; a modulus of 0 leaves `value` unchanged.
std::uint64_t Mod64(std::uint64_t value, std::uint64_t modulus);

// `base` ^ `exponent` mod `modulus` by square-and-multiply from the lowest bit. The base
// is not reduced before its first use, and an exponent of 0 gives 1 for every modulus.
// Products are taken in unsigned 64 bits; they can wrap only for a base of more than
// 32 bits or a modulus of 0.
std::uint64_t PowerMod(std::uint64_t base, std::uint64_t exponent, std::uint32_t modulus);

}  // namespace qn
