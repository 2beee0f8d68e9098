/*
 * Sends HTTP and HTTPS requests with libcurl's easy interface and turns its results into
 * HttpResponse or HttpError. A session keeps one easy handle for its whole life, and its Send
 * loops over redirects, calling SendOnce for each hop. SendOnce puts a Transfer on the stack,
 * hands its address to the libcurl callbacks, and these fill in the headers and body or abort by
 * setting a flag. After the transfer those flags are read before libcurl's own result code.
 * Options set in the constructor persist on the handle, while those that depend on the request are
 * set again for each hop. One deadline covers the whole chain of hops.
 */
#include "os/host/http_curl.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace qn::os::host {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlFreeDeleter {
  void operator()(char* text) const noexcept { curl_free(text); }
};
using unique_easy = std::unique_ptr<CURL, EasyDeleter>;
using unique_slist = std::unique_ptr<curl_slist, SlistDeleter>;
using unique_url = std::unique_ptr<CURLU, UrlDeleter>;
using unique_curl_text = std::unique_ptr<char, CurlFreeDeleter>;

// A null detail becomes empty text here, because a string must not be built from a null pointer.
String Failure(const std::string& host, HttpFailure failure, const char* detail = "") {
  return HttpFailureText(FromUtf8(host), failure, FromUtf8(detail != nullptr ? detail : ""));
}

// The parts of an address that decide where a request goes and how it may be redirected.
struct Target {
  std::string scheme;
  std::string host;
};

// With flags of 0 libcurl's parser guesses no scheme, so "example.com/x" fails as invalid instead
// of being read as http. Send also calls this on a redirect's target, which refuses other schemes
// before anything is sent there.
Target ParseTarget(const std::string& url) {
  const unique_url parsed(curl_url());
  if (!parsed) throw HttpError(u"Die Adresse konnte nicht gelesen werden.");
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    throw HttpError(u"Die Adresse " + FromUtf8(url) + u" ist ungültig.");
  }
  Target target;
  char* part = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    // The string belongs to the caller and needs curl_free; the temporary owner frees it once the
    // assignment has copied the text.
    target.scheme = unique_curl_text(part).get();
  }
  part = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    target.host = unique_curl_text(part).get();
  }
  if (target.scheme != "http" && target.scheme != "https") {
    throw HttpError(u"Die Adresse " + FromUtf8(url) + u" ist keine http- oder https-Adresse.");
  }
  return target;
}

// Called only for a code other than CURLE_OK, once SendOnce has ruled out the size limit and a
// stall.
HttpFailure Reason(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::kNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::kRefused;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::kTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_USE_SSL_FAILED:
      return HttpFailure::kTls;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return HttpFailure::kConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
      return HttpFailure::kInvalidReply;
    // An abort by OnBody or OnProgress would land here as a mere write or callback error, which is
    // why SendOnce looks at the flags in Transfer first.
    default:
      return HttpFailure::kOther;
  }
}

// What one transfer collects through libcurl's callbacks.
struct Transfer {
  // OnProgress needs the handle to ask how far the connection has come.
  CURL* easy = nullptr;
  std::size_t maxBytes = 0;
  bool tooLarge = false;
  milliseconds sendTimeout{};
  milliseconds receiveTimeout{};
  bool stalled = false;
  // The time of the last byte moved in either direction; the default value means that the clock
  // has not started.
  Clock::time_point quietSince{};
  curl_off_t downloaded = -1;
  curl_off_t uploaded = -1;
  HttpResponse response;
};

