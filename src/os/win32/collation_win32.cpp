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

String Win32Collation::ToUpper(StringView text) {
  if (text.empty()) return {};
  if (text.size() > INT_MAX) throw Error(u"Der Text ist zu lang f\u00fcr Gro\u00dfbuchstaben.");
  const auto source = reinterpret_cast<LPCWSTR>(text.data());
  const int length = static_cast<int>(text.size());
  // Upper case may change the length (in some locales), so the size is asked for first.
  const int size = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE, source, length,
                                   nullptr, 0, nullptr, nullptr, 0);
  if (size <= 0) throw Error(u"Der Text konnte nicht in Gro\u00dfbuchstaben umgewandelt werden.");
  String upper(static_cast<std::size_t>(size), u'\0');
  const int written =
      ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE, source, length,
                      reinterpret_cast<LPWSTR>(upper.data()), size, nullptr, nullptr, 0);
  if (written <= 0)
    throw Error(u"Der Text konnte nicht in Gro\u00dfbuchstaben umgewandelt werden.");
  upper.resize(static_cast<std::size_t>(written));
  return upper;
}

}  // namespace qn::os::win32
