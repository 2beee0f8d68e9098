#include "fakes/fake_registry.h"

namespace qn::fakes {

class FakeRegistryKey : public os::RegistryKey {
 public:
  FakeRegistryKey(FakeRegistry& owner, FakeRegistry::KeyId id, bool writable)
      : owner_(owner), id_(std::move(id)), writable_(writable) {}

  std::optional<String> ReadString(const String& name) override {
    const auto data = Find(name);
    if (!data) return std::nullopt;
    if (const auto* text = std::get_if<String>(&*data)) return *text;
    throw os::RegistryError(u"Der Registry-Wert \"" + name + u"\" hat nicht den erwarteten Typ.");
  }

  std::optional<std::uint32_t> ReadDword(const String& name) override {
    const auto data = Find(name);
    if (!data) return std::nullopt;
    if (const auto* number = std::get_if<std::uint32_t>(&*data)) return *number;
    throw os::RegistryError(u"Der Registry-Wert \"" + name + u"\" hat nicht den erwarteten Typ.");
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

  void Write(const String& name, RegistryData data) {
    if (!writable_ || owner_.readOnly_.count(id_.first) != 0) {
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
  return std::make_unique<FakeRegistryKey>(*this, id, access == os::RegistryAccess::ReadWrite);
}

std::unique_ptr<os::RegistryKey> FakeRegistry::CreateKey(os::RegistryRoot root,
                                                         const String& path) {
  if (refused_.count(root) != 0) return nullptr;
  const KeyId id = Id(root, path);
  if (readOnly_.count(root) == 0) EnsureKey(id);
  return std::make_unique<FakeRegistryKey>(*this, id, true);
}

bool FakeRegistry::KeyExists(os::RegistryRoot root, const String& path) {
  return refused_.count(root) == 0 && HasKey(root, path);
}

bool FakeRegistry::DeleteTree(os::RegistryRoot root, const String& path) {
  if (refused_.count(root) != 0 || readOnly_.count(root) != 0) return false;
  const KeyId id = Id(root, path);
  if (keys_.count(id) == 0) return false;
  const String prefix = id.second + u'\\';
  for (auto it = keys_.begin(); it != keys_.end();) {
    const bool inTree = it->first.first == root &&
                        (it->first.second == id.second || it->first.second.starts_with(prefix));
    it = inTree ? keys_.erase(it) : std::next(it);
  }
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
