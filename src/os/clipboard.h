#pragma once

#include <optional>
#include <string>

#include "common/error.h"
#include "common/text.h"

namespace qn::os {

class ClipboardError : public Error {
 public:
  using Error::Error;
};

// The Windows clipboard.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Empties the clipboard and puts `text` on it as Unicode text and, when given, the
  // HTML fragment beside it ("HTML Format"), in one open and close. Throws
  // ClipboardError when the clipboard cannot be opened or refuses the data; it is
  // left empty or as it was then.
  virtual void SetText(const String& text, const std::optional<String>& htmlFragment) = 0;
};

// The "HTML Format" clipboard data for an HTML fragment: the version header with
// exact byte offsets (UTF-8), the document around the fragment and its start and end
// comments. The fragment goes in as UTF-8, with U+FFFD for a lone surrogate and for
// U+0000, so the data holds no NUL byte.
std::string HtmlClipboardData(StringView fragment);

}  // namespace qn::os