// libcurl has no limit for "no byte moved for so long", only an average speed; this
// progress callback, called at least once a second, ends a transfer that stalls.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t uploadTotal,
               curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(user);
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  // Until the connection stands, the resolve and connect time-outs apply.
  if (pretransfer == 0) return 0;
  const auto now = Clock::now();
  // The first call after the connection stands starts the clock, and a change in either counter
  // restarts it, so a slow transfer that still moves is not ended here.
  if (transfer.quietSince == Clock::time_point{} || downloaded != transfer.downloaded ||
      uploaded != transfer.uploaded) {
    transfer.quietSince = now;
    transfer.downloaded = downloaded;
    transfer.uploaded = uploaded;
    return 0;
  }
  // With 400 of 1000 bytes uploaded the send time-out applies; at 1000 of 1000, or for a GET with
  // nothing to upload, the wait is for the server and the receive time-out applies.
  const bool sending = uploadTotal > 0 && uploaded < uploadTotal;
  if (now - transfer.quietSince > (sending ? transfer.sendTimeout : transfer.receiveTimeout)) {
    transfer.stalled = true;
    return 1;  // makes libcurl abort the transfer
  }
  return 0;
}

// A block is taken whole or not at all: with a limit of 1000 and 900 bytes held, a block of 100
// still fits and one of 200 aborts. Returning any number other than the block's size counts as an
// error for libcurl.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // Counted here, while reading: a Content-Length may be absent or wrong.
  if (transfer.response.body.size() + bytes > transfer.maxBytes) {
    transfer.tooLarge = true;
    return 0;  // makes libcurl abort the transfer
  }
  transfer.response.body.append(data, bytes);
  return bytes;
}

std::string TrimSpaces(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Called by libcurl once per complete header line, line end included and without a terminating
// zero, hence the copy by length.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& response = static_cast<Transfer*>(user)->response;
  const size_t bytes = size * count;
  const std::string line(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line starts a new header block (after 100 Continue, for instance).
    response.headers.clear();
    const auto code = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 are found, and the text from 12 on is
    // trimmed to "Not Found". "HTTP/1.1 200" has no second space and leaves the reason empty.
    const auto reason = code == std::string::npos ? code : line.find(' ', code + 1);
    response.reason = reason == std::string::npos ? std::string() : TrimSpaces(line.substr(reason));
    return bytes;
  }
  // Splits at the first colon, so a value may contain more of them. The blank line that ends a
  // block has none and is skipped; repeated names stay separate entries in order of arrival.
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    response.headers.push_back({line.substr(0, colon), TrimSpaces(line.substr(colon + 1))});
  }
  return bytes;
}

void CurlGlobalInit() {
  // Once per process and before any thread uses libcurl.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  // The stored result is checked on each call, so after a failed start later transports throw as
  // well.
  if (result != CURLE_OK) throw HttpError(u"libcurl konnte nicht gestartet werden.");
}

// An easy handle must not be used by two threads at once, so calls to Send on one session have to
// follow one another.
class CurlSession : public HttpSession {
 public:
  CurlSession(const HttpLimits& limits, const std::string& caFile)
      : limits_(limits), easy_(curl_easy_init()) {
    if (!easy_) throw HttpError(u"libcurl konnte keine Sitzung anlegen.");
    CURL* easy = easy_.get();
    // Keeps libcurl from using signals for its time-outs, which does not work in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, not by libcurl, so that each hop is checked.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    // Keeps a proxy's answer to CONNECT away from OnHeader, so that only the server's own headers
    // are collected.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    // libcurl keeps the pointer, so the session must stay at its address as long as the handle is
    // in use.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // Lets libcurl refuse a body by its announced size; OnBody counts what actually arrives.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(limits.maxResponseBytes));
  }

  HttpResponse Send(const HttpRequest& request) override {
    // Fixed once, before the first hop: with 60 s allowed and 50 s spent on the first hop, the
    // second has 10 s left.
    const auto deadline = Clock::now() + limits_.callDeadline;
    const auto utf8 = Utf16ToUtf8(request.url);
    if (!utf8) throw HttpError(u"Die Adresse ist kein gültiger Text.");
    std::string url = *utf8;
    std::string method = request.method;
    std::string body = request.body;
    for (int hop = 0;; ++hop) {
      const Target target = ParseTarget(url);
      HttpResponse response = SendOnce(method, url, target, request.headers, body, deadline);
      if (!request.followRedirects || !IsRedirectStatus(response.status)) return response;
      char* location = nullptr;
      if (curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
          location == nullptr) {
        return response;  // a redirect without a target is an answer like any other
      }
      // Copied at once, since the string belongs to the handle and the next transfer replaces it.
      // libcurl has already resolved a relative Location against the current address.
      std::string next = location;
      // The loop sets no hop limit itself; it passes the count, 0 at the first redirect, along
      // with the method and body that the next SendOnce will use.
      PrepareRedirect(FromUtf8(target.host), hop, target.scheme == "https",
                      ParseTarget(next).scheme == "https", response.status, method, body);
      url = std::move(next);
    }
  }

