#pragma once

#include <cstdint>

#include "common/text.h"

namespace qn::os {

// A window of the desktop; 0 is none.
using WindowId = std::uintptr_t;

// Finding other programs' windows and asking them to close.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The first top-level window of the class, whatever its title; 0 when none.
  virtual WindowId FindTopLevel(const String& className) = 0;
  // The first child window of `parent` of the class; 0 when none.
  virtual WindowId FindChild(WindowId parent, const String& className) = 0;
  // The window's title, at most maxChars characters; empty when it has none.
  virtual String Title(WindowId window, int maxChars) = 0;
  // Posts WM_CLOSE (both parameters 0) without waiting for the window's thread.
  virtual void PostClose(WindowId window) = 0;
};

}  // namespace qn::os
