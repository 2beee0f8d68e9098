#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/text.h"

namespace qn::os {

// A request that could not be completed: name not resolved, connection refused,
// time-out, TLS failure, a reply too large or broken. The message is German, names
// the server and the reason, and never contains the request's body.
class HttpError : public Error {
 public:
  using Error::Error;
};

// No wait is endless: each phase has its own limit and a whole call has a deadline,
// so a server that trickles one byte at a time still ends in an HttpError.
struct HttpLimits {
  std::chrono::milliseconds resolveTimeout{15000};
  std::chrono::milliseconds connectTimeout{15000};
  std::chrono::milliseconds sendTimeout{30000};
  std::chrono::milliseconds receiveTimeout{30000};
  std::chrono::milliseconds callDeadline{60000};
  std::size_t maxResponseBytes = 32u * 1024u * 1024u;  // counted while reading
};

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  String url;                  // http:// or https://
  std::vector<HttpHeader> headers;
  std::string body;
  // Redirects are followed only when asked (the service description) and never
  // from https to http; otherwise a redirect answer is returned like any other.
  bool followRedirects = false;
};

// The answers that send the client elsewhere.
inline bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct HttpResponse {
  int status = 0;
  std::string reason;
  std::vector<HttpHeader> headers;
  std::string body;
  String url;  // where the answer came from, after redirects
};

// Why a request failed. Each kind has one German text, so that every transport words
// the same failure the same way; only the detail is the transport's own.
enum class HttpFailure {
  kNameNotResolved,
  kRefused,
  kTimeout,
  kConnectionLost,  // closed or reset before the reply was complete
  kTls,             // handshake failed or certificate refused
  kInvalidReply,    // not HTTP, or a header that leaves the reply unreadable
  kTooLarge,        // more than HttpLimits::maxResponseBytes, counted or declared
  kTooManyRedirects,
  kRedirectToHttp,
  kOther,
};

// "Die HTTP-Anfrage an <host> ist fehlgeschlagen: <reason> (<detail>)."; the detail is
// left out when empty. The text of every HttpError about a request.
String HttpFailureText(StringView host, HttpFailure failure, StringView detail = {});

// The body length a reply's Content-Length value declares, checked before the body is
// read, as libcurl does: a value that is not a decimal number throws HttpError
// (kInvalidReply), one above maxBytes, however many digits it has, HttpError (kTooLarge).
std::uint64_t DeclaredLength(StringView host, std::string_view value, std::size_t maxBytes);

// True when host is an IP address that needs no name lookup: IPv4 as four decimal
// numbers 0-255 without leading zeros, or IPv6 (RFC 4291 text form, no zone), bare or in
// the brackets of a URL. The short, octal and hexadecimal IPv4 forms some resolvers
// accept are names here, as is everything else.
bool IsIpLiteral(StringView host);

// The rules of a redirect that every transport applies before it follows one: after
// kMaxRedirects hops, or from https to http, it throws HttpError naming the host; 303,
// and 301/302 after a POST, continue with a GET without body, as browsers do.
// A redirect chain longer than kMaxRedirects is a loop or a misconfigured server.
inline constexpr int kMaxRedirects = 5;
void PrepareRedirect(StringView host, int hop, bool fromHttps, bool toHttps, int status,
                     std::string& method, std::string& body);

// One conversation with servers: a kept-alive connection is reused for every
// request to the same server. HTTPS certificates are checked by the platform's
// standard rules, always.
class HttpSession {
 public:
  virtual ~HttpSession() = default;
  // Any HTTP status is an answer; only a failure to get one throws HttpError.
  virtual HttpResponse Send(const HttpRequest& request) = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual std::unique_ptr<HttpSession> OpenSession(const HttpLimits& limits) = 0;
};

}  // namespace qn::os
