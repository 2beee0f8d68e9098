#include "common/error.h"

#include <utility>

namespace qn {

Error::Error(String message) : message_(std::move(message)), utf8_(Utf16ToUtf8Lenient(message_)) {}

String MessageOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->Message();
  return Utf8ToUtf16Lenient(error.what());
}

}  // namespace qn
