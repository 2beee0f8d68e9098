#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/text.h"

// The Indexserver's data types as far as this system uses them. Records are values:
// a record owns what it holds (nested records, arrays), and a result belongs to the
// caller. A text member that the reply leaves out or sends as nil is nullopt, and a
// nullopt member goes back out as nil, so a record received and sent again (the
// ClientInfo of a session) is passed on unchanged. Members the service sends but
// nothing here reads are not kept.
namespace qn::ix {

// Every failure of the binding: a description that cannot be loaded or read, an
// HTTP status, a reply that does not fit, an argument that cannot be sent.
class IxError : public Error {
 public:
  using Error::Error;
};

// A SOAP fault of the service; the message is its faultstring, unchanged.
class IxFault : public IxError {
 public:
  IxFault(String faultString, String faultCode)
      : IxError(std::move(faultString)), faultCode_(std::move(faultCode)) {}
  const String& FaultCode() const noexcept { return faultCode_; }

 private:
  String faultCode_;
};

using Text = std::optional<String>;

// The one-character text U+0000 that stands for an argument that is not given; it
// goes out as nil, unlike the empty text.
inline const String kNotGiven(1, u'\0');

struct ClientInfo {
  Text callId;
  Text country;
  Text language;
  Text ticket;
  Text timeZone;
  bool operator==(const ClientInfo&) const = default;
};

struct UserInfo {
  std::int32_t id = 0;
  Text name;
  std::vector<std::int32_t> keylist;
  Text desc;
  Text guid;
  std::int32_t parent = 0;
  std::int32_t type = 0;
};

struct LoginResult {
  ClientInfo clientInfo;
  std::int32_t ticketLifetime = 0;
  std::optional<UserInfo> user;
};

struct ServerInfo {
  Text version;
  Text replProcessOnServerId;
};

struct UserName {
  std::int32_t id = 0;
  Text name;
  std::int32_t flags = 0;
  std::int32_t type = 0;
};

struct KeyInfo {
  std::int32_t id = 0;
  Text name;
};

struct MaskName {
  std::int32_t id = 0;
  Text name;
  Text guid;
  bool documentMask = false;
  bool folderMask = false;
  bool searchMask = false;
};

struct DocMaskLine {
  std::int32_t id = 0;
  Text name;
  Text key;
};

struct DocMask {
  std::int32_t id = 0;
  Text name;
  Text guid;
  std::vector<DocMaskLine> lines;
};

struct DocVersion {
  std::int32_t id = 0;
  Text url;
  Text version;
  Text guid;
};

struct Document {
  std::int32_t objId = 0;
  std::vector<DocVersion> docs;
};

struct EditInfo {
  std::vector<MaskName> maskNames;
  std::optional<Document> document;  // nullopt when the reply has no document part
};

struct ConfigFile {
  Text name;
  Text dir;
  Text url;
  bool isDirectory = false;
};

// Selector records: the bits mean what the service says; they are taken from
// IXServicePortC and passed back unchanged.
struct CheckoutUsersZ {
  std::int64_t bset = 0;
  bool operator==(const CheckoutUsersZ&) const = default;
};
struct LockZ {
  std::int64_t bset = 0;
  bool operator==(const LockZ&) const = default;
};
struct ConfigFileZ {
  std::int64_t bset = 0;
  bool operator==(const ConfigFileZ&) const = default;
};
struct DocMaskZ {
  std::int64_t bset = 0;
  bool operator==(const DocMaskZ&) const = default;
};
struct EditInfoZ {
  std::int64_t bset = 0;
  bool operator==(const EditInfoZ&) const = default;
};

struct CheckoutUsersC {
  CheckoutUsersZ BY_IDS;
  CheckoutUsersZ GROUPS_OF_MEMBER_RECURSIVE;
  CheckoutUsersZ ALL_GROUPS;
  CheckoutUsersZ ALL_USERS;
};
struct LockC {
  LockZ NO;
};
struct ConfigFileC {
  ConfigFileZ mbNoFileData;
};
struct DocMaskC {
  DocMaskZ mbAll;
};
struct EditInfoC {
  EditInfoZ mbBasicData;
  EditInfoZ mbDocument;
};

// The service's constants for one session; a selector the reply leaves out is 0.
struct IXServicePortC {
  CheckoutUsersC CHECKOUT_USERS;
  LockC LOCK;
  ConfigFileC CONFIG_FILE;
  DocMaskC DOC_MASK;
  EditInfoC EDIT_INFO;
};

}  // namespace qn::ix
