// The archive the simulator answers from: users and groups, access keys, masks,
// documents and scripts, read from a small INI-like text (see README.md).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ixsim {

struct Principal {
  int id = 0;
  std::string name;
  std::string password;  // users only; groups cannot log in
  bool group = false;
  std::vector<int> keys;
  std::vector<int> groups;  // ids of the groups this one is a direct member of
};

struct Mask {
  int id = 0;
  std::string name;
  std::vector<std::pair<std::string, std::string>> lines;  // (name, key)
};

struct Document {
  std::string guid;
  int objId = 0;
  std::vector<std::string> urls;  // one per version, newest first; may be empty
  // Who may read it: a user holding one of these keys, itself or through its groups and
  // theirs; empty: everybody.
  std::vector<int> keys;
};

struct Archive {
  int ticketLifetime = 3600;
  std::string version = "20.00.000.042";
  std::vector<Principal> principals;
  // Windows login names that are no ELO user themselves; checkoutUsers resolves them.
  std::map<std::string, std::string> aliases;
  std::vector<std::pair<int, std::string>> keys;
  std::vector<Mask> masks;
  std::vector<Document> documents;
  std::vector<std::string> scripts;  // file names under eloscripts/

  // Throws std::runtime_error naming the line on a malformed text.
  static Archive Parse(std::string_view text);
  static Archive Load(const std::string& path);
  static Archive Default();
  static std::string_view DefaultText();

  // Name comparisons are ASCII case-insensitive, as the service matches names.
  const Principal* FindUser(std::string_view name) const;
  const Principal* FindByName(std::string_view name) const;
  const Principal* FindById(int id) const;
  const Document* FindDocument(std::string_view guid) const;
  const Mask* FindMask(std::string_view name) const;
  // Whether the user of that name may read the document (see Document::keys); a user
  // the archive does not hold may read only documents without keys.
  bool MayRead(std::string_view user, const Document& document) const;
};

bool SameAscii(std::string_view a, std::string_view b);

}  // namespace ixsim