 private:
  HttpResponse SendOnce(const std::string& method, const std::string& url, const Target& target,
                        const std::vector<HttpHeader>& headers, const std::string& body,
                        Clock::time_point deadline) {
    CURL* easy = easy_.get();
    const auto remaining = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // The cast cuts off fractions, so 0.4 ms left also counts as expired. A 0 must not get through
    // to CURLOPT_TIMEOUT_MS, where it means no limit.
    if (remaining.count() <= 0) throw HttpError(Failure(target.host, HttpFailure::kTimeout));

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    if (method == "GET") {
      // Also takes the handle back from POST, which would otherwise persist from an earlier call
      // or hop.
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      // The explicit size lets the body contain zero bytes; without it libcurl would measure the
      // text with strlen.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      // libcurl puts a body given this way into the same buffer as the headers, so the
      // request leaves in one write.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    } else {
      throw HttpError(u"Die HTTP-Methode " + FromUtf8(method) + u" wird nicht unterstützt.");
    }

    unique_slist list;
    auto append = [&list](const std::string& line) {
      curl_slist* extended = curl_slist_append(list.get(), line.c_str());
      if (extended == nullptr) throw HttpError(u"Kein Speicher für die Kopfzeilen.");
      // For a list that already has entries, libcurl returns the same head again. Without the
      // release, reset would free the list it is about to keep. On failure the old list still has
      // its owner.
      static_cast<void>(list.release());
      list.reset(extended);
    };
    for (const auto& header : headers) {
      // "Name;" is libcurl's way of sending a header with an empty value.
      append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    // No "Expect: 100-continue": waiting for the interim answer costs a round trip and
    // splits the request in two.
    append("Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());

    // libcurl has one limit for resolving and connecting together, so the two are added: 5 s and
    // 10 s give 15 s, or 8 s if only that remains of the deadline.
    const auto connect = std::min(remaining, limits_.resolveTimeout + limits_.connectTimeout);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));

    Transfer transfer;
    transfer.easy = easy;
    transfer.maxBytes = limits_.maxResponseBytes;
    transfer.sendTimeout = limits_.sendTimeout;
    transfer.receiveTimeout = limits_.receiveTimeout;
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    // libcurl does not write a message for every error, and an old one must not be reported for
    // this transfer.
    errorBuffer_[0] = '\0';

    const CURLcode result = curl_easy_perform(easy);
    // libcurl copies neither the header list nor the body, so the handle must let go of both
    // before their owners free them.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
      throw HttpError(Failure(target.host, HttpFailure::kTooLarge));
    }
    if (transfer.stalled) throw HttpError(Failure(target.host, HttpFailure::kTimeout));
    if (result != CURLE_OK) {
      throw HttpError(Failure(target.host, Reason(result),
                              errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(result)));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    transfer.response.url = FromUtf8(url);
    // A member is not moved implicitly on return; without the move the whole body would be copied.
    return std::move(transfer.response);
  }

  HttpLimits limits_;
  unique_easy easy_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace

// Sessions are created only through a transport, so the global start is done before any easy
// handle exists.
CurlTransport::CurlTransport(std::string caFile) : caFile_(std::move(caFile)) { CurlGlobalInit(); }

// The session copies the limits, and libcurl copies the file name, so a session does not need the
// transport afterwards.
std::unique_ptr<HttpSession> CurlTransport::OpenSession(const HttpLimits& limits) {
  return std::make_unique<CurlSession>(limits, caFile_);
}

}  // namespace qn::os::host
