#include "os/win32/registry_win32.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser:
      return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
  }
  return HKEY_CURRENT_USER;
}

const char16_t* RootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return u"HKEY_CLASSES_ROOT";
    case RegistryRoot::CurrentUser:
      return u"HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine:
      return u"HKEY_LOCAL_MACHINE";
  }
  return u"HKEY_CURRENT_USER";
}

// Callers may end a path with "\"; the registry functions would reject the empty last part.
String WithoutTrailingBackslash(String path) {
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  return path;
}

String FullPath(RegistryRoot root, const String& path) {
  String full = RootName(root);
  if (!path.empty()) full += u"\\" + path;
  return full;
}

String DisplayName(const String& valueName) {
  return valueName.empty() ? String(u"(Standard)") : valueName;
}

std::unique_ptr<RegistryKey> MakeKey(unique_hkey key, RegistryRoot root, const String& path) {
  return std::make_unique<Win32RegistryKey>(std::move(key), FullPath(root, path));
}

}  // namespace

Win32RegistryKey::Win32RegistryKey(unique_hkey key, String path)
    : key_(std::move(key)), path_(std::move(path)) {}

void Win32RegistryKey::ThrowFailed(const String& name, const char* what, LSTATUS status) const {
  throw RegistryError(u"Der Registry-Wert \"" + DisplayName(name) + u"\" im Schlüssel \"" + path_ +
                      u"\" konnte nicht " + FromUtf8(what) + u" werden.\r\n" +
                      SystemMessage(static_cast<DWORD>(status)));
}

void Win32RegistryKey::ThrowWrongType(const String& name) const {
  throw RegistryError(u"Der Registry-Wert \"" + DisplayName(name) + u"\" im Schlüssel \"" + path_ +
                      u"\" hat nicht den erwarteten Typ.");
}

std::optional<String> Win32RegistryKey::ReadString(const String& name) {
  return ReadText(name, true);
}

std::optional<String> Win32RegistryKey::ReadPlainString(const String& name) {
  return ReadText(name, false);
}

std::optional<String> Win32RegistryKey::ReadText(const String& name, bool expandable) {
  const std::wstring valueName = ToWide(name);
  std::vector<wchar_t> buffer(128);
  for (;;) {
    DWORD type = REG_NONE;
    auto bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status = ::RegQueryValueExW(key_.get(), valueName.c_str(), nullptr, &type,
                                              reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status == ERROR_MORE_DATA) {
      // The value may grow again before the next call; the loop then simply goes round.
      const std::size_t needed = (bytes + sizeof(wchar_t) - 1) / sizeof(wchar_t);
      buffer.resize(std::max(needed, buffer.size() + 1));
      continue;
    }
    if (status != ERROR_SUCCESS) ThrowFailed(name, "gelesen", status);
    if (type != REG_SZ && !(expandable && type == REG_EXPAND_SZ)) ThrowWrongType(name);

    // The stored data need not end in NUL and may even have an odd byte count: take the
    // whole code units and drop only the terminating NULs.
    std::size_t length = bytes / sizeof(wchar_t);
    while (length > 0 && buffer[length - 1] == L'\0') --length;
    return FromWide(std::wstring_view(buffer.data(), length));
  }
}

std::optional<std::uint32_t> Win32RegistryKey::ReadDword(const String& name) {
  const std::wstring valueName = ToWide(name);
  DWORD type = REG_NONE;
  DWORD data = 0;
  DWORD bytes = sizeof data;
  const LSTATUS status = ::RegQueryValueExW(key_.get(), valueName.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(&data), &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  // Data too large for a DWORD cannot be a valid REG_DWORD.
  if (status == ERROR_MORE_DATA) ThrowWrongType(name);
  if (status != ERROR_SUCCESS) ThrowFailed(name, "gelesen", status);
  if (type != REG_DWORD || bytes != sizeof data) ThrowWrongType(name);
  return data;
}

void Win32RegistryKey::WriteString(const String& name, const String& data) {
  const std::wstring valueName = ToWide(name);
  const std::wstring text = ToWide(data);
  const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = ::RegSetValueExW(key_.get(), valueName.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  if (status != ERROR_SUCCESS) ThrowFailed(name, "geschrieben", status);
}

void Win32RegistryKey::WriteDword(const String& name, std::uint32_t data) {
  const std::wstring valueName = ToWide(name);
  const DWORD value = data;
  const LSTATUS status = ::RegSetValueExW(key_.get(), valueName.c_str(), 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&value), sizeof value);
  if (status != ERROR_SUCCESS) ThrowFailed(name, "geschrieben", status);
}

std::unique_ptr<RegistryKey> Win32Registry::OpenKey(RegistryRoot root, const String& path,
                                                    RegistryAccess access) {
  const String keyPath = WithoutTrailingBackslash(path);
  // Least privilege: a read-only caller must still succeed where writing is refused.
  const REGSAM sam = access == RegistryAccess::Read ? KEY_READ : KEY_READ | KEY_WRITE;
  unique_hkey key;
  if (::RegOpenKeyExW(RootKey(root), ToWide(keyPath).c_str(), 0, sam, key.put()) != ERROR_SUCCESS) {
    return nullptr;
  }
  return MakeKey(std::move(key), root, keyPath);
}

std::unique_ptr<RegistryKey> Win32Registry::CreateKey(RegistryRoot root, const String& path) {
  const String keyPath = WithoutTrailingBackslash(path);
  unique_hkey key;
  if (::RegCreateKeyExW(RootKey(root), ToWide(keyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return MakeKey(std::move(key), root, keyPath);
}

bool Win32Registry::KeyExists(RegistryRoot root, const String& path) {
  unique_hkey key;
  return ::RegOpenKeyExW(RootKey(root), ToWide(WithoutTrailingBackslash(path)).c_str(), 0, KEY_READ,
                         key.put()) == ERROR_SUCCESS;
}

bool Win32Registry::DeleteTree(RegistryRoot root, const String& path) {
  const String keyPath = WithoutTrailingBackslash(path);
  // An empty path would make RegDeleteTreeW empty the whole root.
  if (keyPath.empty()) return false;
  return ::RegDeleteTreeW(RootKey(root), ToWide(keyPath).c_str()) == ERROR_SUCCESS;
}

}  // namespace qn::os::win32
