#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "os/registry.h"

namespace qn::fakes {

struct BinaryData {
  std::vector<std::uint8_t> bytes;
  bool operator==(const BinaryData&) const = default;
};
// REG_EXPAND_SZ: a string whose variables are expanded by whoever reads it.
struct ExpandString {
  String text;
  bool operator==(const ExpandString&) const = default;
};
using RegistryData = std::variant<String, std::uint32_t, BinaryData, ExpandString>;

// An in-memory registry. Key and value names compare without regard to ASCII case,
// as in Windows. Refusals fail the way Win32Registry does:
// - RefuseRoot: nothing below the root opens, exists or is deleted (a user without
//   any rights there);
// - RefuseWrites: keys in the scope open for reading only; opening them for writing
//   and CreateKey give nullptr, DeleteTree of a tree touching the scope fails;
// - FailValueWrites: keys in the scope open and are created as usual, but every value
//   write into them throws (a key whose ACL denies setting values).
// A scope is a key with all its sub-keys; the empty path is the whole root.
class FakeRegistry : public os::Registry {
 public:
  std::unique_ptr<os::RegistryKey> OpenKey(os::RegistryRoot root, const String& path,
                                           os::RegistryAccess access) override;
  std::unique_ptr<os::RegistryKey> CreateKey(os::RegistryRoot root, const String& path) override;
  bool KeyExists(os::RegistryRoot root, const String& path) override;
  bool DeleteTree(os::RegistryRoot root, const String& path) override;

  void RefuseRoot(os::RegistryRoot root) { refused_.insert(root); }
  void RefuseWrites(os::RegistryRoot root, const String& below = String()) {
    readOnly_.push_back(Id(root, below));
  }
  void FailValueWrites(os::RegistryRoot root, const String& below = String()) {
    failingValues_.push_back(Id(root, below));
  }

  // Direct access for arranging and asserting, bypassing every refusal.
  void Put(os::RegistryRoot root, const String& path, const String& name, RegistryData data);
  std::optional<RegistryData> Get(os::RegistryRoot root, const String& path,
                                  const String& name) const;
  bool HasKey(os::RegistryRoot root, const String& path) const;
  // Number of value writes that went through the interface.
  int Writes() const { return writes_; }

 private:
  friend class FakeRegistryKey;
  using KeyId = std::pair<os::RegistryRoot, String>;  // path normalised to lower case
  static KeyId Id(os::RegistryRoot root, const String& path);
  // True when `id` is `scope` or lies below it.
  static bool Within(const KeyId& id, const KeyId& scope);
  static bool WithinAny(const KeyId& id, const std::vector<KeyId>& scopes);
  void EnsureKey(const KeyId& id);
  void Write(const KeyId& id, const String& name, RegistryData data);

  std::map<KeyId, std::map<String, RegistryData>> keys_;
  std::set<os::RegistryRoot> refused_;
  std::vector<KeyId> readOnly_;
  std::vector<KeyId> failingValues_;
  int writes_ = 0;
};

}  // namespace qn::fakes
