#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "elo/client_integer.h"
#include "elo/eloclient.h"
#include "elo/eloclient_calls.h"

namespace qn {

// The shared constants and calls of the client operations.
using namespace eloclient;

namespace {

// The index fields 0..50 that a document's mask can have.
constexpr std::int32_t kLastIndexField = 50;
// UserKeys lists pairs of key ID and name; at most 30 pairs are read.
constexpr std::size_t kMaxKeyItems = 60;
// The ObjFlags bit of a document kept revision-safe.
constexpr std::int32_t kRevisionSafe = 2;
constexpr char16_t kDocTypeField[] = u"qnTorvik doctype";

String Decimal(std::int32_t value) {
  const std::string digits = std::to_string(value);
  return String(digits.begin(), digits.end());
}

// The text after the first `marker` in `text`, or nullopt without one.
std::optional<String> After(const String& text, StringView marker) {
  const std::size_t at = text.find(marker);
  if (at == String::npos) return std::nullopt;
  return text.substr(at + marker.size());
}

}  // namespace

std::vector<String> SplitToList(StringView text, char16_t delimiter) {
  std::vector<String> list;
  for (std::size_t at = text.find(delimiter); at != StringView::npos; at = text.find(delimiter)) {
    list.emplace_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  if (!text.empty()) list.emplace_back(text);
  return list;
}

std::int32_t ShellOpen(os::Shell& shell, const String& FileName) {
  constexpr std::int32_t kNotPrepared = 32;
  try {
    const std::intptr_t result = shell.Open(FileName, std::nullopt);
    // The shell's value is a number, not a handle: above 32 stays above 32.
    return static_cast<std::int32_t>(
        std::clamp<std::intptr_t>(result, 0, std::numeric_limits<std::int32_t>::max()));
  } catch (const std::exception&) {
    return kNotPrepared;
  }
}

String TEloClient::GetDocPath(std::int32_t ObjID) {
  const char16_t delimiter = getDelim();
  String path = OrOnFailure(String(), [&] {
    return ObjID > 0 ? getArchName() + CallText(Client(), u"GetObjRef", {ObjID, 0}) : String();
  });
  std::replace(path.begin(), path.end(), delimiter, u'\\');
  return path;
}

String TEloClient::DocPathVersion(std::int32_t ObjID, std::int32_t status, std::int32_t Version) {
  return OrOnFailure(String(), [&] {
    return CallText(Client(), u"GetDocumentPathVersion", {ObjID, status, Version});
  });
}

String TEloClient::DocPathVersions(std::int32_t ObjID) {
  String result;
  for (const String& number : SplitToList(DocPathVersion(ObjID, 8, 1), u'|')) {
    if (!result.empty()) result += u'|';
    result += GetDocRefComment(ObjID, number);
  }
  return result;
}

String TEloClient::GetDocRefComment(std::int32_t ObjID, const String& DokNr) {
  const std::optional<std::int32_t> number = ClientInt32(DokNr);
  if (!number) return String();
  const String comment = OrOnFailure(String(), [&] {
    return Trim(CallText(Client(), u"GetDocRefComment", {ObjID, *number}));
  });
  const std::size_t bar = comment.find(u'|');
  if (bar == String::npos) return comment;
  const String first = comment.substr(0, bar);
  const String rest = Trim(StringView(comment).substr(bar + 1));
  const String second = rest.substr(0, rest.find(u'|'));
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + u" (" + second + u")";
}

bool TEloClient::IsActiveVersion(std::int32_t ObjID, const String& strFilepath) {
  const String active = DocPathVersion(ObjID, 8, 0);
  return active.empty() || GetDocRefComment(ObjID, active) == strFilepath;
}

bool TEloClient::ShowDocVersion(std::int32_t ObjID, const String& strFilepath) {
  const std::vector<String> numbers = SplitToList(DocPathVersion(ObjID, 8, 1), u'|');
  for (std::size_t n = 0; n < numbers.size(); ++n) {
    if (Trim(GetDocRefComment(ObjID, numbers[n])) != strFilepath) continue;
    const String path = Trim(DocPathVersion(ObjID, 1, static_cast<std::int32_t>(n)));
    return path.empty() || ShellOpen(FPlatform.shell, path) > 32;
  }
  return false;
}

String TEloClient::TimeStamp(std::int32_t ObjID, std::int32_t status) {
  return OrOnFailure(String(), [&] {
    const std::int32_t stamp = CallInt(Client(), u"GetLastVersionTimeStamp", {ObjID, status});
    return CallText(Client(), u"IntToDate", {stamp});
  });
}

String TEloClient::GetHiddenMemo(std::int32_t ObjID, std::int32_t& AdrID) {
  AdrID = -1;
  String result;
  try {
    os::AutomationObject& client = Client();
    CallMethod(client, u"SaveObject", {1});
    if (CallInt(client, u"PrepareObjectEx", {ObjID, 0, 0}) == kLoaded) {
      if (std::optional<String> rest = After(CallText(client, u"ObjMemoInfo"), u"cobraDB=")) {
        if (const std::size_t end = rest->find(u"||"); end != String::npos) {
          result = rest->substr(0, end);
          rest->erase(0, end + 2);
        }
        if (const std::optional<String> address = After(*rest, u"AdrID=")) {
          if (const std::size_t end = address->find(u"||"); end != String::npos) {
            AdrID = ClientInt32(StringView(*address).substr(0, end)).value_or(-1);
          }
        }
      }
    }
    // The same argument as before the load: the client's previous object stays current.
    CallMethod(client, u"SaveObject", {1});
  } catch (const std::exception& error) {
    PassOnNoAnswer(error);
    AdrID = -1;
    return String();
  }
  return result;
}

String TEloClient::GetDocValue(std::int32_t ObjID, std::int32_t Index) {
  return OrOnFailure(String(), [&] {
    os::AutomationObject& client = Client();
    CallMethod(client, u"SaveObject", {1});
    String value;
    if (CallInt(client, u"PrepareObjectEx", {ObjID, kFirstDocumentType, 0}) == kLoaded) {
      if (Index == -1) {
        value = CallText(client, u"ObjShort");
      } else if (Index == -2) {
        value = CallText(client, u"ObjMemo");
      } else if (Index > 0) {
        value = CallText(client, u"GetObjAttrib", {Index});
      }
    }
    CallMethod(client, u"SaveObject", {2});
    return value;
  });
}

std::optional<std::vector<String>> TEloClient::GetIndexInformationFromDoc(std::int32_t ObjID) {
  return OrOnFailure(std::optional<std::vector<String>>(), [&] {
    os::AutomationObject& client = Client();
    CallMethod(client, u"PrepareObjectEx", {ObjID, 0, 0});
    std::vector<String> values;
    for (std::int32_t field = 0; field <= kLastIndexField; ++field) {
      values.push_back(CallText(client, u"GetObjAttrib", {field}));
    }
    values.push_back(CallText(client, u"ObjShort"));
    values.push_back(CallText(client, u"ObjXDate"));
    return std::optional<std::vector<String>>(std::move(values));
  });
}

String TEloClient::GetKeyName(std::int32_t KeyID) {
  return CallText(Client(), u"ReadKey", {KeyID});
}

String TEloClient::GetUserName(std::int32_t UserID, bool& isGroup) {
  isGroup = false;
  os::AutomationObject& client = Client();
  if (CallInt(client, u"ReadUser", {UserID}) != 2) {
    return CallText(client, u"LoadUserName", {UserID});
  }
  isGroup = CallInt(client, u"UserGroup") == 1;
  return CallText(client, u"UserName");
}

String TEloClient::GetUserMemberships() {
  String result;
  try {
    os::AutomationObject& client = Client();
    result = u"U" + Decimal(CallInt(client, u"ActiveUserId"));
    CallMethod(client, u"ReadUser", {CallInt(client, u"ActiveUserId")});
    for (const String& group : SplitToList(CallText(client, u"UserGroups"), u',')) {
      if (!group.empty()) result += u",U" + group;
    }
    const std::vector<String> keys = SplitToList(CallText(client, u"UserKeys"), u',');
    // Pairs of key ID and key name: the IDs stand at the even positions.
    for (std::size_t at = 0; at < std::min(keys.size(), kMaxKeyItems); at += 2) {
      if (!keys[at].empty()) result += u",K" + keys[at];
    }
  } catch (const std::exception& error) {
    PassOnNoAnswer(error);
    // The memberships read so far stand.
  }
  return result;
}

bool TEloClient::IsRevSure(std::int32_t ObjID) {
  return OrOnFailure(true, [&] {
    return CallInt(Client(), u"PrepareObjectEx", {ObjID, kFirstDocumentType, 0}) == kLoaded &&
           (CallInt(Client(), u"ObjFlags") & kRevisionSafe) != 0;
  });
}

String TEloClient::GetqnTorvikDocType(std::int32_t& MyObjID) {
  os::AutomationObject& client = Client();
  String result;
  if (CallInt(client, u"SelectView", {0}) != kArchiveView) return result;
  MyObjID = CallInt(client, u"GetEntryId", {-1});
  if (MyObjID <= 0) return result;
  CallMethod(client, u"PrepareObjectEx", {MyObjID, 0, 0});
  const std::int32_t mask = CallInt(client, u"GetObjMaskNo");
  if (CallInt(client, u"ReadObjMask", {mask}) != 1) return result;
  // Every field is looked at: a later field of the same name wins.
  for (std::int32_t field = 0; field <= kLastIndexField; ++field) {
    if (CallText(client, u"GetObjAttribName", {field}) != kDocTypeField) continue;
    CallMethod(client, u"PrepareObjectEx", {MyObjID, 0, 0});
    result = CallText(client, u"GetObjAttrib", {field});
  }
  return result;
}

}  // namespace qn
