#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace qn::tools {

// The text of a REG_SZ or REG_EXPAND_SZ value (not expanded); nullopt when the key or the
// value is absent or holds another type. Other failures throw std::system_error.
std::optional<std::wstring> ReadText(HKEY root, const std::wstring& path, const std::wstring& name);

// Creates the key as needed and writes a REG_SZ value; the empty name is the key's
// default value. Throws std::system_error.
void WriteText(HKEY root, const std::wstring& path, const std::wstring& name,
               const std::wstring& data);

// Creates the key as needed and writes a REG_DWORD value. Throws std::system_error.
void WriteDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD data);

// Removes a value or a whole key; one that is not there is no failure. Throws
// std::system_error when the registry refuses.
void DeleteValue(HKEY root, const std::wstring& path, const std::wstring& name);
void DeleteTree(HKEY root, const std::wstring& path);

// Class registrations (ProgIDs, CLSIDs, URL schemes) of the current user, below
// HKCU\Software\Classes, which Windows merges into HKEY_CLASSES_ROOT. Where the classes
// root does not show what was written there (Wine's classes root is
// HKLM\Software\Classes alone), the value is written below HKEY_CLASSES_ROOT as well, so
// that COM and the shell find it. Returns whether it was. `path` is below the classes
// root, e.g. L"CLSID\\{...}\\LocalServer32". Throws std::system_error.
bool WriteClassText(const std::wstring& path, const std::wstring& name, const std::wstring& data);

// Removes a class key from both places WriteClassText may have written it.
void DeleteClassTree(const std::wstring& path);

// HKCU\Software\Classes\<path>.
std::wstring UserClassesPath(const std::wstring& path);

}  // namespace qn::tools
