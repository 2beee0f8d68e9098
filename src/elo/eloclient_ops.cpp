// The further operations of TEloClient: filing and versions, showing and printing,
// links, scanning and the postbox, the filing destination, scripts and masks.
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "elo/client_integer.h"
#include "elo/eloclient.h"
#include "elo/eloclient_calls.h"

namespace qn {

// The shared constants and calls of the client operations.
using namespace eloclient;

namespace {

// ReadMasks asks for the mask numbers below this one.
constexpr std::int32_t kMaskNumbers = 251;
// ReadFields asks for the index fields below this one.
constexpr std::int32_t kFieldNumbers = 50;
// The two lowest bits of a document's flags, which CheckIn replaces by its status.
constexpr std::uint32_t kStatusBits = 3;

}  // namespace

bool TEloClient::UpdateDocumentEx(std::int32_t objID, const String& Pfad) {
  return OrOnFailure(false, [&] {
    return CallInt(Client(), u"UpdateDocumentEx",
                   {objID, 0, Pfad, String(u"1.0"), String(u"Version 1")}) >= 0;
  });
}

bool TEloClient::Delete(std::int32_t ObjID) {
  return OrOnFailure(false, [&] {
    // Folders are never deleted from here.
    return IsDocument(ObjID) && CallInt(Client(), u"DeleteObj", {ObjID}) == 1;
  });
}

bool TEloClient::ShowDocument(std::int32_t ObjID) {
  return OrOnFailure(false, [&] {
    if (CallInt(Client(), u"SelectView", {kArchiveView}) <= 0 ||
        CallInt(Client(), u"GotoId", {ObjID}) != 1) {
      return false;
    }
    BringToFront();
    return true;
  });
}

bool TEloClient::PrintDocument(std::int32_t ObjID) {
  return OrOnFailure(false, [&] {
    return ShowDocument(ObjID) &&
           CallInt(Client(), u"PrintDocument", {1, String(), String(), 0, 0, 1}) == 1;
  });
}

bool TEloClient::CheckInObj(std::int32_t ObjID) {
  return OrOnFailure(false, [&] {
    os::AutomationObject& client = Client();
    // Unlike ShowDocument's, this BringToFront is part of the operation: the check-in
    // dialog must come up in front, so its failure fails the check-in.
    CallMethod(client, u"BringToFront");
    return CallInt(client, u"SelectView", {kArchiveView}) > 0 &&
           CallInt(client, u"GotoId", {ObjID}) == 1 &&
           CallInt(client, u"ClickOn", {String(u"mmCheckIn")}) == 1;
  });
}

String TEloClient::EditDocument(std::int32_t ObjID) {
  return OrOnFailure(String(), [&] {
    String file = CallText(Client(), u"CheckOut", {ObjID, 0});
    // A text that is an integer below 0 names no file: the client refused.
    const std::optional<ClientInteger> refusal = ParseClientInteger(file);
    return refusal && refusal->negative ? String() : file;
  });
}

bool TEloClient::PutLinks(std::int32_t SourceID, std::int32_t TargetID) {
  return OrOnFailure(false, [&] { return CallBool(Client(), u"AddLink", {SourceID, TargetID}); });
}

String TEloClient::ScanDoc(std::int32_t ScanParameter) {
  return OrOnFailure(String(), [&] {
    os::AutomationObject& client = Client();
    CallMethod(client, u"UnselectAllPostBoxLines");
    if (CallInt(client, u"StartScan", {1, ScanParameter}) != 1) return String();
    return CallText(client, u"ActivePostFile");
  });
}

String TEloClient::ActivatePostFile(std::int32_t PostboxLine) {
  return OrOnFailure(String(), [&] {
    CallMethod(Client(), u"PrepareObjectEx", {-1, PostboxLine, 0});
    return CallText(Client(), u"ActivePostFile");
  });
}

String TEloClient::ActivePostfile() {
  return OrOnFailure(String(), [&] { return CallText(Client(), u"ActivePostFile"); });
}

std::int32_t TEloClient::ActiveUserID() {
  return OrOnFailure(-1, [&] { return CallInt(Client(), u"ActiveUserId"); });
}

void TEloClient::ObjMemoInfo(const String& value) {
  try {
    PutProperty(Client(), u"ObjMemoInfo", value);
  } catch (const std::exception& error) {
    PassOnNoAnswer(error);
    // The current object keeps its hidden memo.
  }
}

std::int32_t TEloClient::RunEloScript(const String& FileName) {
  return OrOnFailure(-1, [&] { return CallInt(Client(), u"RunEloScript", {FileName}); });
}

// Access rights are the archive's business: there is nothing to set from here.
bool TEloClient::SetACL(std::int32_t) { return true; }

std::int32_t TEloClient::CheckIn(const String& Filename, std::int32_t status, std::int32_t MaskID) {
  std::int32_t result = 0;
  try {
    try {
      result = CallInt(Client(), u"CheckInEx", {Filename, String(), String()});
    } catch (const os::AutomationAnswerError&) {
      // CheckInEx ran and may have filed the document: the older member would file it
      // a second time.
      throw;
    } catch (const std::exception& error) {
      PassOnNoAnswer(error);
      // Clients without CheckInEx, or whose CheckInEx failed, file through the older member.
      result = CallInt(Client(), u"CheckIn", {Filename});
    }
    if (result > 0 && status > 0 &&
        CallInt(Client(), u"PrepareObjectEx", {result, kFirstDocumentType, MaskID}) == kLoaded) {
      const auto flags = static_cast<std::uint32_t>(CallInt(Client(), u"ObjFlags"));
      // Unsigned, so that a sum past INT32_MAX wraps as the client's 32 bits do.
      const auto updated =
          static_cast<std::int32_t>((flags & ~kStatusBits) + static_cast<std::uint32_t>(status));
      PutProperty(Client(), u"ObjFlags", updated);
      CallMethod(Client(), u"UpdateObject");
    }
  } catch (const std::exception& error) {
    PassOnNoAnswer(error);
    // The document, once filed, stays filed: its ID is the answer.
  }
  return result;
}

std::int32_t TEloClient::setDest() {
  BringToFront();
  return OrOnFailure(-1, [&] {
    os::AutomationObject& client = Client();
    const std::int32_t chosen =
        CallInt(client, u"DoSelArcTree", {0, String(u"Bitte wählen Sie das Ablageziel"), 0, 0});
    // A document is filed beside, not into, the chosen document; later document
    // types (255 and on) are taken as they are.
    if (chosen > 0 && CallInt(client, u"PrepareObjectEx", {chosen, 0, 0}) == kLoaded &&
        CallInt(client, u"ObjTypeEx") == kFirstDocumentType) {
      return CallInt(client, u"ObjMainParent");
    }
    return chosen;
  });
}

// Both lists stop growing at kMaxListEntries, where the 8-bit counters would wrap:
// the client is not asked for an entry that could not be kept, so each counter
// always equals its list's length. The name is read before anything is appended,
// so a failing read leaves the lists and counters consistent too.
void TEloClient::ReadMasks() {
  try {
    os::AutomationObject& client = Client();
    for (std::int32_t mask = 0; mask < kMaskNumbers && MaskLen < kMaxListEntries; ++mask) {
      if (static_cast<std::uint8_t>(CallInt(client, u"ReadObjMask", {mask})) != 1) continue;
      String name = FPlatform.ansi.ToShortString(CallText(client, u"ObjMName"));
      Masken.push_back(std::move(name));
      MaskOID.push_back(static_cast<std::uint8_t>(mask));
      ++MaskLen;
    }
  } catch (const std::exception& error) {
    PassOnNoAnswer(error);
    // The masks read so far stay, and are sorted with the others.
  }

  try {
    // Exchanging neighbours only keeps names that are equal in upper case in their
    // order, so a second reading lists each mask next to its twin. Every key is made
    // before the first exchange: a failure leaves both lists as they were.
    const std::size_t count = std::min(Masken.size(), MaskOID.size());
    std::vector<String> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) keys.push_back(FPlatform.collation.ToUpper(Masken[i]));
    for (bool exchanged = true; exchanged && count > 1;) {
      exchanged = false;
      for (std::size_t k = 0; k + 1 < count; ++k) {
        // Compared by UTF-16 code units, not by the locale's collation.
        if (keys[k] > keys[k + 1]) {
          std::swap(keys[k], keys[k + 1]);
          std::swap(Masken[k], Masken[k + 1]);
          std::swap(MaskOID[k], MaskOID[k + 1]);
          exchanged = true;
        }
      }
    }
  } catch (const std::exception&) {
    // Upper case or memory failed: the masks stay in the order they were read.
  }
}

void TEloClient::ReadFields(const String& MaskName) {
  try {
    os::AutomationObject& client = Client();
    const std::int32_t mask = CallInt(client, u"LookupMaskName", {MaskName});
    if (CallInt(client, u"ReadObjMask", {mask}) != 1) return;
    for (std::int32_t field = 0; field < kFieldNumbers && FeldLen < kMaxListEntries; ++field) {
      const String name = CallText(client, u"GetObjAttribName", {field});
      if (name.empty()) continue;
      Felder.push_back(FPlatform.ansi.ToShortString(name));
      ++FeldLen;
    }
  } catch (const std::exception& error) {
    PassOnNoAnswer(error);
    // The names read so far stay.
  }
}

std::uint8_t TEloClient::IndexOfZeroMask() const {
  std::uint8_t found = 0;
  // Positions past the 8-bit range cannot be answered; the lists never reach them.
  for (std::size_t i = 0; i < MaskOID.size() && i < kMaxListEntries; ++i) {
    if (MaskOID[i] == 0) found = static_cast<std::uint8_t>(i);
  }
  return found;
}

}  // namespace qn
