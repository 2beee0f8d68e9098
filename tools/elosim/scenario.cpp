#include "elosim/scenario.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <stdexcept>

#include "common/files.h"
#include "common/report.h"

namespace qn::elosim {
namespace {

wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

std::wstring_view Trim(std::wstring_view text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::wstring_view WithoutParentheses(std::wstring_view guid) {
  if (guid.size() >= 2 && guid.front() == L'(' && guid.back() == L')') {
    return guid.substr(1, guid.size() - 2);
  }
  return guid;
}

class Parser {
 public:
  explicit Parser(Scenario& scenario) : scenario_(scenario) {}

  void Line(int number, std::wstring_view line) {
    line_ = number;
    line = Trim(line);
    if (line.empty() || line.front() == L'#' || line.front() == L';') return;
    if (line.front() == L'[') {
      if (line.back() != L']') Fail(L"unclosed section header");
      Section(Trim(line.substr(1, line.size() - 2)));
      return;
    }
    const size_t equals = line.find(L'=');
    if (equals == std::wstring_view::npos) Fail(L"expected key = value");
    Value(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
  }

 private:
  enum class Kind { None, Archive, Object, Workflow, Client };

  [[noreturn]] void Fail(const std::wstring& what) const {
    throw std::runtime_error("scenario line " + std::to_string(line_) + ": " + tools::ToUtf8(what));
  }

  std::int32_t Number(std::wstring_view text) const {
    const std::wstring copy(Trim(text));
    wchar_t* end = nullptr;
    errno = 0;
    const long long value = std::wcstoll(copy.c_str(), &end, 10);
    if (copy.empty() || end != copy.c_str() + copy.size() || errno != 0 || value < INT32_MIN ||
        value > INT32_MAX) {
      Fail(L"not a number: " + tools::Quoted(copy));
    }
    return static_cast<std::int32_t>(value);
  }

  std::vector<std::int32_t> Numbers(std::wstring_view text) const {
    std::vector<std::int32_t> numbers;
    while (!Trim(text).empty()) {
      const size_t comma = text.find(L',');
      numbers.push_back(Number(text.substr(0, comma)));
      if (comma == std::wstring_view::npos) break;
      text.remove_prefix(comma + 1);
    }
    return numbers;
  }

  bool Switch(std::wstring_view text) const {
    for (std::wstring_view on : {L"on", L"yes", L"true", L"1"}) {
      if (SameName(text, on)) return true;
    }
    for (std::wstring_view off : {L"off", L"no", L"false", L"0"}) {
      if (SameName(text, off)) return false;
    }
    Fail(L"expected on or off: " + tools::Quoted(text));
  }

  void Section(std::wstring_view header) {
    const size_t space = header.find(L' ');
    const std::wstring_view kind = header.substr(0, space);
    const std::wstring_view name =
        space == std::wstring_view::npos ? std::wstring_view() : Trim(header.substr(space + 1));
    if (kind == L"archive" && name.empty()) {
      kind_ = Kind::Archive;
    } else if (kind == L"object") {
      const std::int32_t id = Number(name);
      std::erase_if(scenario_.objects, [id](const ArchiveObject& o) { return o.id == id; });
      scenario_.objects.push_back(ArchiveObject{id, {}, {}, 0});
      kind_ = Kind::Object;
    } else if (kind == L"workflow") {
      const std::int32_t id = Number(name);
      std::erase_if(scenario_.workflow, [id](const auto& entry) { return entry.first == id; });
      scenario_.workflow.emplace_back(id, 0);
      kind_ = Kind::Workflow;
    } else if (kind == L"client") {
      const auto found =
          std::find_if(kClientClasses.begin(), kClientClasses.end(),
                       [name](const ClientClass& c) { return SameName(c.progId, name); });
      if (found == kClientClasses.end()) Fail(L"unknown client " + tools::Quoted(name));
      client_ = &scenario_.Client(found->kind);
      kind_ = Kind::Client;
    } else {
      Fail(L"unknown section [" + std::wstring(header) + L"]");
    }
  }

  void Value(std::wstring_view key, std::wstring_view value) {
    switch (kind_) {
      case Kind::None:
        Fail(L"value outside a section");
      case Kind::Archive:
        if (key == L"name") {
          scenario_.archiveName = value;
        } else if (key == L"delimiter") {
          scenario_.delimiter = value;
        } else if (key == L"users") {
          scenario_.users = Numbers(value);
        } else {
          UnknownKey(key);
        }
        return;
      case Kind::Object: {
        ArchiveObject& object = scenario_.objects.back();
        if (key == L"guid") {
          object.guid = value;
        } else if (key == L"short") {
          object.shortName = value;
        } else if (key == L"type") {
          object.type = Number(value);
        } else {
          UnknownKey(key);
        }
        return;
      }
      case Kind::Workflow:
        if (key != L"parent") UnknownKey(key);
        scenario_.workflow.back().second = Number(value);
        return;
      case Kind::Client:
        ClientValue(key, value);
        return;
    }
  }

  void ClientValue(std::wstring_view key, std::wstring_view value) {
    ClientState& client = *client_;
    if (key == L"workspace") {
      client.workspace = Switch(value);
    } else if (key == L"view") {
      client.view = Number(value);
    } else if (key == L"entry") {
      client.entry = Number(value);
    } else if (key == L"archiveLines") {
      client.archiveLines = Numbers(value);
    } else if (key == L"archiveSelected") {
      client.archiveSelected = Numbers(value);
    } else if (key == L"searchLines") {
      client.searchLines = Numbers(value);
    } else if (key == L"searchSelected") {
      client.searchSelected = Numbers(value);
    } else if (key == L"wfLine") {
      client.wfLine = Number(value);
    } else if (key == L"user") {
      client.user = Number(value);
    } else {
      client.faults.push_back(FaultRule(key, value));
    }
  }

  // raise = Member: text | null = Member | empty = Member | unknown = Member |
  // answer = Member: 42 | answer = Member: "text"
  std::pair<std::wstring, Fault> FaultRule(std::wstring_view key, std::wstring_view value) const {
    Fault fault;
    const size_t colon = value.find(L':');
    const std::wstring_view member = Trim(value.substr(0, colon));
    const std::wstring_view rest =
        colon == std::wstring_view::npos ? std::wstring_view() : Trim(value.substr(colon + 1));
    const bool needsRest = key == L"raise" || key == L"answer";
    if (key == L"raise") {
      fault.kind = Fault::Kind::Raise;
      fault.text = rest;
    } else if (key == L"null") {
      fault.kind = Fault::Kind::Null;
    } else if (key == L"empty") {
      fault.kind = Fault::Kind::Empty;
    } else if (key == L"unknown") {
      fault.kind = Fault::Kind::Unknown;
    } else if (key == L"answer") {
      fault.kind = Fault::Kind::Answer;
      fault.answer = Answer(rest);
    } else {
      UnknownKey(key);
    }
    if (member.empty()) Fail(L"a member name is missing");
    if (needsRest != (colon != std::wstring_view::npos)) {
      Fail(needsRest ? L"expected Member: value" : L"expected a member name only");
    }
    return {std::wstring(member), fault};
  }

  elosim::Value Answer(std::wstring_view text) const {
    if (!text.empty() && text.front() == L'"') {
      const std::optional<tools::Unquoted> quoted = tools::ParseQuoted(text);
      if (!quoted || quoted->length != text.size()) Fail(L"malformed quoted text");
      return quoted->text;
    }
    return Number(text);
  }

  [[noreturn]] void UnknownKey(std::wstring_view key) const {
    Fail(L"unknown key " + std::wstring(key));
  }

  Scenario& scenario_;
  Kind kind_ = Kind::None;
  ClientState* client_ = nullptr;
  int line_ = 0;
};

}  // namespace

bool SameName(std::wstring_view a, std::wstring_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](wchar_t x, wchar_t y) { return LowerAscii(x) == LowerAscii(y); });
}

const Fault* ClientState::FindFault(std::wstring_view member) const {
  // The last rule for a member wins.
  for (auto rule = faults.rbegin(); rule != faults.rend(); ++rule) {
    if (SameName(rule->first, member)) return &rule->second;
  }
  return nullptr;
}

Scenario Scenario::Parse(std::wstring_view text) {
  Scenario scenario;
  Parser parser(scenario);
  // An editor's byte order mark is not part of the first line.
  if (text.starts_with(L'\xFEFF')) text.remove_prefix(1);
  int number = 0;
  while (!text.empty()) {
    const size_t newline = text.find(L'\n');
    parser.Line(++number, text.substr(0, newline));
    if (newline == std::wstring_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return scenario;
}

Scenario Scenario::Load(const std::wstring& path) {
  const std::optional<std::string> bytes = tools::ReadFileBytes(path);
  if (!bytes) throw std::runtime_error("cannot read the scenario " + tools::ToUtf8(path));
  return Parse(tools::FromUtf8(*bytes));
}

const ArchiveObject* Scenario::FindObject(std::int32_t id) const {
  const auto found = std::find_if(objects.begin(), objects.end(),
                                  [id](const ArchiveObject& o) { return o.id == id; });
  return found == objects.end() ? nullptr : &*found;
}

const ArchiveObject* Scenario::FindGuid(std::wstring_view guid) const {
  const auto found = std::find_if(objects.begin(), objects.end(), [guid](const ArchiveObject& o) {
    return !o.guid.empty() && SameName(WithoutParentheses(o.guid), WithoutParentheses(guid));
  });
  return found == objects.end() ? nullptr : &*found;
}

std::optional<std::int32_t> Scenario::WorkflowParent(std::int32_t entry) const {
  for (const auto& [id, parent] : workflow) {
    if (id == entry) return parent;
  }
  return std::nullopt;
}

}  // namespace qn::elosim
