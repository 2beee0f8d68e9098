/*
 * Reads registry keys into RegKey and RegValue objects and turns such a tree into text. ReadTree
 * opens the start key, and ReadOpenKey then collects values and subkeys depth first and sorts both
 * by name, so that output doesn't depend on enumeration order. Raw bytes and types are kept as
 * read; the interpretation happens later, in the RegValue methods and FormatData. A missing key or
 * value comes back as an empty result, while other registry errors are thrown as
 * std::system_error.
 */
#include "regdump/regdump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/report.h"
#include "os/win32/unique_handle.h"

namespace qn::tools {
namespace {

using os::win32::unique_hkey;

[[noreturn]] void Fail(LSTATUS status, const char* what) {
  throw std::system_error(static_cast<int>(status), std::system_category(), what);
}

// Changes the 26 ASCII letters alone, whatever the locale: L'a' (97) becomes L'A' (65), while
// accented letters keep their case.
wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

bool SameTextAscii(std::wstring_view a, std::wstring_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](wchar_t x, wchar_t y) { return UpperAscii(x) == UpperAscii(y); });
}

// Opens for reading; an empty handle when the key does not exist.
unique_hkey OpenForReading(HKEY root, const std::wstring& path) {
  unique_hkey key;
  const LSTATUS status = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put());
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status != ERROR_SUCCESS) Fail(status, "RegOpenKeyExW");
  return key;
}

std::vector<RegValue> ReadValues(HKEY key) {
  DWORD count = 0, maxName = 0, maxData = 0;
  LSTATUS status = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      &count, &maxName, &maxData, nullptr, nullptr);
  if (status != ERROR_SUCCESS) Fail(status, "RegQueryInfoKeyW");

  std::vector<RegValue> values;
  // The query reports the longest name without its terminating NUL; the spare elements make room
  // for it and keep both buffers from being empty.
  std::vector<wchar_t> name(maxName + 2);
  std::vector<std::uint8_t> data(maxData + 2);
  for (DWORD index = 0;;) {
    // Both are in and out parameters: the call overwrites the capacity with the length used, so
    // they are set anew on each pass.
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    status = ::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(),
                             &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) {
      // A value grew since the query; retry the same index with room for it.
      name.resize(name.size() * 2 + 256);
      // The status doesn't tell which buffer was short, so both grow. index stays, and no value is
      // skipped.
      data.resize(std::max<size_t>(data.size() * 2, dataSize + 2));
      continue;
    }
    if (status != ERROR_SUCCESS) Fail(status, "RegEnumValueW");
    values.push_back(RegValue{std::wstring(name.data(), nameLength), type,
                              std::vector<std::uint8_t>(data.begin(), data.begin() + dataSize)});
    ++index;
  }
  return values;
}

std::vector<std::wstring> SubkeyNames(HKEY key) {
  std::vector<std::wstring> names;
  std::vector<wchar_t> name(256);
  for (DWORD index = 0;;) {
    DWORD length = static_cast<DWORD>(name.size());
    const LSTATUS status =
        ::RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) {
      name.resize(name.size() * 2);
      continue;
    }
    if (status != ERROR_SUCCESS) Fail(status, "RegEnumKeyExW");
    names.emplace_back(name.data(), length);
    ++index;
  }
  return names;
}

// Registry names compare without regard to case; sorting by the upper-case form gives the
// same order on every system (Windows enumerates in creation order, Wine sorted).
bool NameLess(const std::wstring& a, const std::wstring& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](wchar_t x, wchar_t y) { return UpperAscii(x) < UpperAscii(y); });
}

// Recursion depth equals the depth of the key tree. An error below, such as denied access, passes
// through and discards the whole result, so no partial tree is returned.
RegKey ReadOpenKey(HKEY key, std::wstring name) {
  RegKey result{std::move(name), ReadValues(key), {}};
  std::stable_sort(result.values.begin(), result.values.end(),
                   [](const RegValue& a, const RegValue& b) { return NameLess(a.name, b.name); });
  std::vector<std::wstring> names = SubkeyNames(key);
  std::stable_sort(names.begin(), names.end(), NameLess);
  for (std::wstring& subName : names) {
    const unique_hkey sub = OpenForReading(key, subName);
    // Deleted between enumeration and opening: it is simply no longer part of the tree.
    if (!sub) continue;
    result.subkeys.push_back(ReadOpenKey(sub.get(), std::move(subName)));
  }
  return result;
}

