/*
 * Answers HTTP or HTTPS requests on the loopback address as a simulated SOAP service, spoiling
 * replies by fault rules, and can open a second, plain listener to inspect and steer it. Start
 * prepares TLS, binds, builds the service description and then starts an accept thread per
 * listener; each accepted connection gets a worker thread. A service request is read, recorded,
 * delayed, matched against the fault rules, answered and sent. The workers share the rules, the
 * recorded requests and the set of open sockets under mutex_. Stop shuts the sockets down to wake
 * blocked threads, then joins them.
 */
#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "tls.h"
#include "wsdl.h"

namespace ixsim {
namespace {

// Checked before each further read, so the buffer may pass it by up to one read of 16 KiB.
constexpr size_t kMaxHeader = 64 * 1024;
// A Content-Length above 16777216 makes ReadRequest give up before it buffers the body.
constexpr size_t kMaxBody = 16 * 1024 * 1024;

// OpenSSL objects must go back through their own free functions, not delete; these deleters let
// unique_ptr do that on each way out, exceptions included.
struct SslFree {
  void operator()(SSL* p) const { SSL_free(p); }
};
struct CtxFree {
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct CertFree {
  void operator()(X509* p) const { X509_free(p); }
};
struct KeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for the negative values a plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;
  // Empty when the header is absent, which ReadRequest treats as a body of 0 bytes.
  std::optional<size_t> contentLength;
  bool keepAlive = true;
  // A copy of the end of raw, so Serve can move raw into its record and still use the body.
  std::string body;
  std::string raw;  // the request as it arrived: head, blank line and body
};

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// A reply's head; without a length the body is sent in chunks.
std::string Head(int status, const std::string& type, std::optional<size_t> length, bool keepAlive,
                 const std::string& extra = {}) {
  // The length is sent as given and not compared with a body, which kTruncated relies on to
  // promise more than it sends. The extra text stands right before the closing blank line, so it
  // must be whole lines ending in CRLF.
  return "HTTP/1.1 " + std::to_string(status) + ' ' + Reason(status) +
         "\r\nServer: ixsim\r\nContent-Type: " + type +
         (length ? "\r\nContent-Length: " + std::to_string(*length)
                 : std::string("\r\nTransfer-Encoding: chunked")) +
         "\r\nConnection: " + (keepAlive ? "keep-alive" : "close") + "\r\n" + extra + "\r\n";
}

// One chunk of a chunked body; never the empty last chunk.
std::string Chunk(std::string_view data) {
  char size[20];
  // The size is hexadecimal: 65536 bytes give "10000". Empty data would give size 0, which ends a
  // chunked body.
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

// A socket listening on 127.0.0.1:port (0: chosen by the OS), and the port it got.
std::pair<UniqueFd, uint16_t> Listen(uint16_t port) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int fd = listener.Get();
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  // Lets a restarted simulator bind its fixed port again while old connections still linger in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Binding to loopback keeps the simulator out of reach of other machines.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    // The error text is taken first, since building the message could change errno.
    std::string err = std::strerror(errno);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + err);
  }
  socklen_t len = sizeof addr;
  // Asks for the real port, which is not known before the bind when 0 was requested.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return {std::move(listener), ntohs(addr.sin_port)};
}

// The defaults are the plain success answer, so a handler with nothing to report returns an
// empty-braced reply.
struct ControlReply {
  int status = 200;
  std::string body = "ok\n";
  std::string extra;  // more header lines, each ending in CRLF
};

