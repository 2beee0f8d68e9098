#include "os/xml.h"

#include <algorithm>
#include <string>

namespace qn::os {
namespace {

String Number(unsigned long long value) { return FromUtf8(std::to_string(value)); }

}  // namespace

String XmlReadFailure(long line, long column, StringView reason) {
  String message = u"Die XML-Daten konnten nicht gelesen werden";
  if (line > 0) {
    message += u" (Zeile " + Number(static_cast<unsigned long long>(line));
    if (column > 0) message += u", Spalte " + Number(static_cast<unsigned long long>(column));
    message += u")";
  }
  return message + u": " + String(reason);
}

String XmlTooDeep(unsigned maxDepth) {
  return u"Die Elemente sind tiefer als " + Number(maxDepth) + u" Ebenen verschachtelt.";
}

void CheckXmlSize(std::string_view bytes, const XmlLimits& limits, std::size_t parserMax) {
  if (bytes.size() > std::min(limits.maxBytes, parserMax)) {
    throw XmlError(u"Die XML-Daten sind zu groß: " + Number(bytes.size()) +
                   u" Bytes, erlaubt sind höchstens " +
                   Number(std::min(limits.maxBytes, parserMax)) + u" Bytes.");
  }
  if (bytes.empty()) throw XmlError(XmlReadFailure(0, 0, u"Es sind keine Daten vorhanden."));
}

}  // namespace qn::os
