#include "fakes/fake_registry.h"

#include <algorithm>

namespace qn::fakes {

class FakeRegistryKey : public os::RegistryKey {
 public:
  FakeRegistryKey(FakeRegistry& owner, FakeRegistry::KeyId id, bool writable)
      : owner_(owner), id_(std::move(id)), writable_(writable) {}

  std::optional<String> ReadString(const String& name) override {
    // REG_EXPAND_SZ is returned unexpanded, as Win32RegistryKey does.
    if (const auto data = Find(name); data && std::holds_alternative<ExpandString>(*data)) {
      return std::get<ExpandString>(*data).text;
    }
    return Read<String>(name);
  }
  std::optional<String> ReadPlainString(const String& name) override { return Read<String>(name); }
  std::optional<std::uint32_t> ReadDword(const String& name) override {
    return Read<std::uint32_t>(name);
  }

  void WriteString(const String& name, const String& data) override { Write(name, data); }
  void WriteDword(const String& name, std::uint32_t data) override { Write(name, data); }

 private:
  std::optional<RegistryData> Find(const String& name) const {
    const auto key = owner_.keys_.find(id_);
    if (key == owner_.keys_.end()) return std::nullopt;
    const auto value = key->second.find(LowerAscii(name));
    if (value == key->second.end()) return std::nullopt;
    return value->second;
  }

  // The value's data when it holds a T; any other type throws.
  template <typename T>
  std::optional<T> Read(const String& name) const {
    const auto data = Find(name);
    if (!data) return std::nullopt;
    if (const auto* value = std::get_if<T>(&*data)) return *value;
    throw os::RegistryError(u"Der Registry-Wert \"" + name + u"\" hat nicht den erwarteten Typ.");
  }

  void Write(const String& name, RegistryData data) {
    if (!writable_ || FakeRegistry::WithinAny(id_, owner_.failingValues_)) {
      throw os::RegistryError(u"Der Registry-Wert \"" + name +
                              u"\" konnte nicht geschrieben werden.\r\nZugriff verweigert");
    }
    ++owner_.writes_;
    owner_.Write(id_, name, std::move(data));
  }

  FakeRegistry& owner_;
  FakeRegistry::KeyId id_;
  bool writable_;
};

FakeRegistry::KeyId FakeRegistry::Id(os::RegistryRoot root, const String& path) {
  String normal = LowerAscii(path);
  while (!normal.empty() && normal.back() == u'\\') normal.pop_back();
  return {root, normal};
}

bool FakeRegistry::Within(const KeyId& id, const KeyId& scope) {
  return id.first == scope.first && (scope.second.empty() || id.second == scope.second ||
                                     id.second.starts_with(scope.second + u'\\'));
}

bool FakeRegistry::WithinAny(const KeyId& id, const std::vector<KeyId>& scopes) {
  return std::any_of(scopes.begin(), scopes.end(),
                     [&](const KeyId& scope) { return Within(id, scope); });
}

void FakeRegistry::EnsureKey(const KeyId& id) {
  // Parents exist whenever a child does.
  for (std::size_t pos = id.second.find(u'\\'); pos != String::npos;
       pos = id.second.find(u'\\', pos + 1)) {
    keys_[{id.first, id.second.substr(0, pos)}];
  }
  keys_[id];
}

void FakeRegistry::Write(const KeyId& id, const String& name, RegistryData data) {
  EnsureKey(id);
  keys_[id][LowerAscii(name)] = std::move(data);
}

std::unique_ptr<os::RegistryKey> FakeRegistry::OpenKey(os::RegistryRoot root, const String& path,
                                                       os::RegistryAccess access) {
  if (refused_.count(root) != 0) return nullptr;
  const KeyId id = Id(root, path);
  if (keys_.count(id) == 0) return nullptr;
  const bool writable = access == os::RegistryAccess::ReadWrite;
  if (writable && WithinAny(id, readOnly_)) return nullptr;
  return std::make_unique<FakeRegistryKey>(*this, id, writable);
}

std::unique_ptr<os::RegistryKey> FakeRegistry::CreateKey(os::RegistryRoot root,
                                                         const String& path) {
  if (refused_.count(root) != 0) return nullptr;
  const KeyId id = Id(root, path);
  if (WithinAny(id, readOnly_)) return nullptr;
  EnsureKey(id);
  return std::make_unique<FakeRegistryKey>(*this, id, true);
}

bool FakeRegistry::KeyExists(os::RegistryRoot root, const String& path) {
  return refused_.count(root) == 0 && HasKey(root, path);
}

bool FakeRegistry::DeleteTree(os::RegistryRoot root, const String& path) {
  if (refused_.count(root) != 0) return false;
  const KeyId id = Id(root, path);
  if (keys_.count(id) == 0) return false;
  // A tree that holds a key refused for writes is left whole.
  for (const auto& entry : keys_) {
    if (Within(entry.first, id) && WithinAny(entry.first, readOnly_)) return false;
  }
  std::erase_if(keys_, [&](const auto& entry) { return Within(entry.first, id); });
  return true;
}

void FakeRegistry::Put(os::RegistryRoot root, const String& path, const String& name,
                       RegistryData data) {
  Write(Id(root, path), name, std::move(data));
}

std::optional<RegistryData> FakeRegistry::Get(os::RegistryRoot root, const String& path,
                                              const String& name) const {
  const auto key = keys_.find(Id(root, path));
  if (key == keys_.end()) return std::nullopt;
  const auto value = key->second.find(LowerAscii(name));
  if (value == key->second.end()) return std::nullopt;
  return value->second;
}

bool FakeRegistry::HasKey(os::RegistryRoot root, const String& path) const {
  return keys_.count(Id(root, path)) != 0;
}

}  // namespace qn::fakes
