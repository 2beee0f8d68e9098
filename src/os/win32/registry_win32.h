#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "common/text.h"
#include "os/registry.h"
#include "os/win32/unique_handle.h"

namespace qn::os::win32 {

// An open key of the real registry. Its path (root name included) only serves the
// error messages.
class Win32RegistryKey : public RegistryKey {
 public:
  Win32RegistryKey(unique_hkey key, String path);

  std::optional<String> ReadString(const String& name) override;
  std::optional<String> ReadPlainString(const String& name) override;
  std::optional<std::uint32_t> ReadDword(const String& name) override;
  void WriteString(const String& name, const String& data) override;
  void WriteDword(const String& name, std::uint32_t data) override;

 private:
  // The data of a REG_SZ value, or of a REG_EXPAND_SZ value when `expandable` is set.
  std::optional<String> ReadText(const String& name, bool expandable);
  [[noreturn]] void ThrowFailed(const String& name, const char* what, LSTATUS status) const;
  [[noreturn]] void ThrowWrongType(const String& name) const;

  unique_hkey key_;
  String path_;
};

// The Windows registry below HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
class Win32Registry : public Registry {
 public:
  std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, const String& path,
                                       RegistryAccess access) override;
  std::unique_ptr<RegistryKey> CreateKey(RegistryRoot root, const String& path) override;
  bool KeyExists(RegistryRoot root, const String& path) override;
  bool DeleteTree(RegistryRoot root, const String& path) override;
};

}  // namespace qn::os::win32