ControlReply Refuse(int status, std::string reason) {
  return ControlReply{status, std::move(reason) + '\n', {}};
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

ControlReply CallLog(Server& server, const HttpRequest&) {
  // Starts with an empty body in place of the default "ok", so an empty log gives an empty answer.
  ControlReply r{200, {}, {}};
  for (const CallRecord& call : server.Calls()) r.body += call.Line() + '\n';
  return r;
}

ControlReply Statistics(Server& server, const HttpRequest&) {
  Counters c = server.Stats();
  return ControlReply{200,
                      "connections=" + std::to_string(c.connections) +
                          "\nrequests=" + std::to_string(c.requests) + '\n',
                      {}};
}

ControlReply ReceivedRequests(Server& server, const HttpRequest&) {
  ControlReply r{200, {}, {}};
  // The requests follow one another with nothing between them; a reader finds the borders from
  // each head and its Content-Length.
  for (const std::string& request : server.Requests()) r.body += request;
  return r;
}

// One rule a line; every line is checked before any rule changes.
ControlReply SetFaults(Server& server, const HttpRequest& req) {
  // Gathered aside and handed over at the end, so a bad line leaves the rules in force as they
  // were. An empty body gives an empty list and thereby clears them.
  std::vector<FaultRule> rules;
  std::string_view rest = req.body;
  for (int line = 1; !rest.empty(); ++line) {
    size_t end = rest.find('\n');
    // Without a newline, end is npos and substr takes the whole rest. Trim also drops the CR of a
    // CRLF line.
    std::string_view text = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (text.empty()) continue;
    try {
      rules.push_back(ParseFaultRule(text));
    } catch (const std::invalid_argument& e) {
      return Refuse(400, "line " + std::to_string(line) + ": " + e.what());
    }
  }
  server.SetFaults(std::move(rules));
  return ControlReply{};
}

ControlReply SetDelay(Server& server, const HttpRequest& req) {
  std::string_view text = Trim(req.body);
  int ms = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // The end check refuses trailing text such as "10ms", and ec a number too large for int; "250"
  // with a newline after it passes because of the trim.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || ms < 0) {
    return Refuse(400, "the delay must be a whole number of milliseconds >= 0");
  }
  server.SetDelayMs(ms);
  return ControlReply{};
}

// Parsed whole before anything changes; the empty body brings the demo back.
ControlReply SetArchive(Server& server, const HttpRequest& req) {
  try {
    server.SetArchive(req.body.empty() ? Archive::Default() : Archive::Parse(req.body));
  } catch (const std::runtime_error& e) {
    return Refuse(400, e.what());
  }
  return ControlReply{};
}

// A request that only does something and answers "ok".
template <void (Server::*action)()>
ControlReply Do(Server& server, const HttpRequest&) {
  (server.*action)();
  return ControlReply{};
}

// Everything the control listener does; see README.md, "Control channel".
struct Route {
  const char* method;
  const char* path;
  // A plain function pointer keeps the table constexpr; a lambda fits as long as it captures
  // nothing.
  ControlReply (*handle)(Server&, const HttpRequest&);
};
// Each path may stand here once: HandleControl settles the request at the first row whose path
// matches, so a second row with another method would not be reached.
constexpr Route kRoutes[] = {
    {"GET", "/calls", CallLog},
    {"POST", "/calls/clear", Do<&Server::ClearCalls>},
    {"GET", "/stats", Statistics},
    {"POST", "/stats/reset", Do<&Server::ResetStats>},
    {"POST", "/faults", SetFaults},
    {"POST", "/delay", SetDelay},
    {"POST", "/expire-tickets", Do<&Server::ExpireTickets>},
    {"GET", "/trust",
     [](Server& server, const HttpRequest&) {
       return ControlReply{200, server.TrustPem(), {}};
     }},
    {"GET", "/requests", ReceivedRequests},
    {"POST", "/requests/clear", Do<&Server::ClearRequests>},
    {"POST", "/archive", SetArchive},
};

ControlReply HandleControl(Server& server, const HttpRequest& req) {
  for (const Route& route : kRoutes) {
    // The whole target is compared, query included, so "/calls?x" is answered with 404.
    if (req.target != route.path) continue;
    if (req.method == route.method) return route.handle(server, req);
    ControlReply r = Refuse(405, std::string("use ") + route.method + " " + route.path);
    // HTTP asks for the permitted method in an Allow header on every 405 reply.
    r.extra = std::string("Allow: ") + route.method + "\r\n";
    return r;
  }
  return Refuse(404, "no control request " + req.target);
}

}  // namespace

