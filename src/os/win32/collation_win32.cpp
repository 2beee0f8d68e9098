#include "os/win32/collation_win32.h"

#include <windows.h>

#include <climits>

#include "common/error.h"

namespace qn::os::win32 {

int Win32Collation::CompareIgnoringCase(StringView a, StringView b) {
  if (a.size() > INT_MAX || b.size() > INT_MAX)
    throw Error(u"Der Text ist zu lang zum Vergleichen.");
  const int result = ::CompareStringEx(
      LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, reinterpret_cast<LPCWSTR>(a.data()),
      static_cast<int>(a.size()), reinterpret_cast<LPCWSTR>(b.data()), static_cast<int>(b.size()),
      nullptr, nullptr, 0);
  if (result == 0) throw Error(u"Texte konnten nicht verglichen werden.");
  return result - CSTR_EQUAL;
}

}  // namespace qn::os::win32
