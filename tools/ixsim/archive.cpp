#include "archive.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ixsim {
namespace {

constexpr std::string_view kDefaultArchive = R"(# The demo archive.
[archive]
ticketLifetime = 3600
version = 20.00.000.042

[user Administrator]
id = 0
password = elo
keys = 0, 1, 2
groups = 9999

[user Quillon Service]
id = 10
password = Qu1llon!
keys = 0
groups = 9999

[user Anna Berger]
id = 11
password = anna
keys = 3
groups = 20

[user jdoe]
id = 12
password = jdoe
keys = 0
groups = 21

[group Everyone]
id = 9999
keys = 0

[group Buchhaltung]
id = 20
keys = 10, 2
groups = 21

[group Verwaltung]
id = 21
keys = 11
groups = 9999

[alias bergera]
user = Anna Berger

[keys]
0 = Public
1 = Intern
2 = Finanzen
3 = Personal
10 = Buchungen
11 = Verwaltung

[mask Freie Eingabe]
id = 0
line = Name | NAME

[mask Rechnung]
id = 3
line = Rechnungsnummer | RNR
line = Lieferant | LIEF
line = Betrag | BETRAG

[mask beta]
id = 7

[mask Alpha]
id = 5

[document (1A2B3C4D-0000-4000-8000-00000000A001)]
objId = 4711
url = http://127.0.0.1/ix-demo/download/4711/v3/Rechnung_2024_0815.pdf
url = http://127.0.0.1/ix-demo/download/4711/v2/Rechnung_2024_0815.pdf

[document (1A2B3C4D-0000-4000-8000-00000000A002)]
objId = 4712

[scripts]
file = Export.js
file = export.vbs
file = Import.js
file = Backup.old.js
file = README
)";

std::string TrimCopy(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw std::runtime_error("archive line " + std::to_string(line) + ": " + what);
}

int ToInt(std::string_view s, int line) {
  std::string t = TrimCopy(s);
  int v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || t.empty()) {
    Fail(line, "not a number: \"" + t + "\"");
  }
  return v;
}