// Takes the rule apart from its right end: "trickle=0.5@soap:once" first gives once, then the
// target "soap", then the parameter 0.5, and leaves "trickle" to look up. Whatever cannot be read
// throws std::invalid_argument, which both the command line and the control channel turn into an
// error message.
FaultRule ParseFaultRule(std::string_view text) {
  FaultRule f;
  std::string_view rest = text;
  if (rest.ends_with(":once")) {
    f.once = true;
    rest.remove_suffix(5);
  }
  if (size_t at = rest.find('@'); at != std::string_view::npos) {
    // The target is not checked against known operations; a misspelled name is accepted and simply
    // matches no request.
    f.target = std::string(rest.substr(at + 1));
    rest = rest.substr(0, at);
    if (f.target.empty()) throw std::invalid_argument("empty fault target");
  }
  std::string_view kind = rest;
  // Remembers whether a parameter was written at all, since "hostile-fault=0" and "hostile-fault"
  // would otherwise both show 0 or the default.
  const bool given = rest.find('=') != std::string_view::npos;
  if (size_t eq = rest.find('='); eq != std::string_view::npos) {
    kind = rest.substr(0, eq);
    std::string num(rest.substr(eq + 1));
    try {
      size_t used = 0;
      f.param = std::stod(num, &used);
      // std::stod stops at the first character it cannot use, so "5x" is caught by comparing
      // lengths. This throw lands in the catch below, with those of std::stod, and all give the
      // same message.
      if (used != num.size() || f.param < 0) throw std::invalid_argument(num);
    } catch (const std::exception&) {
      throw std::invalid_argument("bad fault parameter \"" + num + "\"");
    }
  }
  static const std::pair<const char*, FaultKind> kKinds[] = {
      {"http500", FaultKind::kHttp500},
      {"empty", FaultKind::kEmptyBody},
      {"nonxml", FaultKind::kNonXml},
      {"truncated", FaultKind::kTruncated},
      {"doctype", FaultKind::kDoctype},
      {"hang", FaultKind::kHang},
      {"trickle", FaultKind::kTrickle},
      {"href-self", FaultKind::kHrefSelf},
      {"href-cycle", FaultKind::kHrefCycle},
      {"href-dangling", FaultKind::kHrefDangling},
      {"huge-array", FaultKind::kHugeArray},
      {"redirect", FaultKind::kRedirect},
      {"hostile-fault", FaultKind::kHostileFault},
      {"endless", FaultKind::kEndless},
  };
  for (const auto& [name, k] : kKinds) {
    if (kind == name) {
      f.kind = k;
      if (k == FaultKind::kHostileFault && !given) f.param = kHostileFaultBytes;
      return f;
    }
  }
  throw std::invalid_argument("unknown fault \"" + std::string(kind) + "\"");
}

// Appends whole pieces until the size is reached, so no UTF-8 sequence is cut. The result is at
// least the asked size and less than one piece above it; 0 gives an empty text.
std::string HostileFaultText(size_t bytes) {
  // Each part reorders, hides or breaks what a dialog shows of a fault text.
  static constexpr std::string_view kPiece =
      "[ELOIX:5023] Wrong user name or password. "
      "Rechnung_\u202Efdp.exe\u202C "               // an override: reads "Rechnung_exe.pdf"
      "\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee\u202C "  // embeddings and overrides
      "\u2066f\u2067g\u2068h\u2069 "                // isolates
      "\u200Ei\u200Fj\u061Ck "                      // marks
      "\xC2\x85\xC2\x9B[31m\x7F\u2028"              // C1 controls, DEL, line separator
      "<b>&amp;</b>\t\n";  // markup, a tab, a line break (XML reads CR LF as LF)
  std::string text;
  text.reserve(bytes + kPiece.size());
  while (text.size() < bytes) text += kPiece;
  return text;
}

// Closes what it held before taking the new descriptor, so it must not be given the one it already
// holds.
void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Connections keep sessions made from this context; it stays in place until Stop has joined their
// workers.
struct Server::TlsContext {
  std::unique_ptr<SSL_CTX, CtxFree> ctx;
};

