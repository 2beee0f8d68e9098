#include "os/http.h"

#include <charconv>
#include <system_error>

namespace qn::os {
namespace {

StringView ReasonText(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::kNameNotResolved:
      return u"Name nicht aufgelöst";
    case HttpFailure::kRefused:
      return u"Verbindung abgelehnt";
    case HttpFailure::kTimeout:
      return u"Zeitüberschreitung";
    case HttpFailure::kConnectionLost:
      return u"Verbindung abgebrochen";
    case HttpFailure::kTls:
      return u"TLS/Zertifikat";
    case HttpFailure::kInvalidReply:
      return u"ungültige Antwort des Servers";
    case HttpFailure::kTooLarge:
      return u"zu große Antwort";
    case HttpFailure::kTooManyRedirects:
      return u"zu viele Weiterleitungen";
    case HttpFailure::kRedirectToHttp:
      return u"Weiterleitung von https auf http abgelehnt";
    case HttpFailure::kOther:
      break;
  }
  return u"Übertragungsfehler";
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsHexDigit(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool IsIpv4(StringView text) {
  int parts = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && IsDigit(text[at]) && at - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[at++] - u'0');
    }
    const std::size_t digits = at - start;
    if (digits == 0 || (digits > 1 && text[start] == u'0') || value > 255) return false;
    ++parts;
    if (at == text.size()) return parts == 4;
    if (text[at] != u'.' || parts == 4) return false;
    ++at;
  }
}

// Groups of one to four hex digits between colons; one "::" stands for one or more
// zero groups, and the last two groups may be written as an IPv4 address.
bool IsIpv6(StringView text) {
  int groups = 0;
  bool compressed = false;
  std::size_t at = 0;
  if (text.substr(0, 2) == u"::") {
    compressed = true;
    at = 2;
  }
  while (at < text.size()) {
    const std::size_t start = at;
    while (at < text.size() && IsHexDigit(text[at])) ++at;
    if (at < text.size() && text[at] == u'.') {
      if (!IsIpv4(text.substr(start))) return false;
      groups += 2;
      break;
    }
    if (at == start || at - start > 4) return false;
    ++groups;
    if (at == text.size()) break;
    if (text[at] != u':' || ++at == text.size()) return false;
    if (text[at] == u':') {
      if (compressed) return false;
      compressed = true;
      ++at;
    }
  }
  return compressed ? groups < 8 : groups == 8;
}

}  // namespace

String HttpFailureText(StringView host, HttpFailure failure, StringView detail) {
  String message = u"Die HTTP-Anfrage an " + String(host) + u" ist fehlgeschlagen: ";
  message += ReasonText(failure);
  if (!detail.empty()) message += u" (" + String(detail) + u")";
  return message + u".";
}

std::uint64_t DeclaredLength(StringView host, std::string_view value, std::size_t maxBytes) {
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
    throw HttpError(HttpFailureText(host, HttpFailure::kInvalidReply,
                                    u"Content-Length ist keine gültige Länge"));
  }
  std::uint64_t length = 0;
  const auto result = std::from_chars(value.data(), value.data() + value.size(), length);
  if (result.ec == std::errc::result_out_of_range || length > maxBytes) {
    throw HttpError(HttpFailureText(host, HttpFailure::kTooLarge));
  }
  return length;
}

bool IsIpLiteral(StringView host) {
  if (host.size() >= 2 && host.front() == u'[' && host.back() == u']') {
    return IsIpv6(host.substr(1, host.size() - 2));
  }
  return IsIpv4(host) || IsIpv6(host);
}

void PrepareRedirect(StringView host, int hop, bool fromHttps, bool toHttps, int status,
                     std::string& method, std::string& body) {
  if (hop >= kMaxRedirects) {
    throw HttpError(HttpFailureText(host, HttpFailure::kTooManyRedirects));
  }
  if (fromHttps && !toHttps) throw HttpError(HttpFailureText(host, HttpFailure::kRedirectToHttp));
  if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
    method = "GET";
    body.clear();
  }
}

}  // namespace qn::os
