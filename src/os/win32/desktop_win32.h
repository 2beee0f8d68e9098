#pragma once

#include "common/text.h"
#include "os/desktop.h"

namespace qn::os::win32 {

// The windows of the current desktop, found by class name.
class Win32Desktop : public Desktop {
 public:
  WindowId FindTopLevel(const String& className) override;
  WindowId FindChild(WindowId parent, const String& className) override;
  String Title(WindowId window, int maxChars) override;
  void PostClose(WindowId window) override;
};

}  // namespace qn::os::win32
