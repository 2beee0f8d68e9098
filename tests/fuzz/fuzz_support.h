// Shared by the fuzz targets: reading the fuzzer's bytes as text, and failing loudly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/text.h"

namespace qn::fuzz {

// The fuzzer's bytes as a byte string, for the parsers that read bytes.
inline std::string_view BytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Marks a raw UTF-16 code unit in TextOf: the two bytes after it, high byte first.
inline constexpr std::uint8_t kRawUnit = 0x01;

// The bytes as UTF-16 text: every byte is the code unit of its value (Latin-1), except
// kRawUnit, which takes the next two bytes as one code unit. So a short seed stays
// readable, and every unit, a lone surrogate too, is one mutation away.
inline String TextOf(std::string_view bytes) {
  String text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte == kRawUnit && i + 2 < bytes.size()) {
      const auto high = static_cast<std::uint8_t>(bytes[i + 1]);
      const auto low = static_cast<std::uint8_t>(bytes[i + 2]);
      text += static_cast<char16_t>(high << 8 | low);
      i += 2;
    } else {
      text += static_cast<char16_t>(byte);
    }
  }
  return text;
}

// A broken property: says which, then aborts, so the fuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace qn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
