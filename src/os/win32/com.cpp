#include "os/win32/com.h"

#include <objbase.h>

namespace qn::os::win32 {

ComApartment::ComApartment() noexcept
    : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}

ComApartment::~ComApartment() {
  if (Started() && !abandoned_) ::CoUninitialize();
}

}  // namespace qn::os::win32