// digits is a minimum width, filled with zeros: Hex(255, 8) gives 0x000000FF.
std::wstring Hex(unsigned long long value, int digits) {
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"0x%0*llX", digits, value);
  return buffer;
}

std::wstring HexBytes(const std::vector<std::uint8_t>& data) {
  if (data.empty()) return L"(no data)";
  std::wstring result;
  for (size_t i = 0; i < data.size(); ++i) {
    wchar_t buffer[4];
    std::swprintf(buffer, 4, L"%02X", data[i]);
    if (i != 0) result += L' ';
    result += buffer;
  }
  return result;
}

// Copies the bytes, since a byte buffer need not be aligned for wchar_t. With the 2-byte wchar_t
// of Windows, 5 bytes give 2 units and the last byte is dropped; callers that care test the size
// themselves.
std::wstring CodeUnits(const std::vector<std::uint8_t>& data) {
  std::wstring units(data.size() / sizeof(wchar_t), L'\0');
  if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * sizeof(wchar_t));
  return units;
}

// path is the full path of key; key.name isn't read, so FormatTree supplies the name of the start
// key. A default value of 5 gives the line "(Default) REG_DWORD 4 bytes: 5 (0x00000005)", indented
// by two blanks.
void AppendTree(const RegKey& key, const std::wstring& path, std::wstring& out) {
  out += path;
  out += L"\n";
  for (const RegValue& value : key.values) {
    out += L"  ";
    out += value.name.empty() ? std::wstring(L"(Default)") : Quoted(value.name);
    out += L" ";
    out += TypeName(value.type);
    out += L" ";
    out += std::to_wstring(value.data.size());
    out += value.data.size() == 1 ? L" byte: " : L" bytes: ";
    out += FormatData(value);
    out += L"\n";
  }
  for (const RegKey& sub : key.subkeys) AppendTree(sub, path + L"\\" + sub.name, out);
}

}  // namespace

std::wstring RegValue::Text() const {
  const std::wstring units = CodeUnits(data);
  return units.substr(0, units.find(L'\0'));
}

std::optional<DWORD> RegValue::Dword() const {
  if (type != REG_DWORD || data.size() != sizeof(DWORD)) return std::nullopt;
  DWORD result = 0;
  std::memcpy(&result, data.data(), sizeof result);
  return result;
}

// True when the only NUL is the last unit: "ab\0" passes, "a\0b\0" fails because its first NUL is
// at 1 and not 3. Empty data fails.
bool RegValue::IsTerminatedString() const {
  const std::wstring units = CodeUnits(data);
  return data.size() % 2 == 0 && !units.empty() && units.find(L'\0') == units.size() - 1;
}

// An empty name finds the default value. The pointer goes into values and is valid only as long as
// that vector is unchanged.
const RegValue* RegKey::FindValue(std::wstring_view valueName) const {
  for (const RegValue& value : values) {
    if (SameTextAscii(value.name, valueName)) return &value;
  }
  return nullptr;
}

const RegKey* RegKey::FindKey(std::wstring_view relativePath) const {
  const RegKey* current = this;
  // Each pass takes one path component. For L"A\\B" the first looks for A among the subkeys here,
  // the second for B below A; a missing component sets current to null and ends the loop. An empty
  // path returns this key itself.
  while (!relativePath.empty() && current != nullptr) {
    const size_t cut = relativePath.find(L'\\');
    const std::wstring_view part = relativePath.substr(0, cut);
    relativePath =
        cut == std::wstring_view::npos ? std::wstring_view{} : relativePath.substr(cut + 1);
    const RegKey* next = nullptr;
    for (const RegKey& sub : current->subkeys) {
      if (SameTextAscii(sub.name, part)) next = &sub;
    }
    current = next;
  }
  return current;
}

