// A deliberately small HTTP/1.1 client and SOAP reply reader for the simulator's
// tests: it shows exactly what came over the wire.
#pragma once

#include <libxml/tree.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ixsim_test {

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool complete = false;  // the whole Content-Length arrived
  bool closed = false;    // the server closed the connection

  std::string Header(const std::string& name) const;
  std::optional<size_t> ContentLength() const;
};

class RawConnection {
 public:
  explicit RawConnection(uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void Send(const std::string& data);
  // Reads one response, giving up after timeout; a partial reply is returned as is.
  HttpReply Receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  HttpReply Get(const std::string& target,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  HttpReply Post(const std::string& target, const std::string& body,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when the peer has closed (reads end of stream within the timeout).
  bool PeerClosed(std::chrono::milliseconds timeout);

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

// A SOAP request envelope with the operation element in namespace ns.
std::string Envelope(const std::string& op, const std::string& parts,
                     const std::string& ns = "urn:ixsim:IndexServer");
std::string ClientInfo(const std::string& ticket);  // ClientInfo_1 inline
std::string Selector(const std::string& part, const std::string& type, int64_t bset);

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// Reads an RPC/encoded reply, following href references.
class SoapReply {
 public:
  explicit SoapReply(const std::string& body);
  bool Ok() const { return doc_ != nullptr; }
  std::string FaultString() const;  // empty when the reply is no fault
  const xmlNode* Result() const;
  const xmlNode* Member(const xmlNode* record, const std::string& name) const;
  std::string Text(const xmlNode* record, const std::string& name) const;
  bool IsNil(const xmlNode* record, const std::string& name) const;
  std::vector<const xmlNode*> Items(const xmlNode* array) const;
  static std::string Attr(const xmlNode* n, const char* name, const char* ns = nullptr);

 private:
  const xmlNode* Resolve(const xmlNode* n) const;
  std::unique_ptr<xmlDoc, DocFree> doc_;
  std::map<std::string, const xmlNode*> ids_;
};

}  // namespace ixsim_test
