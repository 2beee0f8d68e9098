#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/text.h"
#include "os/ansi.h"
#include "os/automation.h"
#include "os/collation.h"
#include "os/registry.h"
#include "os/shell.h"

namespace qn {

// The ELO clients' automation objects: the Windows client (professional, office) and the
// Java client.
inline constexpr char16_t kProfessionalProgId[] = u"Elo.professional";
inline constexpr char16_t kOfficeProgId[] = u"Elo.office";
inline constexpr char16_t kJavaProgId[] = u"ELO.enterprise";

// What every operation reports when a client call was not answered within the limit
// (os::AutomationTimeout), in place of its usual error.
inline constexpr char16_t kClientNotResponding[] = u"Der ELO-Client antwortet nicht.";

// The per-user REG_DWORD below kSettingsKey that sets the limit of one client call, in
// seconds, and the largest value it accepts.
inline constexpr char16_t kClientTimeoutValue[] = u"ClientTimeout";
inline constexpr std::uint32_t kMaxClientTimeoutSeconds = 3600;
// The limit of one client call: ClientTimeout when it holds 1 to kMaxClientTimeoutSeconds,
// otherwise (missing, 0, larger, another type, unreadable) os::kDefaultCallLimit.
std::chrono::milliseconds ClientCallLimit(os::Registry& registry);

// What TEloClient works through; owned by the caller.
struct EloClientPlatform {
  os::Automation& automation;
  os::Registry& registry;    // the client's "ActiveUser" values
  os::AnsiCodePage& ansi;    // short strings
  os::Collation& collation;  // the order of the mask names
  os::Shell& shell;          // opens a version's file
};

// Which ELO Windows client has a user logged in, by the "ActiveUser" values it keeps
// under HKEY_CURRENT_USER: 1 "Elo32.1" (professional), 2 "Elo32.2" (office), 0 none.
std::uint8_t GetActiveEloClient(os::Registry& registry);

// The parts of `text` between the delimiters, empty ones included; a trailing
// delimiter adds no empty part, and an empty text gives none.
std::vector<String> SplitToList(StringView text, char16_t delimiter);

// Opens a file or URL with the shell's "open" verb and no owner window: the shell's
// result, above 32 on success; 32 when the call could not be prepared.
std::int32_t ShellOpen(os::Shell& shell, const String& FileName);

// The running ELO Windows client, driven through its automation object by late-bound
// calls. Every operation turns the client's failures into its fixed error value;
// only FindSelectedObjId, GetKeyName, GetUserName and GetqnTorvikDocType pass them on.
class TEloClient {
 public:
  explicit TEloClient(EloClientPlatform platform);
  TEloClient(const TEloClient&) = delete;
  TEloClient& operator=(const TEloClient&) = delete;
  ~TEloClient();

  // Attaches to the client whose user is logged in: 0 attached; 1 nobody logged in
  // (no object created); 2 the object could not be created or the probe failed;
  // 3 the client answers but has neither a selected entry nor a view.
  std::uint8_t Start();

  char16_t getDelim();    // property Delimiter; U+00B6 on failure
  String getArchName();   // property ArchName (a short string); empty on failure
  bool tryRunning();      // property stillRunning
  void LoadActiveUser();  // failures ignored
  void BringToFront();    // failures ignored

  // Single calls (error value in brackets).
  std::int32_t GetObjFromGuid(const String& GUID);  // (-1)
  std::int32_t ObjFromGuid(const String& guid);     // (-1)
  String GetGuidFromObj(std::int32_t aObjId);       // (empty)
  String GuidFromObj(std::int32_t ObjId);           // (empty)
  std::int32_t GotoId(std::int32_t ObjId);          // (-1)
  std::int32_t PrepareObjectEx(std::int32_t ObjectId, std::int32_t ObjType,
                               std::int32_t MaskNo);         // (-1)
  std::int32_t GetEntryId(std::int32_t Line);                // (-1)
  std::int32_t GetSelObjID();                                // property SelectedObjID (0)
  std::int32_t ArcListLineSelected(std::int32_t LineNo);     // (-2)
  std::int32_t ArcListLineId(std::int32_t LineNo);           // (-1)
  std::int32_t SearchListLineSelected(std::int32_t LineNo);  // (-1)
  std::int32_t SearchListLineId(std::int32_t LineNo);        // (-1)
  std::int32_t DoInvisibleSearch();                          // (-1)
  String ObjShort();                                         // property, read (empty)
  std::int32_t ObjTypeEx();                                  // property, read (0)
  std::int8_t GetDepth();                                    // property ArchiveDepth (0)

