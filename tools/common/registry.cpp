#include "common/registry.h"

#include <system_error>

#include "os/win32/unique_handle.h"

namespace qn::tools {
namespace {

void Check(LSTATUS status, const char* what) {
  if (status != ERROR_SUCCESS) {
    throw std::system_error(static_cast<int>(status), std::system_category(), what);
  }
}

const wchar_t* ValueName(const std::wstring& name) { return name.empty() ? nullptr : name.c_str(); }

}  // namespace

std::optional<std::wstring> ReadText(HKEY root, const std::wstring& path,
                                     const std::wstring& name) {
  os::win32::unique_hkey key;
  LSTATUS status = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, key.put());
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  Check(status, "RegOpenKeyExW");
  for (;;) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    status = ::RegQueryValueExW(key.get(), ValueName(name), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    Check(status, "RegQueryValueExW");
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD filled = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = ::RegQueryValueExW(key.get(), ValueName(name), nullptr, &type,
                                reinterpret_cast<BYTE*>(text.data()), &filled);
    // The value grew between the two reads: ask for its size again.
    if (status == ERROR_MORE_DATA) continue;
    Check(status, "RegQueryValueExW");
    text.resize(filled / sizeof(wchar_t));
    // Stored texts usually end in a NUL, but need not; the text ends at the first one.
    const size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return text;
  }
}

namespace {

void WriteValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type,
                const void* data, DWORD size) {
  os::win32::unique_hkey key;
  Check(::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                          nullptr),
        "RegCreateKeyExW");
  Check(::RegSetValueExW(key.get(), ValueName(name), 0, type, static_cast<const BYTE*>(data), size),
        "RegSetValueExW");
}

}  // namespace

void WriteText(HKEY root, const std::wstring& path, const std::wstring& name,
               const std::wstring& data) {
  WriteValue(root, path, name, REG_SZ, data.c_str(),
             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

void WriteDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD data) {
  WriteValue(root, path, name, REG_DWORD, &data, sizeof data);
}

void DeleteValue(HKEY root, const std::wstring& path, const std::wstring& name) {
  os::win32::unique_hkey key;
  const LSTATUS status = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, key.put());
  if (status == ERROR_FILE_NOT_FOUND) return;
  Check(status, "RegOpenKeyExW");
  const LSTATUS deleted = ::RegDeleteValueW(key.get(), ValueName(name));
  if (deleted != ERROR_FILE_NOT_FOUND) Check(deleted, "RegDeleteValueW");
}

void DeleteTree(HKEY root, const std::wstring& path) {
  const LSTATUS status = ::RegDeleteTreeW(root, path.c_str());
  if (status != ERROR_FILE_NOT_FOUND) Check(status, "RegDeleteTreeW");
}

std::wstring UserClassesPath(const std::wstring& path) { return L"Software\\Classes\\" + path; }

bool WriteClassText(const std::wstring& path, const std::wstring& name, const std::wstring& data) {
  WriteText(HKEY_CURRENT_USER, UserClassesPath(path), name, data);
  if (ReadText(HKEY_CLASSES_ROOT, path, name) == data) return false;
  WriteText(HKEY_CLASSES_ROOT, path, name, data);
  return true;
}

void DeleteClassTree(const std::wstring& path) {
  DeleteTree(HKEY_CURRENT_USER, UserClassesPath(path));
  DeleteTree(HKEY_CLASSES_ROOT, path);
}

}  // namespace qn::tools
