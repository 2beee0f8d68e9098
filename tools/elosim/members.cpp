#include "elosim/members.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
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
  s.working = ArchiveObject{};
  // ID 0 prepares an empty object (a search template).
  if (id == 0) return 1;
  // ID -1 makes the postbox line given as the type the active postbox entry.
  if (id == -1) {
    const std::int32_t line = Int(a, 1);
    if (line < 0 || static_cast<size_t>(line) >= s.state.postbox.size()) return -1;
    s.postboxLine = line;
    return 1;
  }
  const ArchiveObject* object = id > 0 ? s.scenario.FindObject(id) : nullptr;
  if (object == nullptr) return -1;
  s.working = *object;
  return 2;
}

// The current object's copy; an empty object (ID 0) when there is none, as after a
// template.
const ArchiveObject& Current(const Session& s) { return s.working; }

Value ObjTypeEx(Session& s, const Args&) { return Current(s).type; }
Value ObjShort(Session& s, const Args&) { return Current(s).shortName; }
Value ObjFlags(Session& s, const Args&) { return Current(s).flags; }
Value ObjMemo(Session& s, const Args&) { return Current(s).memo; }
Value ObjMemoInfo(Session& s, const Args&) { return Current(s).memoInfo; }
Value ObjXDate(Session& s, const Args&) { return Current(s).xdate; }
Value ObjMainParent(Session& s, const Args&) { return Current(s).parent; }
Value GetObjMaskNo(Session& s, const Args&) { return Current(s).mask; }
Value GetObjAttrib(Session& s, const Args& a) { return Current(s).Field(Int(a, 0)); }

void SetObjFlags(Session& s, const ArgValue& value) {
  s.working.flags = std::get<std::int32_t>(value);
}
void SetObjMemoInfo(Session& s, const ArgValue& value) {
  s.working.memoInfo = std::get<std::wstring>(value);
}

// Stores what was assigned to the current object.
Value UpdateObject(Session& s, const Args&) {
  ArchiveObject* stored = s.working.id > 0 ? s.scenario.FindObject(s.working.id) : nullptr;
  if (stored == nullptr) throw ClientFault{L"Kein Objekt geladen"};
  *stored = s.working;
  return {};
}

// The object's path from the top of the archive: each level's short name after the
// delimiter's first character.
Value GetObjRef(Session& s, const Args& a) {
  const wchar_t delimiter = s.scenario.delimiter.empty() ? L'\u00B6' : s.scenario.delimiter[0];
  std::wstring path;
  const ArchiveObject* level = s.scenario.FindObject(Int(a, 0));
  // A parent chain that loops ends after as many levels as there are objects.
  for (size_t depth = 0; level != nullptr && depth < s.scenario.objects.size(); ++depth) {
    path.insert(0, delimiter + level->shortName);
    level = level->parent > 0 ? s.scenario.FindObject(level->parent) : nullptr;
  }
  return path;
}

// Status 8: the version list (version 1) or the active version's number (version 0);
// status 1: the file of version n of that list.
Value GetDocumentPathVersion(Session& s, const Args& a) {
  const ArchiveObject* object = s.scenario.FindObject(Int(a, 0));
  if (object == nullptr) return std::wstring();
  const std::int32_t status = Int(a, 1);
  const std::int32_t version = Int(a, 2);
  if (status == 8 && version == 1) {
    std::wstring list;
    for (const Version& v : object->versions) {
      list += (list.empty() ? L"" : L"|") + std::to_wstring(v.number);
    }
    return list;
  }
  if (status == 8 && version == 0) {
    return object->activeVersion != 0 ? std::to_wstring(object->activeVersion) : std::wstring();
  }
  if (status == 1 && version >= 0 && static_cast<size_t>(version) < object->versions.size()) {
    return object->versions[static_cast<size_t>(version)].path;
  }
  return std::wstring();
}

Value GetDocRefComment(Session& s, const Args& a) {
  if (const ArchiveObject* object = s.scenario.FindObject(Int(a, 0))) {
    for (const Version& v : object->versions) {
      if (v.number == Int(a, 1)) return v.comment;
    }
  }
  return std::wstring();
}

Value ReadObjMask(Session& s, const Args& a) {
  const Mask* mask = s.scenario.FindMask(Int(a, 0));
  s.mask = mask != nullptr ? mask->number : -1;
  return mask != nullptr ? 1 : 0;
}

Value ObjMName(Session& s, const Args&) {
  const Mask* mask = s.scenario.FindMask(s.mask);
  return mask != nullptr ? mask->name : std::wstring();
}

Value GetObjAttribName(Session& s, const Args& a) {
  const Mask* mask = s.scenario.FindMask(s.mask);
  const std::int32_t field = Int(a, 0);
  if (mask == nullptr || field < 0 || static_cast<size_t>(field) >= mask->fields.size()) {
    return std::wstring();
  }
  return mask->fields[static_cast<size_t>(field)];
}

