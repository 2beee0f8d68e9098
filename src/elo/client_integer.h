#pragma once

// Integers in the texts the ELO clients answer with (a version number asked for as
// text, an address ID in a memo, a refusal code in place of a file name).

#include <cstdint>
#include <optional>

#include "common/text.h"

namespace qn::eloclient {

// A decimal integer as the client writes one into a text.
struct ClientInteger {
  bool negative = false;              // below zero ("-0" is not)
  std::optional<std::int32_t> value;  // nullopt when the value does not fit 32 bits
};

// Reads an optional sign and one or more ASCII digits, the whole text and nothing else
// (no blanks); nullopt for any other text.
std::optional<ClientInteger> ParseClientInteger(StringView text);
// The value of such a text when it fits 32 bits; nullopt otherwise.
std::optional<std::int32_t> ClientInt32(StringView text);

}  // namespace qn::eloclient
