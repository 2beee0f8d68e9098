#pragma once

#include <deque>
#include <string>
#include <vector>

#include "common/text.h"
#include "os/http.h"
#include "os/xml.h"

namespace qn::ixtest {

inline constexpr char kOperationsNs[] = "urn:ix:ops";
inline constexpr char kTypesNs[] = "urn:ix:types";
inline constexpr char kEndpoint[] = "http://ix.example/ix-Archiv/ix";

// An HTTP session that answers from a script, in order, and keeps every request.
class FakeHttp : public os::HttpSession {
 public:
  os::HttpResponse Send(const os::HttpRequest& request) override;

  void Answer(int status, std::string body, std::string reason = "OK");
  void Fail(String message);  // the next Send throws HttpError

  std::vector<os::HttpRequest> requests;

 private:
  struct Step {
    os::HttpResponse response;
    std::optional<String> failure;
  };
  std::deque<Step> script_;
};

struct WsdlShape {
  std::string targetNamespace = kOperationsNs;
  std::string bodyNamespace = kOperationsNs;  // empty: soap:body without namespace
  std::string typesNamespace = kTypesNs;
  std::string endpoint = kEndpoint;  // empty: no soap:address
  std::string service = "IndexServer";
  std::string port = "IXServicePortIFPort";
  bool declareClientInfo = true;
  int operations = 12;   // each with two messages, a portType and a binding entry
  int paddingTypes = 0;  // further complexTypes of 20 members, before ClientInfo
};

// A WSDL 1.1 description in the form the Indexserver publishes (RPC/encoded).
std::string MakeDescription(const WsdlShape& shape = {});

// A SOAP 1.1 envelope around the given Body content, with the usual prefixes
// (soapenv, soapenc, xsi, xsd, ns = the types namespace) declared.
std::string Envelope(const std::string& bodyContent);

os::HttpResponse Ok(std::string body);

}  // namespace qn::ixtest
