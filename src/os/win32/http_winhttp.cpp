#include "os/win32/http_winhttp.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "os/win32/unique_winhttp.h"
#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr wchar_t kAgent[] = L"qn_Mondrel";

String Failure(StringView host, HttpFailure failure, DWORD code = 0) {
  return HttpFailureText(host, failure,
                         code != 0 ? u"Fehler " + FromUtf8(std::to_string(code)) : String());
}

HttpFailure Reason(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return HttpFailure::kNameNotResolved;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return HttpFailure::kRefused;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // Wine passes the socket's own code on
      return HttpFailure::kTimeout;
    case WSAECONNREFUSED:
      return HttpFailure::kRefused;
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return HttpFailure::kConnectionLost;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return HttpFailure::kTls;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return HttpFailure::kConnectionLost;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return HttpFailure::kInvalidReply;
    default:
      return HttpFailure::kOther;
  }
}

unique_hinternet OpenWinHttp() {
  // Windows 8.1 and later pick the system's proxy (including auto-configuration) here.
  unique_hinternet session(::WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session) return session;
  // Older systems: the user's configured proxy server, else WinHTTP's default.
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    const unique_hglobal_text autoConfigUrl(config.lpszAutoConfigUrl);
    const unique_hglobal_text proxy(config.lpszProxy);
    const unique_hglobal_text bypass(config.lpszProxyBypass);
    if (proxy) {
      session.reset(::WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.get(),
                                  bypass ? bypass.get() : WINHTTP_NO_PROXY_BYPASS, 0));
    }
  }
  if (!session) {
    session.reset(::WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) {
    throw HttpError(u"WinHTTP konnte nicht gestartet werden: " + SystemMessage(::GetLastError()));
  }
  return session;
}

// The parts of an address that decide where a request goes.
struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query

  std::wstring Origin() const {
    std::wstring origin = (secure ? L"https://" : L"http://") + host;
    if (port != (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT)) {
      // std::to_wstring would link a whole wide printf; the digits are ASCII.
      const std::string digits = std::to_string(port);
      origin += L':';
      origin.append(digits.begin(), digits.end());
    }
    return origin;
  }
};

Target Crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
      parts.dwHostNameLength == 0) {
    throw HttpError(u"Die Adresse " + FromWide(url) +
                    u" ist keine gültige http- oder https-Adresse.");
  }
  Target target;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  if (parts.lpszUrlPath != nullptr) target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) {
    target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  }
  target.path = target.path.substr(0, target.path.find(L'#'));  // fragments stay local
  if (target.path.empty() || target.path[0] != L'/') target.path.insert(0, L"/");
  return target;
}

// A Location value made absolute against the address that answered with it.
std::wstring Resolve(const Target& base, const std::wstring& location) {
  const auto scheme = location.find(L"://");
  if (scheme != std::wstring::npos && scheme < location.find_first_of(L"/?#")) return location;
  if (location.rfind(L"//", 0) == 0) return (base.secure ? L"https:" : L"http:") + location;
  if (location.rfind(L"/", 0) == 0) return base.Origin() + location;
  const std::wstring path = base.path.substr(0, base.path.find(L'?'));
  return base.Origin() + path.substr(0, path.rfind(L'/') + 1) + location;
}

std::wstring QueryText(HINTERNET request, DWORD what) {
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &bytes, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

std::string Narrow(std::wstring_view text) { return Utf16ToUtf8Lenient(FromWide(text)); }

std::string TrimSpaces(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<HttpHeader> ParseHeaders(const std::wstring& raw) {
  std::vector<HttpHeader> headers;
  const std::string text = Narrow(raw);
  // The first line is the status line.
  std::size_t start = text.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const auto end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      headers.push_back({line.substr(0, colon), TrimSpaces(line.substr(colon + 1))});
    }
    start = end;
  }
  return headers;
}

// The value of the first header of that name; nullopt when there is none.
std::optional<std::string> HeaderValue(const std::vector<HttpHeader>& headers,
                                       std::string_view name) {
  for (const auto& header : headers) {
    if (SameTextAscii(FromUtf8(header.name), FromUtf8(name))) return header.value;
  }
  return std::nullopt;
}

DWORD Milliseconds(milliseconds limit, milliseconds remaining) {
  return static_cast<DWORD>(std::max<long long>(1, std::min(limit, remaining).count()));
}

class WinHttpSession : public HttpSession {
 public:
  explicit WinHttpSession(const HttpLimits& limits) : limits_(limits), session_(OpenWinHttp()) {}

  HttpResponse Send(const HttpRequest& request) override {
    const auto deadline = Clock::now() + limits_.callDeadline;
    std::wstring url = ToWide(request.url);
    std::string method = request.method;
    std::string body = request.body;
    for (int hop = 0;; ++hop) {
      const Target target = Crack(url);
      HttpResponse response = SendOnce(method, target, request.headers, body, deadline);
      response.url = FromWide(url);
      const auto location = HeaderValue(response.headers, "Location");
      if (!request.followRedirects || !IsRedirectStatus(response.status) || !location ||
          location->empty()) {
        return response;
      }
      std::wstring next = Resolve(target, ToWide(FromUtf8(*location)));
      PrepareRedirect(FromWide(target.host), hop, target.secure, Crack(next).secure,
                      response.status, method, body);
      url = std::move(next);
    }
  }