  // Operations with steps of their own.
  std::int32_t SelectView(std::int32_t ViewID);  // -2 out of 0..8; 0 on failure
  std::int32_t FindSelectedObjId();              // failures passed on
  std::int32_t selectedPBLine();                 // property, read
  bool IsDocument(std::int32_t ObjID);
  String lookupObjName(const String& Prefix);
  std::int32_t DoSearchWithClient(const String& SuchStr);
  std::int16_t GetMinDocLevel();  // property MinDocLevel
  std::int32_t GetDepthOfID(std::int32_t ObjID);

  // The client's automation object; null while detached.
  std::unique_ptr<os::AutomationObject> ELO;
  bool isProf = true;
  std::vector<String> Masken;  // short strings
  std::vector<String> Felder;  // short strings
  std::vector<std::uint8_t> MaskOID;
  std::uint8_t MaskLen = 0;
  std::uint8_t FeldLen = 0;
  String callApp;
  const std::vector<String>* ValueList = nullptr;  // not owned
  std::int32_t AdressID = -1;

  // Further client operations: filing, versions, showing, the postbox, scripts and
  // masks (eloclient_ops.cpp). Error value in brackets; none passes a failure on.
  bool UpdateDocumentEx(std::int32_t objID, const String& Pfad);  // (false)
  bool Delete(std::int32_t ObjID);                                // documents only (false)
  bool ShowDocument(std::int32_t ObjID);                          // (false)
  bool PrintDocument(std::int32_t ObjID);                         // (false)
  bool CheckInObj(std::int32_t ObjID);                            // (false)
  String EditDocument(std::int32_t ObjID);                        // checks out: the file (empty)
  bool PutLinks(std::int32_t SourceID, std::int32_t TargetID);    // (false)
  String ScanDoc(std::int32_t ScanParameter);                     // the scanned file (empty)
  String ActivatePostFile(std::int32_t PostboxLine);              // (empty)
  String ActivePostfile();                                        // property, read (empty)
  std::int32_t ActiveUserID();                                    // property, read (-1)
  void ObjMemoInfo(const String& value);                          // property, write (ignored)
  std::int32_t RunEloScript(const String& FileName);              // (-1)
  bool SetACL(std::int32_t ObjID);                                // always true, no call
  // Files Filename as a new document and, for a status above 0, sets its status
  // flags: the new object ID, 0 or less when none (what was reached on failure).
  std::int32_t CheckIn(const String& Filename, std::int32_t status, std::int32_t MaskID);
  // The filing destination the user chooses: a folder, or a document's main parent (-1).
  std::int32_t setDest();
  // Appends the client's masks to Masken/MaskOID and sorts them by name; a failure
  // keeps what was read. The lists never grow past kMaxListEntries.
  void ReadMasks();
  // Appends the named index fields of mask MaskName to Felder, up to kMaxListEntries.
  void ReadFields(const String& MaskName);
  // The position in MaskOID of the last mask number 0; 0 when there is none.
  std::uint8_t IndexOfZeroMask() const;
  // What the 8-bit counters MaskLen and FeldLen can count.
  static constexpr std::size_t kMaxListEntries = 255;

  // Document paths, versions and memos (eloclient_docs.cpp). Error value in brackets;
  // most of them make the object they read the client's current object.
  String GetDocPath(std::int32_t ObjID);  // "Archiv\\Akten\\Rechnung" (empty)
  String DocPathVersion(std::int32_t ObjID, std::int32_t status,
                        std::int32_t Version);  // (empty)
  String DocPathVersions(std::int32_t ObjID);   // every version's comment, "|"-separated
  String GetDocRefComment(std::int32_t ObjID, const String& DokNr);  // "1 (a)" (empty)
  bool IsActiveVersion(std::int32_t ObjID, const String& strFilepath);
  bool ShowDocVersion(std::int32_t ObjID, const String& strFilepath);  // opens its file
  String TimeStamp(std::int32_t ObjID, std::int32_t status);           // (empty)
  String GetHiddenMemo(std::int32_t ObjID, std::int32_t& AdrID);       // (empty, -1)
  String GetDocValue(std::int32_t ObjID, std::int32_t Index);          // (empty)
  // Index fields 0..50, short name and ObjXDate: 53 texts (none).
  std::optional<std::vector<String>> GetIndexInformationFromDoc(std::int32_t ObjID);
  String GetKeyName(std::int32_t KeyID);                   // failures passed on
  String GetUserName(std::int32_t UserID, bool& isGroup);  // failures passed on
  String GetUserMemberships();         // "U5,U3,K1": user, groups, keys (the text so far)
  bool IsRevSure(std::int32_t ObjID);  // (true)
  String GetqnTorvikDocType(std::int32_t& MyObjID);  // failures passed on

 private:
  // The attached object; throws os::AutomationError when detached, as every call on
  // an empty VARIANT fails.
  os::AutomationObject& Client();

  EloClientPlatform FPlatform;
  bool isRunning = false;
};

}  // namespace qn
