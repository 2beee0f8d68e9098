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
using RegistryData = std::variant<String, std::uint32_t, BinaryData>;

// An in-memory registry. Key and value names compare without regard to ASCII case,
// as in Windows. A root can be refused entirely (as for a user without rights
// there) or only for writes (keys open and CreateKey succeeds without creating
// anything, but every value write throws and DeleteTree fails).
class FakeRegistry : public os::Registry {
 public:
  std::unique_ptr<os::RegistryKey> OpenKey(os::RegistryRoot root, const String& path,
                                           os::RegistryAccess access) override;
  std::unique_ptr<os::RegistryKey> CreateKey(os::RegistryRoot root, const String& path) override;
  bool KeyExists(os::RegistryRoot root, const String& path) override;
  bool DeleteTree(os::RegistryRoot root, const String& path) override;

  void RefuseRoot(os::RegistryRoot root) { refused_.insert(root); }
  void RefuseWrites(os::RegistryRoot root) { readOnly_.insert(root); }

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
  void EnsureKey(const KeyId& id);
  void Write(const KeyId& id, const String& name, RegistryData data);

  std::map<KeyId, std::map<String, RegistryData>> keys_;
  std::set<os::RegistryRoot> refused_;
  std::set<os::RegistryRoot> readOnly_;
  int writes_ = 0;
};

}  // namespace qn::fakes
