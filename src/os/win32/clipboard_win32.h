#pragma once

#include <optional>

#include "common/text.h"
#include "os/clipboard.h"

namespace qn::os::win32 {

// The Windows clipboard: Unicode text and, beside it, "HTML Format".
class Win32Clipboard : public Clipboard {
 public:
  void SetText(const String& text, const std::optional<String>& htmlFragment) override;
};

}  // namespace qn::os::win32
