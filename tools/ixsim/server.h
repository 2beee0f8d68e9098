// The simulator's HTTP/1.1 server on the loopback interface: serves the service
// description and the SOAP endpoint, with selectable faults, optionally over TLS, and
// optionally a plain-HTTP control listener through which another process steers it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "archive.h"
#include "soap.h"

namespace ixsim {

enum class FaultKind {
  kHttp500,    // HTTP 500 with an HTML body
  kEmptyBody,  // HTTP 200 with an empty body
  kNonXml,     // HTTP 200, text/xml, a body that is not XML
  kTruncated,  // Content-Length larger than what is sent, then the connection closes
  kDoctype,    // a DOCTYPE in the description or the SOAP reply
  kHang,       // headers, then silence until the client gives up
  kTrickle,    // the body one byte every `param` seconds
  kHrefSelf,   // SOAP replies only, see ReplyTwist
  kHrefCycle,
  kHrefDangling,
  kHugeArray,
  kRedirect,  // 302 to the same resource under /redirected
  // SOAP replies only: HTTP 500 with a SOAP Fault whose text is `param` bytes of
  // bidi controls, C1 controls, tabs, line breaks and markup (HostileFaultText)
  kHostileFault,
  kEndless,  // chunked, the reply and then blank chunks without end
};

// The default size of a kHostileFault text: a megabyte.
inline constexpr double kHostileFaultBytes = 1024 * 1024;

// A fault text of at least `bytes` bytes of UTF-8 that every XML 1.0 parser reads: words
// mixed with every bidi control (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069),
// C1 controls, DEL, U+2028, tabs, line breaks and markup characters. C0 controls and
// unpaired surrogates cannot stand in XML 1.0, not even as character references.
std::string HostileFaultText(size_t bytes);

struct FaultRule {
  FaultKind kind = FaultKind::kHttp500;
  double param = 1.0;  // seconds per byte for kTrickle, bytes for kHostileFault
  // "" any request, "wsdl" the description, "soap" any SOAP call, or an operation name.
  std::string target;
  bool once = false;  // fire on the first matching request only

  bool operator==(const FaultRule&) const = default;
};

// Parses KIND[=N][@TARGET][:once], e.g. "http500@login:once", "trickle=0.5@wsdl".
// Throws std::invalid_argument on a malformed text.
FaultRule ParseFaultRule(std::string_view text);

enum class TlsMode {
  kNone,
  kTrusted,     // server certificate for 127.0.0.1 and localhost, issued by a test CA
  kSelfSigned,  // self-signed server certificate
  kWrongHost,   // issued by the test CA, but for another host name
};

struct ServerOptions {
  std::string base = "/ix-demo/";  // begins and ends with "/"
  uint16_t port = 0;               // 0: chosen by the OS
  TlsMode tls = TlsMode::kNone;
  std::string logPath;  // call log file; empty for none
  int delayMs = 0;      // added before every reply
  std::vector<FaultRule> faults;
  // Also listen for control requests (plain HTTP on 127.0.0.1, see ControlUrl()).
  bool control = false;
  // The service description's least size in bytes (BuildWsdl); 0 leaves it as built.
  size_t wsdlBytes = 0;
  // Signals for in-process tests, so that they wait for the server's work instead of
  // sleeping. Each runs on the connection's thread and may block it; control
  // connections give none. onRead: a service connection has dealt with every byte it
  // received and waits for more, holding `held` bytes of a request it has not finished
  // (0 between requests). onCall: a SOAP call's operation is known and the call has taken
  // the archive it answers from; it is answered once the signal returns.
  std::function<void(size_t held)> onRead;
  std::function<void(std::string_view operation)> onCall;
};

struct Counters {
  uint64_t connections = 0;  // TCP connections accepted
  uint64_t requests = 0;     // HTTP requests read
};

// Owns a socket descriptor; closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  int Get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

class Server {
 public:
  Server(Archive archive, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 (and the control listener when asked for) and starts serving on
  // background threads. Throws on failure.
  void Start();
  // Closes the listener and every connection, and joins all threads.
  void Stop();

  uint16_t Port() const { return port_; }
  std::string BaseUrl() const;  // e.g. http://127.0.0.1:4711/ix-demo/
  std::string WsdlUrl() const { return BaseUrl() + "ix?WSDL"; }
  std::string EndpointUrl() const { return BaseUrl() + "ix"; }
  // PEM of the certificate a client must trust (the CA, or the self-signed server
  // certificate); empty without TLS.
  std::string TrustPem() const { return trustPem_; }
  // The control listener: plain HTTP even when the service runs TLS; its requests are
  // neither logged nor counted, and no fault or delay applies to them. Port 0 and an
  // empty URL without ServerOptions::control.
  uint16_t ControlPort() const { return controlPort_; }
  std::string ControlUrl() const;  // e.g. http://127.0.0.1:4712/

  void ArmFault(const FaultRule& fault);
  void ClearFaults();
  void SetFaults(std::vector<FaultRule> faults);  // replaces every armed rule
  std::vector<FaultRule> Faults() const;          // armed rules, in the order they apply
  void SetDelayMs(int ms) { delayMs_ = ms; }
  int DelayMs() const { return delayMs_.load(); }

  // Answers from archive from the next call on (see Service::SetArchive).
  void SetArchive(Archive archive) { service_.SetArchive(std::move(archive)); }
  std::vector<CallRecord> Calls() const { return service_.Calls(); }
  void ClearCalls() { service_.ClearCalls(); }
  void ExpireTickets() { service_.ExpireTickets(); }
  Counters Stats() const { return Counters{connections_.load(), requests_.load()}; }
  void ResetStats();
  // Every request the service received, byte for byte as it arrived (head, blank line,
  // body), in arrival order; control requests are not among them.
  std::vector<std::string> Requests() const;
  void ClearRequests();

 private:
  class Connection;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  struct TlsContext;

  // Accepts on listenFd until Stop(); each connection gets a thread running Serve or,
  // for the control listener, ServeControl.
  void AcceptLoop(int listenFd, bool control);
  void Serve(int fd);
  void ServeControl(int fd);
  bool TakeFault(bool wsdl, std::string_view op, bool twistOnly, FaultRule& out);
  // Waits ms milliseconds; false when the server is stopping.
  bool Sleep(double ms);
  bool Stopping() const { return stopping_.load(); }

  Service service_;
  ServerOptions options_;
  std::string wsdl_;
  std::string trustPem_;
  std::unique_ptr<TlsContext> tls_;
  UniqueFd listenFd_;
  uint16_t port_ = 0;
  UniqueFd controlFd_;
  uint16_t controlPort_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> delayMs_{0};
  std::atomic<uint64_t> connections_{0};
  std::atomic<uint64_t> requests_{0};
  std::thread acceptThread_;
  std::thread controlThread_;
  mutable std::mutex mutex_;  // guards faults_, workers_, openFds_, received_
  std::condition_variable wake_;
  std::vector<FaultRule> faults_;
  std::vector<Worker> workers_;
  std::set<int> openFds_;
  std::vector<std::string> received_;
};

}  // namespace ixsim