// One accepted socket, plain or TLS; owns the descriptor.
class Server::Connection {
 public:
  // onRead: ServerOptions::onRead, or null.
  Connection(int fd, SSL_CTX* ctx, const std::function<void(size_t)>* onRead = nullptr)
      : fd_(fd), onRead_(onRead) {
    // Leaves ssl_ null, by which Read and Write recognise a plain connection.
    if (ctx == nullptr) return;
    ssl_.reset(SSL_new(ctx));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1) throw std::runtime_error("SSL_new");
    // A client that connects and never finishes the handshake must not hold us.
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (SSL_accept(ssl_.get()) != 1) {
      // OpenSSL keeps errors in a queue per thread; left there, an old one could confuse the
      // judgement of a later call.
      ERR_clear_error();
      throw std::runtime_error("TLS handshake failed");
    }
    timeval none{0, 0};
    // Takes the limit off again: an idle keep-alive connection may wait for its next request as
    // long as it likes.
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  }
  // Says goodbye on the TLS level but does not close the socket; the worker in AcceptLoop does
  // that after Serve has returned, so the descriptor is still valid here.
  ~Connection() {
    if (ssl_) SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Bytes read, 0 on end of stream or error.
  size_t Read(char* buf, size_t n) {
    if (ssl_) {
      int r = SSL_read(ssl_.get(), buf, static_cast<int>(n));
      if (r <= 0) ERR_clear_error();
      return r > 0 ? static_cast<size_t>(r) : 0;
    }
    for (;;) {
      ssize_t r = ::recv(fd_, buf, n, 0);
      if (r < 0 && errno == EINTR) continue;
      return r > 0 ? static_cast<size_t>(r) : 0;
    }
  }
  // Loops because a send may take only part of the data. False means the peer is gone or the
  // socket was shut down, and the callers then drop the connection.
  bool Write(std::string_view data) {
    while (!data.empty()) {
      ssize_t w = 0;
      if (ssl_) {
        int r = SSL_write(ssl_.get(), data.data(), static_cast<int>(data.size()));
        if (r <= 0) {
          ERR_clear_error();
          return false;
        }
        w = r;
      } else {
        // MSG_NOSIGNAL turns a broken pipe into an error return; SSL_write has no such flag, hence
        // the signal mask in AcceptLoop.
        w = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
      }
      data.remove_prefix(static_cast<size_t>(w));
    }
    return true;
  }

  // Reads one request; nullopt on end of stream or a malformed request.
  std::optional<HttpRequest> ReadRequest() {
    size_t end;
    // The buffer is searched before reading, because a client may have sent this request together
    // with the one before.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (buffer_.size() > kMaxHeader || !Fill()) return std::nullopt;
    }
    HttpRequest req;
    // A view into buffer_, which Fill may reallocate; what is needed later is copied into req
    // before the body is read.
    std::string_view head(buffer_.data(), end);
    size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    // First and last space split the line: "GET /ix-demo/ix?WSDL HTTP/1.1" gives method, target
    // and version. With a single space both positions are equal and the request is refused.
    size_t s1 = line.find(' ');
    size_t s2 = line.rfind(' ');
    if (s1 == std::string_view::npos || s2 == s1) return std::nullopt;
    req.method = line.substr(0, s1);
    req.target = line.substr(s1 + 1, s2 - s1 - 1);
    req.version = line.substr(s2 + 1);
    // HTTP/1.1 keeps connections open unless told otherwise; a Connection header below can
    // override this either way.
    req.keepAlive = req.version == "HTTP/1.1";
    // lineEnd is the end of the line just handled; stepping over it and its CRLF comes first, so
    // the continue for a line without a colon still moves on. The last header has no CRLF within
    // head and ends the loop.
    while (lineEnd != std::string_view::npos) {
      head.remove_prefix(lineEnd + 2);
      lineEnd = head.find("\r\n");
      std::string_view h = head.substr(0, lineEnd);
      size_t colon = h.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name = Lower(h.substr(0, colon));
      std::string_view value = h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (name == "content-length") {
        size_t n = 0;
        auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec != std::errc() || n > kMaxBody) return std::nullopt;
        req.contentLength = n;
      } else if (name == "connection") {
        std::string v = Lower(value);
        if (v == "close") req.keepAlive = false;
        if (v == "keep-alive") req.keepAlive = true;
      } else if (name == "transfer-encoding") {
        return std::nullopt;  // chunked requests are not supported
      }
    }
    size_t length = req.contentLength.value_or(0);
    // The 4 is the blank-line marker: with end at 100 and a length of 20, 124 bytes must be there.
    while (buffer_.size() < end + 4 + length) {
      if (!Fill()) return std::nullopt;
    }
    req.raw = buffer_.substr(0, end + 4 + length);
    req.body = req.raw.substr(end + 4);
    // Removes exactly this request; bytes of a following one stay for the next call.
    buffer_.erase(0, req.raw.size());
    return req;
  }

 private:
  bool Fill() {
    // Called before a read that may block, with the count of bytes already waiting: 0 when nothing
    // of the next request has come, more when it is partly here.
    if (onRead_ != nullptr && *onRead_) (*onRead_)(buffer_.size());
    char chunk[16384];
    size_t n = Read(chunk, sizeof chunk);
    if (n == 0) return false;
    buffer_.append(chunk, n);
    return true;
  }

  int fd_;
  // Points into the server's options, so the server must outlive the connection.
  const std::function<void(size_t)>* onRead_;
  std::unique_ptr<SSL, SslFree> ssl_;
  std::string buffer_;
};