std::vector<int> ToInts(std::string_view s, int line) {
  std::vector<int> out;
  std::string t = TrimCopy(s);
  size_t pos = 0;
  while (pos <= t.size() && !t.empty()) {
    size_t comma = t.find(',', pos);
    std::string_view part = std::string_view(t).substr(
        pos, comma == std::string::npos ? std::string::npos : comma - pos);
    out.push_back(ToInt(part, line));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

}  // namespace

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view Archive::DefaultText() { return kDefaultArchive; }

Archive Archive::Default() { return Parse(kDefaultArchive); }

Archive Archive::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read archive file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

Archive Archive::Parse(std::string_view text) {
  Archive a;
  a.principals.clear();
  std::string kind;
  std::string name;
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view raw =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++lineNo;
    std::string line = TrimCopy(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') Fail(lineNo, "unclosed section header");
      std::string header = TrimCopy(std::string_view(line).substr(1, line.size() - 2));
      size_t space = header.find(' ');
      kind = header.substr(0, space);
      name = space == std::string::npos ? std::string() : TrimCopy(header.substr(space + 1));
      if (kind == "user" || kind == "group") {
        if (name.empty()) Fail(lineNo, "a " + kind + " needs a name");
        Principal p;
        p.name = name;
        p.group = kind == "group";
        a.principals.push_back(p);
      } else if (kind == "mask") {
        if (name.empty()) Fail(lineNo, "a mask needs a name");
        a.masks.push_back(Mask{0, name, {}});
      } else if (kind == "document") {
        if (name.empty()) Fail(lineNo, "a document needs a GUID");
        a.documents.push_back(Document{name, 0, {}, {}});
      } else if (kind == "alias") {
        if (name.empty()) Fail(lineNo, "an alias needs a login name");
      } else if (kind != "archive" && kind != "keys" && kind != "scripts") {
        Fail(lineNo, "unknown section [" + kind + "]");
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) Fail(lineNo, "expected key = value");
    std::string key = TrimCopy(std::string_view(line).substr(0, eq));
    std::string value = TrimCopy(std::string_view(line).substr(eq + 1));
    if (kind.empty()) Fail(lineNo, "value outside a section");
    if (kind == "archive") {
      if (key == "ticketLifetime") {
        a.ticketLifetime = ToInt(value, lineNo);
      } else if (key == "version") {
        a.version = value;
      } else {
        Fail(lineNo, "unknown key " + key);
      }
    } else if (kind == "user" || kind == "group") {
      Principal& p = a.principals.back();
      if (key == "id") {
        p.id = ToInt(value, lineNo);
      } else if (key == "password" && !p.group) {
        p.password = value;
      } else if (key == "keys") {
        p.keys = ToInts(value, lineNo);
      } else if (key == "groups") {
        p.groups = ToInts(value, lineNo);
      } else {
        Fail(lineNo, "unknown key " + key);
      }
    } else if (kind == "alias") {
      if (key != "user") Fail(lineNo, "unknown key " + key);
      a.aliases[name] = value;
    } else if (kind == "keys") {
      a.keys.emplace_back(ToInt(key, lineNo), value);
    } else if (kind == "mask") {
      Mask& m = a.masks.back();
      if (key == "id") {
        m.id = ToInt(value, lineNo);
      } else if (key == "line") {
        size_t bar = value.find('|');
        if (bar == std::string::npos) Fail(lineNo, "a line is: name | key");
        m.lines.emplace_back(TrimCopy(std::string_view(value).substr(0, bar)),
                             TrimCopy(std::string_view(value).substr(bar + 1)));
      } else {
        Fail(lineNo, "unknown key " + key);
      }
    } else if (kind == "document") {
      Document& d = a.documents.back();
      if (key == "objId") {
        d.objId = ToInt(value, lineNo);
      } else if (key == "url") {
        d.urls.push_back(value);
      } else if (key == "keys") {
        d.keys = ToInts(value, lineNo);
      } else {
        Fail(lineNo, "unknown key " + key);
      }
    } else if (kind == "scripts") {
      if (key != "file") Fail(lineNo, "unknown key " + key);
      a.scripts.push_back(value);
    }
  }
  return a;
}

const Principal* Archive::FindUser(std::string_view name) const {
  const Principal* p = FindByName(name);
  return p != nullptr && !p->group ? p : nullptr;
}

const Principal* Archive::FindByName(std::string_view name) const {
  for (const Principal& p : principals) {
    if (SameAscii(p.name, name)) return &p;
  }
  return nullptr;
}

const Principal* Archive::FindById(int id) const {
  for (const Principal& p : principals) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

const Document* Archive::FindDocument(std::string_view guid) const {
  // The archive keeps GUIDs in braces; callers may leave them off.
  auto bare = [](std::string_view g) {
    if (g.size() >= 2 && g.front() == '(' && g.back() == ')') return g.substr(1, g.size() - 2);
    return g;
  };
  for (const Document& d : documents) {
    if (SameAscii(bare(d.guid), bare(guid))) return &d;
  }
  return nullptr;
}

bool Archive::MayRead(std::string_view user, const Document& document) const {
  if (document.keys.empty()) return true;
  const Principal* reader = FindUser(user);
  // The user, then its groups and theirs, each once.
  std::vector<const Principal*> holders;
  if (reader != nullptr) holders.push_back(reader);
  for (size_t i = 0; i < holders.size(); ++i) {
    for (int key : holders[i]->keys) {
      if (std::find(document.keys.begin(), document.keys.end(), key) != document.keys.end()) {
        return true;
      }
    }
    for (int id : holders[i]->groups) {
      const Principal* group = FindById(id);
      if (group != nullptr && std::find(holders.begin(), holders.end(), group) == holders.end()) {
        holders.push_back(group);
      }
    }
  }
  return false;
}

const Mask* Archive::FindMask(std::string_view name) const {
  for (const Mask& m : masks) {
    if (SameAscii(m.name, name)) return &m;
  }
  return nullptr;
}

}  // namespace ixsim