 private:
  HINTERNET ConnectionTo(const Target& target) {
    const std::wstring key = target.Origin();
    auto found = connections_.find(key);
    if (found == connections_.end()) {
      unique_hinternet connect(
          ::WinHttpConnect(session_.get(), target.host.c_str(), target.port, 0));
      if (!connect) {
        const DWORD code = ::GetLastError();
        throw HttpError(Failure(FromWide(target.host), Reason(code), code));
      }
      found = connections_.emplace(key, std::move(connect)).first;
    }
    return found->second.get();
  }

  HttpResponse SendOnce(const std::string& method, const Target& target,
                        const std::vector<HttpHeader>& headers, const std::string& body,
                        Clock::time_point deadline) {
    const String host = FromWide(target.host);
    auto fail = [&host](DWORD code) { return HttpError(Failure(host, Reason(code), code)); };
    auto remaining = [deadline, &host] {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) throw HttpError(Failure(host, HttpFailure::kTimeout));
      return left;
    };
    if (method != "GET" && method != "POST") {
      throw HttpError(u"Die HTTP-Methode " + FromUtf8(method) + u" wird nicht unterstützt.");
    }

    const std::wstring verb = ToWide(FromUtf8(method));
    unique_hinternet request(::WinHttpOpenRequest(
        ConnectionTo(target), verb.c_str(), target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) throw fail(::GetLastError());
    // Redirects are followed by Send, so that each hop is checked; cookies are not kept.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));

    // WinHTTP waits for a name without end unless told otherwise. Its bounded wait runs
    // the lookup on a thread of its own for every request, which a numeric address does
    // not need: it resolves at once, without asking anyone.
    auto left = remaining();
    const int resolveTimeout =
        IsIpLiteral(host) ? 0 : static_cast<int>(Milliseconds(limits_.resolveTimeout, left));
    if (!::WinHttpSetTimeouts(request.get(), resolveTimeout,
                              static_cast<int>(Milliseconds(limits_.connectTimeout, left)),
                              static_cast<int>(Milliseconds(limits_.sendTimeout, left)),
                              static_cast<int>(Milliseconds(limits_.receiveTimeout, left)))) {
      throw fail(::GetLastError());
    }
    DWORD headerTimeout = Milliseconds(limits_.receiveTimeout, left);
    // Not known everywhere; the receive time-out then bounds each wait for the header.
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerTimeout,
                       sizeof(headerTimeout));

    std::wstring headerLines;
    for (const auto& header : headers) {
      headerLines += ToWide(FromUtf8(header.name + ": " + header.value)) + L"\r\n";
    }
    // The body goes with the headers: a separate WinHttpWriteData is a second write that
    // waits for the server's delayed ACK.
    const auto size = static_cast<DWORD>(body.size());
    if (!::WinHttpSendRequest(
            request.get(),
            headerLines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headerLines.c_str(),
            static_cast<DWORD>(headerLines.size()),
            body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()), size, size,
            0) ||
        !::WinHttpReceiveResponse(request.get(), nullptr)) {
      throw fail(::GetLastError());
    }

    HttpResponse response;
    DWORD status = 0;
    DWORD statusSize = sizeof(status);
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                               WINHTTP_NO_HEADER_INDEX)) {
      throw fail(::GetLastError());
    }
    response.status = static_cast<int>(status);
    response.reason = Narrow(QueryText(request.get(), WINHTTP_QUERY_STATUS_TEXT));
    response.headers = ParseHeaders(QueryText(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF));
    // 204 and 304 have no body, whatever length they name.
    const auto lengthHeader = HeaderValue(response.headers, "Content-Length");
    const bool lengthDeclared = lengthHeader && status != 204 && status != 304;
    const std::uint64_t declared =
        lengthDeclared ? DeclaredLength(host, *lengthHeader, limits_.maxResponseBytes) : 0;

    // The body is counted as it arrives, whatever Content-Length says; the deadline is
    // checked before every wait, and leaving closes the request, which ends the transfer.
    for (;;) {
      DWORD receiveTimeout = Milliseconds(limits_.receiveTimeout, remaining());
      ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &receiveTimeout,
                         sizeof(receiveTimeout));
      DWORD available = 0;
      if (!::WinHttpQueryDataAvailable(request.get(), &available)) throw fail(::GetLastError());
      if (available == 0) break;
      if (response.body.size() + available > limits_.maxResponseBytes) {
        throw HttpError(Failure(host, HttpFailure::kTooLarge));
      }
      const std::size_t old = response.body.size();
      response.body.resize(old + available);
      DWORD read = 0;
      if (!::WinHttpReadData(request.get(), response.body.data() + old, available, &read)) {
        throw fail(::GetLastError());
      }
      response.body.resize(old + read);
      if (read == 0) break;
    }
    remaining();

    // A connection that ends before the declared length is a broken reply, not a short one.
    if (lengthDeclared && !HeaderValue(response.headers, "Transfer-Encoding") &&
        response.body.size() < declared) {
      throw HttpError(Failure(host, HttpFailure::kConnectionLost));
    }
    return response;
  }

  HttpLimits limits_;
  unique_hinternet session_;
  // Declared after session_, so closed before it.
  std::map<std::wstring, unique_hinternet> connections_;
};

}  // namespace

std::unique_ptr<HttpSession> WinHttpTransport::OpenSession(const HttpLimits& limits) {
  return std::make_unique<WinHttpSession>(limits);
}

}  // namespace qn::os::win32
