#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "common/error.h"
#include "common/text.h"

namespace qn::os {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

// Raised for a registry operation that was refused or met data of the wrong type.
class RegistryError : public Error {
 public:
  using Error::Error;
};

// An opened registry key; closed when the object is destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // The value's data; nullopt when the value does not exist. An empty name is the
  // key's default value. Throws RegistryError when the value is not a string
  // (REG_SZ or REG_EXPAND_SZ, returned unexpanded) or cannot be read.
  virtual std::optional<String> ReadString(const String& name) = 0;
  // Like ReadString for REG_SZ values alone: REG_EXPAND_SZ throws as every other type does.
  virtual std::optional<String> ReadPlainString(const String& name) = 0;
  // Like ReadString for REG_DWORD values.
  virtual std::optional<std::uint32_t> ReadDword(const String& name) = 0;

  // Write REG_SZ / REG_DWORD data; throw RegistryError when refused.
  virtual void WriteString(const String& name, const String& data) = 0;
  virtual void WriteDword(const String& name, std::uint32_t data) = 0;
};

enum class RegistryAccess { Read, ReadWrite };

// The registry below the three roots the programs use. Paths are relative to the
// root, separated by "\"; a trailing "\" is ignored.
class Registry {
 public:
  virtual ~Registry() = default;

  // Opens an existing key; nullptr when it is missing or cannot be opened with the
  // requested access.
  virtual std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, const String& path,
                                               RegistryAccess access) = 0;
  // Opens a key for reading and writing, creating it and any missing parents;
  // nullptr when that is refused.
  virtual std::unique_ptr<RegistryKey> CreateKey(RegistryRoot root, const String& path) = 0;
  // True when the key exists and can be opened for reading.
  virtual bool KeyExists(RegistryRoot root, const String& path) = 0;
  // Deletes the key with all its values and sub-keys. True when it is gone
  // afterwards because of this call; false when it did not exist or was refused.
  virtual bool DeleteTree(RegistryRoot root, const String& path) = 0;
};

}  // namespace qn::os
