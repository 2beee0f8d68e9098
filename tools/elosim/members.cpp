#include "elosim/members.h"

#include <algorithm>
#include <optional>

namespace qn::elosim {
namespace {

// GetEntryId(0x10000000 + n) asks for hit n of the last invisible search.
constexpr std::int32_t kSearchHitBase = 0x10000000;

std::int32_t Int(const Args& args, size_t index) { return std::get<std::int32_t>(args[index]); }
const std::wstring& Text(const Args& args, size_t index) {
  return std::get<std::wstring>(args[index]);
}

std::int32_t LineId(const std::vector<std::int32_t>& lines, std::int32_t line) {
  return line >= 0 && static_cast<size_t>(line) < lines.size() ? lines[static_cast<size_t>(line)]
                                                               : 0;
}

// 1 selected, 0 not, -2 beyond the last line.
std::int32_t LineSelected(const std::vector<std::int32_t>& lines,
                          const std::vector<std::int32_t>& selected, std::int32_t line) {
  if (line < 0 || static_cast<size_t>(line) >= lines.size()) return -2;
  return std::find(selected.begin(), selected.end(), line) != selected.end() ? 1 : 0;
}

const ArchiveObject* Selected(const Session& s) { return s.scenario.FindObject(s.state.entry); }

Value GetEntryId(Session& s, const Args& a) {
  const std::int32_t line = Int(a, 0);
  if (line == -1) return s.state.entry;
  if (line >= kSearchHitBase) return 0;
  if (s.state.view == 1) return LineId(s.state.archiveLines, line);
  if (s.state.view == 4) return LineId(s.state.searchLines, line);
  return 0;
}

Value SelectView(Session& s, const Args& a) {
  const std::int32_t view = Int(a, 0);
  if (view != 0) s.state.view = view;
  return s.state.view;
}

Value GetObjFromGuid(Session& s, const Args& a) {
  if (!s.state.workspace) return -1;
  const ArchiveObject* object = s.scenario.FindGuid(Text(a, 0));
  return object != nullptr ? object->id : 0;
}

Value GotoId(Session& s, const Args& a) {
  // A negative ID asks for the same object.
  const std::int32_t given = Int(a, 0);
  const std::int32_t id = given < 0 && given != INT32_MIN ? -given : given;
  if (!s.state.workspace || s.scenario.FindObject(id) == nullptr) return 0;
  s.state.entry = id;
  return 1;
}

Value Nothing(Session&, const Args&) { return {}; }

Value GetGuidFromObj(Session& s, const Args& a) {
  const ArchiveObject* object = s.scenario.FindObject(Int(a, 0));
  return object != nullptr ? object->guid : std::wstring();
}

Value PrepareObjectEx(Session& s, const Args& a) {
  const std::int32_t id = Int(a, 0);
  s.current = 0;
  // ID 0 prepares an empty object (a search template).
  if (id == 0) return 1;
  if (id < 0 || s.scenario.FindObject(id) == nullptr) return -1;
  s.current = id;
  return 2;
}

Value ObjTypeEx(Session& s, const Args&) {
  const ArchiveObject* object = s.scenario.FindObject(s.current);
  return object != nullptr ? object->type : 0;
}

Value ObjShort(Session& s, const Args&) {
  const ArchiveObject* object = s.scenario.FindObject(s.current);
  return object != nullptr ? object->shortName : std::wstring();
}

Value ArcListLineSelected(Session& s, const Args& a) {
  return LineSelected(s.state.archiveLines, s.state.archiveSelected, Int(a, 0));
}
Value ArcListLineId(Session& s, const Args& a) { return LineId(s.state.archiveLines, Int(a, 0)); }
Value SearchListLineSelected(Session& s, const Args& a) {
  return LineSelected(s.state.searchLines, s.state.searchSelected, Int(a, 0));
}
Value SearchListLineId(Session& s, const Args& a) { return LineId(s.state.searchLines, Int(a, 0)); }

Value IsWFLine(Session& s, const Args&) { return s.state.wfLine; }

Value ReadWv(Session& s, const Args& a) {
  const std::optional<std::int32_t> parent = s.scenario.WorkflowParent(Int(a, 0));
  s.wvParent = parent.value_or(0);
  return parent ? 1 : 0;
}

Value WvParent(Session& s, const Args&) { return s.wvParent; }
Value LookupDelimiter(Session& s, const Args&) { return s.scenario.delimiter; }
Value GetArcName(Session& s, const Args&) { return s.scenario.archiveName; }
Value ActiveUserID(Session& s, const Args&) { return s.state.user; }

Value ReadUser(Session& s, const Args& a) {
  const std::vector<std::int32_t>& users = s.scenario.users;
  return std::find(users.begin(), users.end(), Int(a, 0)) != users.end() ? 2 : 0;
}

Value GetActiveView(Session& s, const Args&) { return s.state.view; }

Value GotoGuid(Session& s, const Args& a) {
  const ArchiveObject* object = s.scenario.FindGuid(Text(a, 0));
  if (object == nullptr) throw ClientFault{L"Dokument nicht gefunden"};
  s.state.entry = object->id;
  return {};
}

Value SelectedGuid(Session& s, const Args&) {
  const ArchiveObject* object = Selected(s);
  return object != nullptr ? object->guid : std::wstring();
}

Value SelectedType(Session& s, const Args&) {
  const ArchiveObject* object = Selected(s);
  return object != nullptr ? object->type : 0;
}

Value SelectedName(Session& s, const Args&) {
  const ArchiveObject* object = Selected(s);
  return object != nullptr ? object->shortName : std::wstring();
}

constexpr ArgType kInt = ArgType::Int;
constexpr ArgType kText = ArgType::Text;

}  // namespace

const std::vector<Member>& WindowsClientMembers() {
  static const std::vector<Member> members{
      {L"GetEntryId", {kInt}, GetEntryId},
      {L"SelectView", {kInt}, SelectView},
      {L"GetObjFromGuid", {kText}, GetObjFromGuid},
      {L"GotoId", {kInt}, GotoId},
      {L"BringToFront", {}, Nothing},
      {L"GetGuidFromObj", {kInt}, GetGuidFromObj},
      {L"PrepareObjectEx", {kInt, kInt, kInt}, PrepareObjectEx},
      {L"ObjTypeEx", {}, ObjTypeEx},
      {L"ObjShort", {}, ObjShort},
      {L"ArcListLineSelected", {kInt}, ArcListLineSelected},
      {L"ArcListLineId", {kInt}, ArcListLineId},
      {L"SearchListLineSelected", {kInt}, SearchListLineSelected},
      {L"SearchListLineId", {kInt}, SearchListLineId},
      {L"IsWFLine", {}, IsWFLine},
      {L"ReadWv", {kInt}, ReadWv},
      {L"WvParent", {}, WvParent},
      {L"LookupDelimiter", {}, LookupDelimiter},
      {L"GetArcName", {}, GetArcName},
      {L"ActiveUserID", {}, ActiveUserID},
      {L"ReadUser", {kInt}, ReadUser},
  };
  return members;
}

const std::vector<Member>& JavaClientMembers() {
  static const std::vector<Member> members{
      {L"getActiveView", {}, GetActiveView},
      {L"gotoGuid", {kText}, GotoGuid},
      {L"toFront", {}, Nothing},
      {L"getSelectedObjectGUID", {}, SelectedGuid},
      {L"getSelectedObjectType", {}, SelectedType},
      {L"getSelectedDocumentName", {}, SelectedName},
  };
  return members;
}

}  // namespace qn::elosim