Server::Server(Archive archive, ServerOptions options)
    : service_(std::move(archive)), options_(std::move(options)) {
  // Serve and BaseUrl count on a slash at both ends: "ix-demo" becomes "/ix-demo/", and an empty
  // base becomes "/".
  if (!options_.base.starts_with('/')) options_.base.insert(0, "/");
  if (!options_.base.ends_with('/')) options_.base += '/';
  // Delay and faults get copies of their own because the control channel changes them while the
  // server runs.
  delayMs_ = options_.delayMs;
  faults_ = options_.faults;
  if (!options_.logPath.empty()) service_.SetLogFile(options_.logPath);
}

// An explicit Stop beforehand does no harm, as the second call returns at once; without any,
// destroying a running std::thread would end the process.
Server::~Server() { Stop(); }

std::string Server::BaseUrl() const {
  return std::string(options_.tls == TlsMode::kNone ? "http" : "https") +
         "://127.0.0.1:" + std::to_string(port_) + options_.base;
}

std::string Server::ControlUrl() const {
  // Empty when no control listener was asked for or Start has not run yet.
  return controlPort_ == 0 ? std::string()
                           : "http://127.0.0.1:" + std::to_string(controlPort_) + "/";
}

void Server::Start() {
  if (options_.tls != TlsMode::kNone) {
    // 127.0.0.1 also as a DNS name: WinHTTP under Wine compares a numeric host with the
    // certificate's DNS names only, Windows and OpenSSL with its IP addresses.
    TestCertificates certs = options_.tls == TlsMode::kWrongHost
                                 ? MakeCertificates("DNS:wrong-host.invalid", false)
                                 : MakeCertificates("IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost",
                                                    options_.tls == TlsMode::kSelfSigned);
    trustPem_ = certs.trustPem;
    tls_ = std::make_unique<TlsContext>();
    tls_->ctx.reset(SSL_CTX_new(TLS_server_method()));
    // The BIO reads the string in place without copying, so certs has to live until both PEM texts
    // are parsed.
    std::unique_ptr<BIO, BioFree> certBio(
        BIO_new_mem_buf(certs.serverCertPem.data(), static_cast<int>(certs.serverCertPem.size())));
    std::unique_ptr<BIO, BioFree> keyBio(
        BIO_new_mem_buf(certs.serverKeyPem.data(), static_cast<int>(certs.serverKeyPem.size())));
    std::unique_ptr<X509, CertFree> cert(
        PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // The null checks come first and stop the chain before a missing object is used. The context
    // takes its own references, so the local pointers may free theirs.
    if (!tls_->ctx || !cert || !key || SSL_CTX_use_certificate(tls_->ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(tls_->ctx.get(), key.get()) != 1) {
      throw std::runtime_error("cannot set up TLS");
    }
  }
  auto [listener, port] = Listen(options_.port);
  // Stays without a descriptor and with port 0 when control is off, which the test before
  // controlThread_ and ControlUrl rely on.
  std::pair<UniqueFd, uint16_t> control;
  if (options_.control) control = Listen(0);
  port_ = port;
  controlPort_ = control.second;
  // Built after binding, since with port 0 the address is unknown until then, and before the
  // threads start, as Serve reads it without a lock.
  wsdl_ = BuildWsdl(EndpointUrl(), options_.wsdlBytes);
  listenFd_ = std::move(listener);
  controlFd_ = std::move(control.first);
  acceptThread_ = std::thread([this] { AcceptLoop(listenFd_.Get(), false); });
  if (controlFd_.Get() >= 0) {
    controlThread_ = std::thread([this] { AcceptLoop(controlFd_.Get(), true); });
  }
}

void Server::Stop() {
  // Only the first caller does the work; exchange makes that hold for calls from several threads
  // too.
  if (stopping_.exchange(true)) return;
  {
    // Sleep checks the stop flag under this mutex. Notifying under it as well means a sleeper has
    // either seen the flag or is already waiting, so the wake-up is not lost.
    std::lock_guard lock(mutex_);
    wake_.notify_all();
    // Unblocks accept() and every read on an open connection.
    if (listenFd_.Get() >= 0) ::shutdown(listenFd_.Get(), SHUT_RDWR);
    if (controlFd_.Get() >= 0) ::shutdown(controlFd_.Get(), SHUT_RDWR);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  // The accept threads end first, so no worker can be added once the list is taken below.
  if (acceptThread_.joinable()) acceptThread_.join();
  if (controlThread_.joinable()) controlThread_.join();
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but joined outside it: a worker needs mutex_ to sign off its
    // socket, and joining while holding it would deadlock.
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.join();
  // Closed after the joins, so that the descriptor number cannot be reused while an accept loop
  // still holds it.
  listenFd_.Reset();
  controlFd_.Reset();
}

void Server::ArmFault(const FaultRule& fault) {
  std::lock_guard lock(mutex_);
  // Goes behind the existing rules, so an earlier one that matches the same request is used first.
  faults_.push_back(fault);
}

void Server::ClearFaults() { SetFaults({}); }

void Server::SetFaults(std::vector<FaultRule> faults) {
  std::lock_guard lock(mutex_);
  faults_ = std::move(faults);
}

std::vector<FaultRule> Server::Faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void Server::ResetStats() {
  connections_ = 0;
  requests_ = 0;
}

std::vector<std::string> Server::Requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void Server::ClearRequests() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

bool Server::Sleep(double ms) {
  std::unique_lock lock(mutex_);
  // True when the full time has passed, false when the server is stopping, upon which callers
  // leave their connection. The predicate also guards against spurious wake-ups.
  return !wake_.wait_for(lock, std::chrono::duration<double, std::milli>(ms),
                         [this] { return Stopping(); });
}

// Hands out the first rule that fits. With "hang@wsdl" and then "empty:once", a SOAP call passes
// over the first, takes the second and removes it. Searching and removing happen under one lock,
// so two connections cannot both get a once rule.
bool Server::TakeFault(bool wsdl, std::string_view op, bool soap, FaultRule& out) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // These faults need a SOAP reply to work on; without a target, such a rule passes over a
    // request for the description and waits for a call.
    bool soapOnly = it->kind == FaultKind::kHrefSelf || it->kind == FaultKind::kHrefCycle ||
                    it->kind == FaultKind::kHrefDangling || it->kind == FaultKind::kHugeArray ||
                    it->kind == FaultKind::kHostileFault;
    if (soapOnly && !soap) continue;
    bool match = it->target.empty() || (it->target == "wsdl" && wsdl) ||
                 (it->target == "soap" && soap) || (soap && it->target == op);
    if (!match) continue;
    out = *it;
    if (it->once) faults_.erase(it);
    return true;
  }
  return false;
}

void Server::AcceptLoop(int listenFd, bool control) {
  for (;;) {
    UniqueFd accepted(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
    // An interrupted accept or a client that left early is no reason to stop. Other errors end the
    // loop, among them the one caused by Stop shutting the listener down.
    if (accepted.Get() < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (Stopping()) return;
    const int fd = accepted.Get();
    // Control connections are left out, so reading the statistics does not alter them.
    if (!control) ++connections_;
    int one = 1;
    // Sends small writes at once; otherwise the single bytes of kTrickle could be held back and
    // merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Held until the worker is in workers_, so Stop cannot take the list between the start of a
    // thread and its entry.
    std::lock_guard lock(mutex_);
    // Reap the threads of connections that have ended.
    for (auto it = workers_.begin(); it != workers_.end();) {
      // Joining under the lock is possible because a thread sets done last, after its own final
      // use of mutex_.
      if (it->done->load()) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    openFds_.insert(fd);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Shared ownership makes the lambda copyable, and the socket is closed even if the thread
    // cannot be started.
    auto owned = std::make_shared<UniqueFd>(std::move(accepted));
    std::thread thread([this, owned, fd, done, control] {
      // TLS writes to a peer that has gone must fail with
      // EPIPE, not end the host process.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      if (control) {
        ServeControl(fd);
      } else {
        Serve(fd);
      }
      {
        std::lock_guard inner(mutex_);
        // Must precede the close: once closed, the number may be given to another socket, which
        // Stop would then shut down by mistake.
        openFds_.erase(fd);
      }
      owned->Reset();
      done->store(true);
    });
    workers_.push_back(Worker{std::move(thread), done});
  }
}

namespace {

// The defaults are a successful XML reply with no body, which is exactly what kEmptyBody returns.
struct HttpReply {
  int status = 200;
  std::string type = "text/xml; charset=utf-8";
  std::string body;
  std::string extra;  // more header lines, each ending in CRLF
};

// The reply a fault puts in place of the service's own; nullopt for the faults that
// twist the service's reply or change how it is sent.
std::optional<HttpReply> ReplacedReply(const FaultRule& fault, const std::string& redirectTo) {
  switch (fault.kind) {
    case FaultKind::kHostileFault:
      return HttpReply{500,
                       "text/xml; charset=utf-8",
                       FaultEnvelope("soapenv:Server.userException",
                                     HostileFaultText(static_cast<size_t>(fault.param))),
                       {}};
    case FaultKind::kRedirect:
      return HttpReply{302, "text/html", "<html><body>Moved</body></html>",
                       "Location: " + redirectTo + "\r\n"};
    case FaultKind::kHttp500:
      return HttpReply{500,
                       "text/html; charset=utf-8",
                       "<html><head><title>Error 500</title></head><body><h1>HTTP Status 500 - "
                       "Internal Server Error</h1><p>The server is overloaded.</p></body></html>",
                       {}};
    case FaultKind::kEmptyBody:
      return HttpReply{};
    case FaultKind::kNonXml:
      return HttpReply{200, "text/xml; charset=utf-8", "ixsim: this is not XML <<< & >>>\n", {}};
    default:
      return std::nullopt;
  }
}

ReplyTwist TwistOf(FaultKind kind) {
  switch (kind) {
    case FaultKind::kDoctype:
      return ReplyTwist::kDoctype;
    case FaultKind::kHrefSelf:
      return ReplyTwist::kHrefSelf;
    case FaultKind::kHrefCycle:
      return ReplyTwist::kHrefCycle;
    case FaultKind::kHrefDangling:
      return ReplyTwist::kHrefDangling;
    case FaultKind::kHugeArray:
      return ReplyTwist::kHugeArray;
    default:
      return ReplyTwist::kNone;
  }
}

}  // namespace

void Server::Serve(int fd) {
  // Optional so that the handshake can fail inside the try while the connection lives on after it.
  std::optional<Connection> conn;
  try {
    conn.emplace(fd, tls_ ? tls_->ctx.get() : nullptr, &options_.onRead);
  } catch (const std::exception&) {
    return;
  }
  while (!Stopping()) {
    std::optional<HttpRequest> req = conn->ReadRequest();
    if (!req) return;
    // Counted once the request has been read whole; a broken one is neither counted nor recorded.
    ++requests_;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(req->raw));
    }

    std::string target = req->target;
    // Drops the prefix the redirect fault adds but keeps the slash after it:
    // "/redirected/ix-demo/ix" becomes "/ix-demo/ix", so a client that follows is served as usual.
    if (target.starts_with("/redirected/")) target.erase(0, std::strlen("/redirected"));
    std::string path = target.substr(0, target.find('?'));
    std::string query =
        target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
    bool atEndpoint = path == options_.base + "ix";
    bool wsdl = atEndpoint && (req->method == "GET") && Lower(query) == "wsdl";
    bool soap = atEndpoint && req->method == "POST";
    std::optional<SoapRequest> call;
    // Parsed before a fault is chosen, because a rule may name the operation as its target.
    if (soap) call.emplace(req->body);

    // Applies to unknown paths too, and reads the value per request, so a change works on open
    // connections.
    if (int delay = delayMs_.load(); delay > 0 && !Sleep(delay)) return;

    FaultRule fault;
    // A request to another path or with another method takes no fault, so it cannot use up a once
    // rule.
    bool faulted = (wsdl || soap) && TakeFault(wsdl, call ? call->Operation() : "", soap, fault);
    // Compares unequal to every kind when no fault applies.
    const std::optional<FaultKind> kind =
        faulted ? std::optional<FaultKind>(fault.kind) : std::nullopt;
    bool keepAlive = req->keepAlive;

    std::optional<HttpReply> reply;
    if (faulted) {
      // Cuts the base off the address to get scheme, host and port, then appends the prefix and
      // the target. As target has already lost an earlier prefix, repeated redirects do not make
      // the address grow.
      reply = ReplacedReply(fault, BaseUrl().substr(0, BaseUrl().size() - options_.base.size()) +
                                       "/redirected" + target);
    }
    if (reply) {
      // Sent as it is, whatever the request.
    } else if (wsdl) {
      reply = HttpReply{200,
                        "text/xml; charset=utf-8",
                        kind == FaultKind::kDoctype ? InsertDoctype(wsdl_) : wsdl_,
                        {}};
    } else if (soap) {
      // Kinds that only change the sending are passed on as kNone, so the service does its normal
      // work and the call has its normal effects.
      SoapResponse r =
          service_.Handle(*call, kind ? TwistOf(*kind) : ReplyTwist::kNone, options_.onCall);
      reply = HttpReply{r.status, "text/xml; charset=utf-8", std::move(r.body), {}};
    } else {
      reply =
          HttpReply{atEndpoint ? 405 : 404,
                    "text/html",
                    "<html><body>" + std::string(atEndpoint ? "Use POST or ?WSDL" : "Not found") +
                        "</body></html>",
                    {}};
    }
    const std::string& body = reply->body;

    if (kind == FaultKind::kTruncated) {
      // For a body of 1000 bytes this promises 5096, sends 500 and closes, so the client sees the
      // stream end too early.
      conn->Write(Head(reply->status, reply->type, body.size() + 4096, false) +
                  body.substr(0, body.size() / 2));
      return;
    }
    if (kind == FaultKind::kHang) {
      if (!conn->Write(Head(reply->status, reply->type, body.size(), false))) return;
      // Silence until the client gives up or the server stops.
      char sink[4096];
      // Whatever the client still sends is thrown away; Read returns 0 when it closes or when Stop
      // shuts the socket down.
      while (conn->Read(sink, sizeof sink) > 0) {
      }
      return;
    }
    if (kind == FaultKind::kEndless) {
      // No length, so only the client's own limits end it.
      const std::string blanks(64 * 1024, ' ');
      if (!conn->Write(Head(reply->status, reply->type, std::nullopt, false) + Chunk(body))) {
        return;
      }
      // A client that stops reading blocks the write here; Stop's shutdown releases it.
      while (!Stopping() && conn->Write(Chunk(blanks))) {
      }
      return;
    }
    if (kind == FaultKind::kTrickle) {
      if (!conn->Write(Head(reply->status, reply->type, body.size(), false))) return;
      for (char c : body) {
        // The parameter is the pause in seconds before each byte: 0.5 with a body of 1000 bytes
        // takes 500 seconds. Without one it is byte by byte with no pause.
        if (!Sleep(fault.param * 1000.0) || !conn->Write(std::string_view(&c, 1))) return;
      }
      return;
    }
    // The one place that sends the extra header lines, which the redirect needs for its Location.
    if (!conn->Write(Head(reply->status, reply->type, body.size(), keepAlive, reply->extra) +
                     body)) {
      return;
    }
    if (!keepAlive) return;
  }
}

// Handles control requests without counting, recording, delaying or spoiling them, so the channel
// stays usable whatever faults are set.
void Server::ServeControl(int fd) {
  Connection conn(fd, nullptr);  // always plain HTTP
  while (!Stopping()) {
    std::optional<HttpRequest> req = conn.ReadRequest();
    if (!req) return;
    ControlReply r = HandleControl(*this, *req);
    std::string head =
        Head(r.status, "text/plain; charset=utf-8", r.body.size(), req->keepAlive, r.extra);
    if (!conn.Write(head + r.body) || !req->keepAlive) return;
  }
}

}  // namespace ixsim
