#include "os/win32/shell_win32.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "os/win32/wide.h"

namespace qn::os::win32 {

std::intptr_t Win32Shell::Open(const String& file, const std::optional<String>& parameters) {
  const std::wstring wideFile = ToWide(file);
  const std::wstring wideParameters = parameters ? ToWide(*parameters) : std::wstring();
  const HINSTANCE result =
      ::ShellExecuteW(nullptr, L"open", wideFile.c_str(),
                      parameters ? wideParameters.c_str() : nullptr, nullptr, SW_SHOWNORMAL);
  // Not a module handle: a number, above 32 on success, for compatibility with 16-bit Windows.
  return reinterpret_cast<std::intptr_t>(result);
}

}  // namespace qn::os::win32
