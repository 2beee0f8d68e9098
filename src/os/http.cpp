#include "os/http.h"

namespace qn::os {

String HttpFailureText(StringView host, StringView reason, StringView detail) {
  String message = u"Die HTTP-Anfrage an " + String(host) + u" ist fehlgeschlagen: ";
  message += reason;
  if (!detail.empty()) message += u" (" + String(detail) + u")";
  return message + u".";
}

void PrepareRedirect(StringView host, int hop, bool fromHttps, bool toHttps, int status,
                     std::string& method, std::string& body) {
  if (hop >= kMaxRedirects) throw HttpError(HttpFailureText(host, u"zu viele Weiterleitungen"));
  if (fromHttps && !toHttps) {
    throw HttpError(HttpFailureText(host, u"Weiterleitung von https auf http abgelehnt"));
  }
  if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
    method = "GET";
    body.clear();
  }
}

}  // namespace qn::os
