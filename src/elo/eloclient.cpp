#include "elo/eloclient.h"

#include <algorithm>

#include <exception>
#include <optional>

#include "common/settings.h"
#include "elo/eloclient_calls.h"

namespace qn {

// The shared constants and calls of the client operations.
using namespace eloclient;

namespace {

constexpr char16_t kPilcrow = u'\u00B6';
// GetEntryId's line argument for hit 0 of the last DoInvisibleSearch.
constexpr std::uint32_t kFirstHit = 0x10000000;
constexpr std::int32_t kPostBoxLines = 5000;
// A list view's scan ends here even when the client never answers "no such line":
// far more lines than a view shows, far fewer calls than would hang the program.
constexpr std::int32_t kMaxListLines = 100000;

// The view numbers SelectView answers besides the archive view.
constexpr std::int32_t kSearchList = 4;
constexpr std::int32_t kWorkflowView = 5;

bool HasActiveUser(os::Registry& registry, const String& path) {
  try {
    const auto key =
        registry.OpenKey(os::RegistryRoot::CurrentUser, path, os::RegistryAccess::Read);
    if (!key) return false;
    // A value of another type than REG_SZ (REG_EXPAND_SZ too) throws and so counts as absent.
    const std::optional<String> user = key->ReadPlainString(u"ActiveUser");
    return user && !user->empty();
  } catch (const std::exception&) {
    return false;
  }
}

// The first selected line of a list view, scanned from line 0 until the client
// answers "no such line": that line's object ID, or -1.
std::int32_t SelectedLineId(os::AutomationObject& client, const String& selectedMember,
                            const String& idMember) {
  constexpr std::int32_t kNoSuchLine = -2;
  for (std::int32_t line = 0; line < kMaxListLines; ++line) {
    const std::int32_t answer = CallInt(client, selectedMember, {line});
    if (answer == kNoSuchLine) break;
    if (answer == 1) return CallInt(client, idMember, {line});
  }
  return -1;
}

// The selection of the view of workflow lines: an entry that is a workflow line
// stands for the object it belongs to.
std::int32_t SelectedWorkflowId(os::AutomationObject& client) {
  const std::int32_t entry = CallInt(client, u"GetEntryId", {-1});
  if (entry <= 0 || CallInt(client, u"IsWFLine") != 0) return entry;
  return CallInt(client, u"ReadWv", {entry}) == 1 ? CallInt(client, u"WvParent") : -1;
}

}  // namespace

std::chrono::milliseconds ClientCallLimit(os::Registry& registry) {
  try {
    const auto key =
        registry.OpenKey(os::RegistryRoot::CurrentUser, kSettingsKey, os::RegistryAccess::Read);
    // A missing value reads as 0, which is out of range like any other wrong number.
    const std::uint32_t seconds = key ? key->ReadDword(kClientTimeoutValue).value_or(0) : 0;
    if (seconds >= 1 && seconds <= kMaxClientTimeoutSeconds) {
      return std::chrono::seconds(seconds);
    }
  } catch (const std::exception&) {
    // A value that cannot be read counts as missing: the clients still get their limit.
  }
  return os::kDefaultCallLimit;
}

std::uint8_t GetActiveEloClient(os::Registry& registry) {
  if (HasActiveUser(registry, u"Software\\ELO Digital\\Elo32.1\\Options")) return 1;
  if (HasActiveUser(registry, u"Software\\ELO Digital\\Elo32.2\\Options")) return 2;
  return 0;
}

TEloClient::TEloClient(EloClientPlatform platform) : FPlatform(platform) {}

// Releases the automation object, if any; its release cannot fail.
TEloClient::~TEloClient() = default;

os::AutomationObject& TEloClient::Client() {
  if (!ELO) throw os::AutomationError(u"Es besteht keine Verbindung zum ELO-Client.");
  return *ELO;
}

std::uint8_t TEloClient::Start() {
  const std::uint8_t active = GetActiveEloClient(FPlatform.registry);
  if (active == 0) return 1;
  // The registry decides which client is meant: the other one is never tried.
  isProf = active == 1;
  bool attached = false;
  try {
    ELO = FPlatform.automation.Create(isProf ? kProfessionalProgId : kOfficeProgId);
    // The probe calls the client directly: the operations' error values would hide
    // a failure.
    attached =
        CallInt(Client(), u"GetEntryId", {-1}) != -1 || CallInt(Client(), u"SelectView", {0}) != -1;
  } catch (const std::exception& error) {
    PassOnNoAnswer(error);
    ELO.reset();
    isRunning = false;
    return 2;
  }
  isRunning = attached;
  if (!attached) {
    ELO.reset();
    return 3;
  }
  return 0;
}

char16_t TEloClient::getDelim() {
  const String delimiter =
      OrOnFailure(String(), [&] { return CallText(Client(), u"LookupDelimiter"); });
  return delimiter.empty() ? kPilcrow : delimiter.front();
}

String TEloClient::getArchName() {
  return OrOnFailure(
      String(), [&] { return FPlatform.ansi.ToShortString(CallText(Client(), u"GetArcName")); });
}

bool TEloClient::tryRunning() { return isRunning && !getArchName().empty(); }

void TEloClient::LoadActiveUser() {
  try {
    const std::int32_t user = CallInt(Client(), u"ActiveUserID");
    CallMethod(Client(), u"ReadUser", {user});
  } catch (const std::exception& error) {
    PassOnNoAnswer(error);
    // Without the user's data the client keeps the user it had read before.
  }
}

void TEloClient::BringToFront() {
  try {
    CallMethod(Client(), u"BringToFront");
  } catch (const std::exception& error) {
    PassOnNoAnswer(error);
    // The client's window stays where it is.
  }
}

std::int32_t TEloClient::GetObjFromGuid(const String& GUID) {
  return OrOnFailure(-1, [&] { return CallInt(Client(), u"GetObjFromGuid", {GUID}); });
}

std::int32_t TEloClient::ObjFromGuid(const String& guid) { return GetObjFromGuid(guid); }

String TEloClient::GetGuidFromObj(std::int32_t aObjId) {
  return OrOnFailure(String(), [&] { return CallText(Client(), u"GetGuidFromObj", {aObjId}); });
}

String TEloClient::GuidFromObj(std::int32_t ObjId) { return GetGuidFromObj(ObjId); }

std::int32_t TEloClient::GotoId(std::int32_t ObjId) {
  return OrOnFailure(-1, [&] { return CallInt(Client(), u"GotoId", {ObjId}); });
}

std::int32_t TEloClient::PrepareObjectEx(std::int32_t ObjectId, std::int32_t ObjType,
                                         std::int32_t MaskNo) {
  return OrOnFailure(-1, [&] {
    return CallInt(Client(), u"PrepareObjectEx", {ObjectId, ObjType, MaskNo});
  });
}

std::int32_t TEloClient::GetEntryId(std::int32_t Line) {
  return OrOnFailure(-1, [&] { return CallInt(Client(), u"GetEntryId", {Line}); });
}

std::int32_t TEloClient::GetSelObjID() {
  return OrOnFailure(0, [&] { return CallInt(Client(), u"GetEntryId", {-1}); });
}

std::int32_t TEloClient::ArcListLineSelected(std::int32_t LineNo) {
  return OrOnFailure(-2, [&] { return CallInt(Client(), u"ArcListLineSelected", {LineNo}); });
}

std::int32_t TEloClient::ArcListLineId(std::int32_t LineNo) {
  return OrOnFailure(-1, [&] { return CallInt(Client(), u"ArcListLineId", {LineNo}); });
}

std::int32_t TEloClient::SearchListLineSelected(std::int32_t LineNo) {
  return OrOnFailure(-1, [&] { return CallInt(Client(), u"SearchListLineSelected", {LineNo}); });
}

std::int32_t TEloClient::SearchListLineId(std::int32_t LineNo) {
  return OrOnFailure(-1, [&] { return CallInt(Client(), u"SearchListLineId", {LineNo}); });
}

std::int32_t TEloClient::DoInvisibleSearch() {
  return OrOnFailure(-1, [&] { return CallInt(Client(), u"DoInvisibleSearch"); });
}

String TEloClient::ObjShort() {
  return OrOnFailure(String(), [&] { return CallText(Client(), u"ObjShort"); });
}

std::int32_t TEloClient::ObjTypeEx() {
  return OrOnFailure(0, [&] { return CallInt(Client(), u"ObjTypeEx"); });
}

std::int8_t TEloClient::GetDepth() {
  return OrOnFailure<std::int8_t>(0, [&] {
    // Unsigned arithmetic wraps where the answer is INT32_MIN; the conversion keeps
    // the low 8 bits as a signed value.
    return static_cast<std::int8_t>(static_cast<std::uint32_t>(CallInt(Client(), u"ArchiveDepth")) -
                                    1u);
  });
}

std::int32_t TEloClient::SelectView(std::int32_t ViewID) {
  if (ViewID < 0 || ViewID > 8) return -2;
  return OrOnFailure(0, [&] { return CallInt(Client(), u"SelectView", {ViewID}); });
}

std::int32_t TEloClient::FindSelectedObjId() {
  os::AutomationObject& client = Client();
  switch (CallInt(client, u"SelectView", {0})) {
    case kArchiveView: {
      const std::int32_t id = SelectedLineId(client, u"ArcListLineSelected", u"ArcListLineId");
      // With no line selected the archive view still has its selected entry.
      return id != -1 ? id : CallInt(client, u"GetEntryId", {-1});
    }
    case kSearchList:
      return SelectedLineId(client, u"SearchListLineSelected", u"SearchListLineId");
    case kWorkflowView:
      return SelectedWorkflowId(client);
    default:
      return -1;
  }
}

std::int32_t TEloClient::selectedPBLine() {
  return OrOnFailure(-1, [&] {
    for (std::int32_t line = 0; line < kPostBoxLines; ++line) {
      const std::int32_t answer = CallInt(Client(), u"PostBoxLineSelected", {line});
      if (answer == 1) return line;
      if (answer < 0) break;
    }
    return -1;
  });
}

bool TEloClient::IsDocument(std::int32_t ObjID) {
  return OrOnFailure(false, [&] {
    return CallInt(Client(), u"PrepareObjectEx", {ObjID, kFirstDocumentType, 0}) == kLoaded &&
           CallInt(Client(), u"ObjTypeEx") >= kFirstDocumentType;
  });
}

String TEloClient::lookupObjName(const String& Prefix) {
  return OrOnFailure(String(), [&] {
    os::AutomationObject& client = Client();
    CallMethod(client, u"PrepareObjectEx", {0, 0, 0});
    PutProperty(client, u"ObjShort", u"*" + Prefix);
    PutProperty(client, u"ObjVDate", String());
    PutProperty(client, u"ObjSVDate", String());
    const std::int32_t hits = CallInt(client, u"DoInvisibleSearch");
    // Hits beyond those the scan reads may hold a second folder: no name is unique then.
    if (hits > kMaxListLines) return String();

    String result;
    bool passed = false;
    for (std::int32_t hit = 0; hit < hits; ++hit) {
      // Wraps past INT32_MAX as the client's own 32-bit line numbers do.
      const auto line = static_cast<std::int32_t>(kFirstHit + static_cast<std::uint32_t>(hit));
      const std::int32_t id = CallInt(client, u"GetEntryId", {line});
      if (id <= 0 || CallInt(client, u"PrepareObjectEx", {id, 0, 0}) != kLoaded ||
          CallInt(client, u"ObjTypeEx") >= kFirstDocumentType) {
        continue;
      }
      const String name = CallText(client, u"ObjShort");
      const std::size_t at = name.find(Prefix);
      if (at == String::npos || at == 0 || at + Prefix.size() != name.size()) continue;
      // Only a name that one folder alone matches is an answer.
      result = passed ? String() : name.substr(0, at);
      passed = true;
    }
    return result;
  });
}

std::int32_t TEloClient::DoSearchWithClient(const String& SuchStr) {
  std::int32_t hits = 0;
  try {
    os::AutomationObject& client = Client();
    const std::int32_t mask = CallInt(client, u"LookUpMaskName", {String(u"Freie Eingabe")});
    CallMethod(client, u"PrepareObjectEx", {0, 0, mask});
    PutProperty(client, u"ObjShort", SuchStr);
    hits = CallInt(client, u"DoSearch");
    if (hits > 0) {
      CallMethod(client, u"SelectView", {kSearchList});
      if (hits == 1) {
        const std::int32_t id = CallInt(client, u"GetEntryId", {0});
        if (id > 1) {
          CallMethod(client, u"SelectView", {kArchiveView});
          CallMethod(client, u"GotoId", {-id});
        }
      }
      CallMethod(client, u"BringToFront");
    }
  } catch (const std::exception& error) {
    PassOnNoAnswer(error);
    // The number of hits, once known, stands.
  }
  return hits;
}

std::int16_t TEloClient::GetMinDocLevel() {
  return OrOnFailure<std::int16_t>(0, [&] {
    const auto level = static_cast<std::int16_t>(CallInt(Client(), u"MinDocLevel"));
    if (level <= 30) return level;
    return static_cast<std::int16_t>(level - 253 + GetDepth());
  });
}

std::int32_t TEloClient::GetDepthOfID(std::int32_t ObjID) {
  std::int32_t depth = 0;
  if (ObjID > 0) {
    try {
      if (CallInt(Client(), u"PrepareObjectEx", {ObjID, 0, 0}) == kLoaded) {
        depth = CallInt(Client(), u"ObjTypeEx");
      }
      // Document types count from 254 at the archive's deepest folder level.
      if (depth > 30) depth += GetDepth() - kFirstDocumentType;
    } catch (const std::exception& error) {
      PassOnNoAnswer(error);
      // The depth reached so far stands.
    }
  }
  return depth < 0 || depth > 15 ? 0 : depth;
}

}  // namespace qn
