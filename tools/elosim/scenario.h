#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "elosim/classes.h"

namespace qn::elosim {

// An object of the archive: folders have types below 254, documents 254 and above.
struct ArchiveObject {
  std::int32_t id = 0;
  std::wstring guid;  // in parentheses, as the client shows it
  std::wstring shortName;
  std::int32_t type = 0;
};

// An answer of the client: nothing (VT_EMPTY), a number (VT_I4) or a text (VT_BSTR).
using Value = std::variant<std::monostate, std::int32_t, std::wstring>;

// What the scenario makes one member do instead of its work.
struct Fault {
  enum class Kind {
    Raise,    // Invoke fails with DISP_E_EXCEPTION and `text` as the description
    Null,     // Invoke answers VT_NULL
    Empty,    // Invoke answers VT_EMPTY
    Unknown,  // GetIDsOfNames fails with DISP_E_UNKNOWNNAME
    Answer,   // Invoke answers `answer`
  };
  Kind kind = Kind::Raise;
  std::wstring text;
  Value answer;
};

// What one client class shows: its views, selection and injected faults.
struct ClientState {
  bool workspace = true;      // off: GetObjFromGuid answers -1
  std::int32_t view = 1;      // the active view: SelectView(0), getActiveView
  std::int32_t entry = 4711;  // the selected entry: GetEntryId(-1), the Java selection
  std::vector<std::int32_t> archiveLines{100, 4711, 4712};  // object IDs of view 1's lines
  std::vector<std::int32_t> archiveSelected{1};             // selected line numbers, from 0
  std::vector<std::int32_t> searchLines;                    // view 4, the search list
  std::vector<std::int32_t> searchSelected;
  std::int32_t wfLine = 1;                             // IsWFLine
  std::int32_t user = 0;                               // ActiveUserID
  std::vector<std::pair<std::wstring, Fault>> faults;  // by member name

  // The fault for this member (names compare without regard to ASCII case); null if none.
  const Fault* FindFault(std::wstring_view member) const;
};

// The simulated client's world: the archive and the state of each client class. A
// scenario file starts from the built-in one and changes what it names (README.md).
struct Scenario {
  std::wstring archiveName = L"Rechnungsarchiv";   // GetArcName
  std::wstring delimiter = L"\u00B6";              // LookupDelimiter
  std::vector<std::int32_t> users{0, 10, 11, 12};  // ReadUser answers 2 for these IDs
  std::vector<ArchiveObject> objects{
      {4711, L"(1A2B3C4D-0000-4000-8000-00000000A001)", L"Rechnung 2024/0815", 254},
      {4712, L"(1A2B3C4D-0000-4000-8000-00000000A002)", L"50% + Plan [A]", 255},
      {100, L"(1A2B3C4D-0000-4000-8000-000000000100)", L"Rechnungen", 1}};
  // Workflow entries: the entry ReadWv reads → the object WvParent then answers.
  std::vector<std::pair<std::int32_t, std::int32_t>> workflow{{9001, 4711}};
  std::array<ClientState, kClientClasses.size()> clients;

  // Throws std::runtime_error naming the line of a malformed text.
  static Scenario Parse(std::wstring_view text);
  // Reads a UTF-8 file; throws std::runtime_error when it cannot be read or parsed.
  static Scenario Load(const std::wstring& path);

  ClientState& Client(ClientKind kind) { return clients[static_cast<size_t>(kind)]; }
  const ClientState& Client(ClientKind kind) const { return clients[static_cast<size_t>(kind)]; }
  const ArchiveObject* FindObject(std::int32_t id) const;
  // Without regard to ASCII case, with or without the parentheses.
  const ArchiveObject* FindGuid(std::wstring_view guid) const;
  std::optional<std::int32_t> WorkflowParent(std::int32_t entry) const;
};

// ASCII case-insensitive equality, as COM compares member names.
bool SameName(std::wstring_view a, std::wstring_view b);

}  // namespace qn::elosim
