#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "common/text.h"
#include "elo/ix_types.h"
#include "elo/wsdl.h"
#include "os/http.h"
#include "os/xml.h"
#include "os/xml_reader.h"

namespace qn::ix {

using StringArray = std::optional<std::vector<String>>;  // nullopt: "no array"

// The Indexserver's port interface, for the operations this system calls. Text
// arguments take kNotGiven for "not given". Every failure throws IxError (a SOAP
// fault as IxFault with the service's text) or os::HttpError from the transport.
class IXServicePortIF {
 public:
  virtual ~IXServicePortIF() = default;

  virtual LoginResult login(const ClientInfo& ClientInfo_1, StringView String_2,
                            StringView String_3, StringView String_4, StringView String_5) = 0;
  virtual IXServicePortC getConstants(const ClientInfo& ClientInfo_1) = 0;
  virtual ServerInfo getServerInfo(const ClientInfo& ClientInfo_1) = 0;
  virtual void alive(const ClientInfo& ClientInfo_1) = 0;
  virtual void logout(const ClientInfo& ClientInfo_1) = 0;
  virtual std::vector<UserInfo> checkoutUsers(const ClientInfo& ClientInfo_1,
                                              const StringArray& arrayOfString_2,
                                              const CheckoutUsersZ& CheckoutUsersZ_3,
                                              const LockZ& LockZ_4) = 0;
  virtual std::vector<UserName> getUserNames(const ClientInfo& ClientInfo_1,
                                             const StringArray& arrayOfString_2,
                                             const CheckoutUsersZ& CheckoutUsersZ_3) = 0;
  virtual std::vector<KeyInfo> checkoutKeys(const ClientInfo& ClientInfo_1,
                                            const StringArray& arrayOfString_2,
                                            const LockZ& LockZ_3) = 0;
  virtual EditInfo createSord(const ClientInfo& ClientInfo_1, StringView String_2,
                              StringView String_3, const EditInfoZ& EditInfoZ_4) = 0;
  virtual DocMask checkoutDocMask(const ClientInfo& ClientInfo_1, StringView String_2,
                                  const DocMaskZ& DocMaskZ_3, const LockZ& LockZ_4) = 0;
  virtual std::vector<ConfigFile> checkoutConfigFiles(const ClientInfo& ClientInfo_1,
                                                      const StringArray& arrayOfString_2,
                                                      const ConfigFileZ& ConfigFileZ_3,
                                                      const LockZ& LockZ_4) = 0;
  virtual EditInfo checkoutDoc(const ClientInfo& ClientInfo_1, StringView String_2,
                               StringView String_3, const EditInfoZ& EditInfoZ_4,
                               const LockZ& LockZ_5) = 0;
};

// The SOAP client: reads the service description (GET, redirects followed) on the
// first call after the location, service or port changed, then sends every call as a
// POST to the description's endpoint, never following a redirect. Not thread-safe;
// the session and factories must outlive it.
// The SOAP client as the session sees it: the port interface and the settings that
// select the service description.
class IXSoapClient : public IXServicePortIF {
 public:
  virtual void SetWSDLLocation(StringView location) = 0;
  virtual void SetService(StringView service) = 0;
  virtual void SetPort(StringView port) = 0;
  // Loads the service description for the current settings, as the next call would.
  virtual void LoadDescription() = 0;
};

class TIXClient final : public IXSoapClient {
 public:
  TIXClient(os::HttpSession& http, os::XmlFactory& xml, os::XmlReaderFactory& reader);
  // Owns the HTTP session it sends through.
  TIXClient(std::unique_ptr<os::HttpSession> http, os::XmlFactory& xml,
            os::XmlReaderFactory& reader);

  void SetWSDLLocation(StringView location) override;
  void SetService(StringView service) override;
  void SetPort(StringView port) override;
  void LoadDescription() override { Description(); }
  const String& WSDLLocation() const { return location_; }
  const String& Service() const { return service_; }
  const String& Port() const { return port_; }

  // The description for the current settings, loaded when not yet loaded. A failed
  // load is not remembered: the next call tries again.
  const ServiceDescription& Description();

  LoginResult login(const ClientInfo& ClientInfo_1, StringView String_2, StringView String_3,
                    StringView String_4, StringView String_5) override;
  IXServicePortC getConstants(const ClientInfo& ClientInfo_1) override;
  ServerInfo getServerInfo(const ClientInfo& ClientInfo_1) override;
  void alive(const ClientInfo& ClientInfo_1) override;
  void logout(const ClientInfo& ClientInfo_1) override;
  std::vector<UserInfo> checkoutUsers(const ClientInfo& ClientInfo_1,
                                      const StringArray& arrayOfString_2,
                                      const CheckoutUsersZ& CheckoutUsersZ_3,
                                      const LockZ& LockZ_4) override;
  std::vector<UserName> getUserNames(const ClientInfo& ClientInfo_1,
                                     const StringArray& arrayOfString_2,
                                     const CheckoutUsersZ& CheckoutUsersZ_3) override;
  std::vector<KeyInfo> checkoutKeys(const ClientInfo& ClientInfo_1,
                                    const StringArray& arrayOfString_2,
                                    const LockZ& LockZ_3) override;
  EditInfo createSord(const ClientInfo& ClientInfo_1, StringView String_2, StringView String_3,
                      const EditInfoZ& EditInfoZ_4) override;
  DocMask checkoutDocMask(const ClientInfo& ClientInfo_1, StringView String_2,
                          const DocMaskZ& DocMaskZ_3, const LockZ& LockZ_4) override;
  std::vector<ConfigFile> checkoutConfigFiles(const ClientInfo& ClientInfo_1,
                                              const StringArray& arrayOfString_2,
                                              const ConfigFileZ& ConfigFileZ_3,
                                              const LockZ& LockZ_4) override;
  EditInfo checkoutDoc(const ClientInfo& ClientInfo_1, StringView String_2, StringView String_3,
                       const EditInfoZ& EditInfoZ_4, const LockZ& LockZ_5) override;

 private:
  class Call;
  os::HttpResponse Post(const std::string& envelope);

  std::unique_ptr<os::HttpSession> ownedHttp_;  // null when the caller owns it
  os::HttpSession& http_;
  os::XmlFactory& xml_;
  os::XmlReaderFactory& reader_;
  String location_;
  String service_;
  String port_;
  std::optional<ServiceDescription> description_;  // for the settings below
  String loadedLocation_;
  String loadedService_;
  String loadedPort_;
};

}  // namespace qn::ix