std::optional<RegLocation> ParseLocation(std::wstring_view text) {
  struct Root {
    const wchar_t* shortName;
    const wchar_t* longName;
    HKEY key;
  };
  static const Root roots[] = {
      {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {L"HKU", L"HKEY_USERS", HKEY_USERS},
  };
  // For L"hklm\\Software\\" the root text is hklm and the path becomes Software, with the
  // backslashes at its ends removed. Without a backslash the whole text is the root and the path
  // is empty.
  const size_t cut = text.find(L'\\');
  const std::wstring_view rootText = text.substr(0, cut);
  std::wstring_view path =
      cut == std::wstring_view::npos ? std::wstring_view{} : text.substr(cut + 1);
  while (!path.empty() && path.front() == L'\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == L'\\') path.remove_suffix(1);
  for (const Root& root : roots) {
    if (SameTextAscii(rootText, root.shortName) || SameTextAscii(rootText, root.longName)) {
      return RegLocation{root.key, root.shortName, std::wstring(path)};
    }
  }
  return std::nullopt;
}

std::optional<RegKey> ReadTree(HKEY root, const std::wstring& path) {
  const unique_hkey key = OpenForReading(root, path);
  if (!key) return std::nullopt;
  return ReadOpenKey(key.get(), path);
}

std::optional<RegValue> ReadValue(HKEY root, const std::wstring& path, const std::wstring& name) {
  const unique_hkey key = OpenForReading(root, path);
  if (!key) return std::nullopt;
  DWORD type = REG_NONE;
  DWORD size = 0;
  // Asks for type and size alone, without a buffer. A missing value gives the same empty result as
  // a missing key.
  LSTATUS status = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) Fail(status, "RegQueryValueExW");
  RegValue value{name, type, std::vector<std::uint8_t>(size)};
  status = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, value.data.data(), &size);
  if (status != ERROR_SUCCESS) Fail(status, "RegQueryValueExW");
  // The second call reports type and size again; taking over both keeps them in line with the data
  // if the value became shorter in between.
  value.type = type;
  value.data.resize(size);
  return value;
}

// Errors other than a missing key are thrown, so denied access isn't reported as false.
bool KeyExists(HKEY root, const std::wstring& path) {
  return static_cast<bool>(OpenForReading(root, path));
}

std::wstring TypeName(DWORD type) {
  switch (type) {
    case REG_NONE:
      return L"REG_NONE";
    case REG_SZ:
      return L"REG_SZ";
    case REG_EXPAND_SZ:
      return L"REG_EXPAND_SZ";
    case REG_BINARY:
      return L"REG_BINARY";
    case REG_DWORD:
      return L"REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
      return L"REG_DWORD_BIG_ENDIAN";
    case REG_LINK:
      return L"REG_LINK";
    case REG_MULTI_SZ:
      return L"REG_MULTI_SZ";
    case REG_RESOURCE_LIST:
      return L"REG_RESOURCE_LIST";
    case REG_QWORD:
      return L"REG_QWORD";
    // Shows the number of other types: 256 gives "type 0x00000100".
    default:
      return L"type " + Hex(type, 8);
  }
}

std::wstring FormatData(const RegValue& value) {
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_LINK: {
      if (value.data.size() % 2 != 0) return L"odd size, bytes " + HexBytes(value.data);
      std::wstring units = CodeUnits(value.data);
      // One NUL at the end is the normal terminator and is left out of the text; its absence is
      // reported, also for empty data.
      const bool terminated = !units.empty() && units.back() == L'\0';
      if (terminated) units.pop_back();
      // Embedded NULs stay visible as \x00 in the quoted text.
      return Quoted(units) + (terminated ? L"" : L" (no terminating NUL)");
    }
    case REG_MULTI_SZ: {
      if (value.data.size() % 2 != 0) return L"odd size, bytes " + HexBytes(value.data);
      const std::wstring units = CodeUnits(value.data);
      std::wstring result = L"[";
      size_t start = 0;
      // An empty string ends the list. For "a\0b\0\0" start runs 0, 2, 4 and stops at the NUL
      // there, giving two entries. If the last string lacks its NUL, end is the data size and
      // start passes it.
      while (start < units.size() && units[start] != L'\0') {
        size_t end = units.find(L'\0', start);
        if (end == std::wstring::npos) end = units.size();
        if (start != 0) result += L", ";
        result += Quoted(std::wstring_view(units).substr(start, end - start));
        start = end + 1;
      }
      return result + L"]";
    }
    case REG_DWORD:
      if (const std::optional<DWORD> number = value.Dword()) {
        return std::to_wstring(*number) + L" (" + Hex(*number, 8) + L")";
      }
      return L"bytes " + HexBytes(value.data);
    case REG_QWORD:
      if (value.data.size() == 8) {
        unsigned long long number = 0;
        std::memcpy(&number, value.data.data(), 8);
        return std::to_wstring(number) + L" (" + Hex(number, 16) + L")";
      }
      return L"bytes " + HexBytes(value.data);
    default:
      return L"bytes " + HexBytes(value.data);
  }
}

std::wstring FormatTree(const RegKey& tree) {
  std::wstring out;
  AppendTree(tree, tree.name, out);
  return out;
}

}  // namespace qn::tools
