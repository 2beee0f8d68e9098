#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::tools {

// One registry value exactly as RegEnumValueW returned it.
struct RegValue {
  std::wstring name;  // empty for the default value
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;

  // The string data up to the first NUL (or all of it); for REG_SZ and REG_EXPAND_SZ.
  std::wstring Text() const;
  // The data of a REG_DWORD; nullopt for another type or size.
  std::optional<DWORD> Dword() const;
  // True when the data of a string value ends in exactly one terminating NUL.
  bool IsTerminatedString() const;

  bool operator==(const RegValue&) const = default;
};

// A key with its values and sub-keys, each sorted by name without regard to case (the
// default value, with the empty name, first).
struct RegKey {
  std::wstring name;  // the last path component; the whole path for the root of a dump
  std::vector<RegValue> values;
  std::vector<RegKey> subkeys;

  // The value with this name (case-insensitive, as the registry compares); null if absent.
  const RegValue* FindValue(std::wstring_view valueName) const;
  // The sub-key at a relative path such as L"shell\\open\\command"; null if absent.
  const RegKey* FindKey(std::wstring_view relativePath) const;

  bool operator==(const RegKey&) const = default;
};

// A root key and the path below it, parsed from text such as L"HKCU\\Software\\x".
struct RegLocation {
  HKEY root = nullptr;
  std::wstring rootName;  // the short name: HKCR, HKCU, HKLM, HKU
  std::wstring path;      // without leading or trailing backslashes; may be empty
};

// Accepts HKCR, HKCU, HKLM, HKU and their long HKEY_... names, in any letter case.
std::optional<RegLocation> ParseLocation(std::wstring_view text);

// The whole tree below root\path; nullopt when the key does not exist. Other failures
// (access denied, a key that vanishes while it is read) throw std::system_error.
std::optional<RegKey> ReadTree(HKEY root, const std::wstring& path);

// One value; nullopt when the key or the value does not exist.
std::optional<RegValue> ReadValue(HKEY root, const std::wstring& path, const std::wstring& name);

bool KeyExists(HKEY root, const std::wstring& path);

// REG_SZ, REG_DWORD, ...; "type 0x..." for an unknown number.
std::wstring TypeName(DWORD type);

// The data in readable form: quoted strings, DWORDs in decimal and hex, bytes in hex.
std::wstring FormatData(const RegValue& value);

// The tree as indented lines: each key's path, then one line per value with its name,
// type, byte size and data.
std::wstring FormatTree(const RegKey& tree);

}  // namespace qn::tools