Value LookupMaskName(Session& s, const Args& a) {
  for (const Mask& mask : s.scenario.masks) {
    if (SameName(mask.name, Text(a, 0))) return mask.number;
  }
  return -1;
}

// Files an existing file as a new document below the filing destination: its ID, -1
// when the file is not there.
Value CheckInFile(Session& s, const std::wstring& file) {
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  if (file.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  std::int32_t id = 0;
  for (const ArchiveObject& object : s.scenario.objects) id = std::max(id, object.id);
  ArchiveObject filed;
  filed.id = ++id;
  filed.type = 254;
  wchar_t guid[40];
  std::swprintf(guid, std::size(guid), L"(1A2B3C4D-0000-4000-8000-%012X)",
                static_cast<unsigned>(id));
  filed.guid = guid;
  const size_t name = file.find_last_of(L"\\/");
  filed.shortName = file.substr(name == std::wstring::npos ? 0 : name + 1);
  filed.shortName = filed.shortName.substr(0, filed.shortName.rfind(L'.'));
  filed.parent = s.state.destination;
  s.scenario.objects.push_back(std::move(filed));
  return id;
}

Value CheckInEx(Session& s, const Args& a) { return CheckInFile(s, Text(a, 0)); }
Value CheckIn(Session& s, const Args& a) { return CheckInFile(s, Text(a, 0)); }

Value DoSelArcTree(Session& s, const Args&) { return s.state.destination; }

Value ActivePostFile(Session& s, const Args&) {
  const std::int32_t line = s.postboxLine;
  return line >= 0 && static_cast<size_t>(line) < s.state.postbox.size()
             ? s.state.postbox[static_cast<size_t>(line)]
             : std::wstring();
}

Value PostBoxLineSelected(Session& s, const Args& a) {
  const std::int32_t line = Int(a, 0);
  if (line < 0 || static_cast<size_t>(line) >= s.state.postbox.size()) return -2;
  const auto& selected = s.state.postboxSelected;
  return std::find(selected.begin(), selected.end(), line) != selected.end() ? 1 : 0;
}

Value UnselectAllPostBoxLines(Session& s, const Args&) {
  s.state.postboxSelected.clear();
  return {};
}

Value ReadKey(Session& s, const Args& a) {
  for (const auto& [id, name] : s.scenario.keys) {
    if (id == Int(a, 0)) return name;
  }
  return std::wstring();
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
  const User* user = s.scenario.FindUser(Int(a, 0));
  s.user = user != nullptr ? std::optional<User>(*user) : std::nullopt;
  return user != nullptr ? 2 : 0;
}

Value UserName(Session& s, const Args&) { return s.user ? s.user->name : std::wstring(); }
Value UserGroup(Session& s, const Args&) { return s.user && s.user->group ? 1 : 0; }
Value UserGroups(Session& s, const Args&) { return s.user ? s.user->groups : std::wstring(); }
Value UserKeys(Session& s, const Args&) { return s.user ? s.user->keys : std::wstring(); }

Value LoadUserName(Session& s, const Args& a) {
  const User* user = s.scenario.FindUser(Int(a, 0));
  return user != nullptr ? user->name : std::wstring();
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
      {L"UserName", {}, UserName},
      {L"UserGroup", {}, UserGroup},
      {L"UserGroups", {}, UserGroups},
      {L"UserKeys", {}, UserKeys},
      {L"LoadUserName", {kInt}, LoadUserName},
      {L"ReadKey", {kInt}, ReadKey},
      {L"ObjFlags", {}, ObjFlags, kInt, SetObjFlags},
      {L"ObjMemo", {}, ObjMemo},
      {L"ObjMemoInfo", {}, ObjMemoInfo, kText, SetObjMemoInfo},
      {L"ObjXDate", {}, ObjXDate},
      {L"ObjMainParent", {}, ObjMainParent},
      {L"GetObjMaskNo", {}, GetObjMaskNo},
      {L"GetObjAttrib", {kInt}, GetObjAttrib},
      {L"UpdateObject", {}, UpdateObject},
      {L"SaveObject", {kInt}, Nothing},
      {L"GetObjRef", {kInt, kInt}, GetObjRef},
      {L"GetDocumentPathVersion", {kInt, kInt, kInt}, GetDocumentPathVersion},
      {L"GetDocRefComment", {kInt, kInt}, GetDocRefComment},
      {L"ReadObjMask", {kInt}, ReadObjMask},
      {L"ObjMName", {}, ObjMName},
      {L"GetObjAttribName", {kInt}, GetObjAttribName},
      {L"LookupMaskName", {kText}, LookupMaskName},
      {L"CheckInEx", {kText, kText, kText}, CheckInEx},
      {L"CheckIn", {kText}, CheckIn},
      {L"DoSelArcTree", {kInt, kText, kInt, kInt}, DoSelArcTree},
      {L"ActivePostFile", {}, ActivePostFile},
      {L"PostBoxLineSelected", {kInt}, PostBoxLineSelected},
      {L"UnselectAllPostBoxLines", {}, UnselectAllPostBoxLines},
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
