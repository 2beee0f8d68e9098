#include "elo/client_integer.h"

#include <algorithm>
#include <limits>

namespace qn::eloclient {

std::optional<ClientInteger> ParseClientInteger(StringView text) {
  const bool minus = !text.empty() && text.front() == u'-';
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Counted past the 32-bit range only as far as needed to know it is out of it.
  constexpr std::int64_t kBeyond = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 2;
  std::int64_t magnitude = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    magnitude = std::min(magnitude * 10 + (c - u'0'), kBeyond);
  }
  const std::int64_t value = minus ? -magnitude : magnitude;
  ClientInteger result;
  result.negative = value < 0;
  if (value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max()) {
    result.value = static_cast<std::int32_t>(value);
  }
  return result;
}

std::optional<std::int32_t> ClientInt32(StringView text) {
  const std::optional<ClientInteger> parsed = ParseClientInteger(text);
  return parsed ? parsed->value : std::nullopt;
}

}  // namespace qn::eloclient
