#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/text.h"
#include "elo/ix.h"
#include "os/clock.h"
#include "os/collation.h"
#include "os/environment.h"

namespace qn {

// What a session needs from the system besides its SOAP client.
struct EloPlatform {
  os::Clock& clock;
  os::Environment& environment;  // the run-as name: the process's own logon
  os::Collation& collation;      // order of script names
};

// A session with the ELO Indexserver: login in plain or run-as mode, keep-alive,
// logout, and the lookups built on the session. Used by one thread.
class TElo {
 public:
  TElo(std::unique_ptr<ix::IXSoapClient> client, EloPlatform platform);
  TElo(const TElo&) = delete;
  TElo& operator=(const TElo&) = delete;
  // Does not log out: an open session stays valid on the server until its ticket ends.
  ~TElo();

  const String& IXUrl() const { return FIXUrl; }
  void SetIXUrl(String value) { FIXUrl = std::move(value); }
  const String& Username() const { return FUsername; }
  void SetUsername(String value) { FUsername = std::move(value); }
  const String& Password() const { return FPassword; }
  void SetPassword(String value) { FPassword = std::move(value); }
  bool Connected() const { return FConnected; }
  std::int32_t IXInterval() const { return FIXInterval; }
  std::chrono::system_clock::time_point TimeOut() const { return FTimeOut; }
  const String& UseUser() const { return fuseUser; }

  // Opens a session with the current settings, ending a connected one first unless
  // its ticket runs out within two seconds. In run-as mode the session acts for the
  // Windows user. ErrorText is empty on success, the failure's message otherwise.
  bool Login(String& ErrorText, bool asUser);
  // Ends the session; never fails, and calls nothing when not connected.
  void Logout();
  // Keeps the session alive, or replaces it by a plain login; reports nothing.
  void RefreshLogin();

  // The URL of the document's first version; empty with Fehler set on failure, and
  // empty with Fehler empty when the document has no version.
  String GetURL(const String& GUID, String& Fehler);
  // The archive's script names without extension, sorted and without duplicates
  // (letter case ignored); nullopt when not connected or on any failure.
  std::optional<std::vector<String>> GetELOScripts();

  std::unique_ptr<ix::IXSoapClient> ELOIX;
  std::optional<ix::IXServicePortC> FIXconst;
  std::optional<ix::ClientInfo> FIXci;

 private:
  void LoginAs(const ix::ClientInfo& start, StringView runAs);
  const ix::ClientInfo& SessionInfo() const;

  EloPlatform FPlatform;
  bool FConnected = false;
  std::int32_t FIXInterval = 600;
  std::chrono::system_clock::time_point FTimeOut;
  std::optional<ix::ServerInfo> FIXsi;
  std::optional<ix::LoginResult> FIXlr;
  String FIXUrl;
  String FUsername;
  String FPassword;
  String fuseUser;
};

// Makes the sessions the programs open; each is used by one job and freed at its end.
class EloSessionFactory {
 public:
  virtual ~EloSessionFactory() = default;
  virtual std::unique_ptr<TElo> NewSession() = 0;
};

// Sessions that speak SOAP through the platform's HTTP transport, each on an HTTP
// session of its own with the default limits.
class SoapSessionFactory : public EloSessionFactory {
 public:
  SoapSessionFactory(os::HttpTransport& transport, os::XmlFactory& xml,
                     os::XmlReaderFactory& reader, EloPlatform platform)
      : transport_(transport), xml_(xml), reader_(reader), platform_(platform) {}
  std::unique_ptr<TElo> NewSession() override;

 private:
  os::HttpTransport& transport_;
  os::XmlFactory& xml_;
  os::XmlReaderFactory& reader_;
  EloPlatform platform_;
};

}  // namespace qn
