#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "elo/ix_types.h"
#include "os/http.h"
#include "os/xml.h"

// SOAP 1.1 RPC/encoded on the wire: requests are written as text, replies are read
// through the DOM with multiRef/href resolution.
namespace qn::ix {

struct Namespaces {
  String operations;
  String types;
};

// Writes one request envelope: the request element is the operation's name in the
// operations namespace, each part an unqualified element with its xsi:type. Throws
// IxError for a text that XML cannot carry (a control character, a lone surrogate, a
// U+0000 anywhere but as the whole "not given" text), so nothing malformed is sent.
class RequestWriter {
 public:
  RequestWriter(const Namespaces& namespaces, StringView operation);

  void AddClientInfo(StringView part, const ClientInfo& value);
  // kNotGiven goes out as nil, the empty text as an empty element.
  void AddString(StringView part, StringView value);
  // nullopt ("no array") goes out as nil.
  void AddStrings(StringView part, const std::optional<std::vector<String>>& values);
  // A selector record (CheckoutUsersZ, LockZ, ...) with its one member bset.
  void AddSelector(StringView part, StringView typeName, std::int64_t bset);

  // The complete envelope as UTF-8.
  std::string Finish() const;

 private:
  std::string operation_;
  std::string body_;
};

// The reply's size and nesting limits, and the most values one reply may decode to:
// shared targets of href are decoded each time they are referred to, so this bounds
// what a small reply with many references to the same record can expand to.
struct ReplyLimits {
  os::XmlLimits xml{32u * 1024u * 1024u, 256};
  unsigned maxNesting = 64;
  std::size_t maxValues = 1'000'000;
};

// Decodes the reply to one call into the operation's result type. Throws IxFault for
// a SOAP fault (whatever the HTTP status), IxError for another status than 200, an
// empty or non-XML body, a body that is no SOAP envelope, a dangling or circular
// reference, a value that is no number, a record result that is missing, or a reply
// beyond the limits. An array that is missing or nil decodes as empty.
template <class Result>
Result DecodeReply(os::XmlFactory& xml, const os::HttpResponse& response,
                   const ReplyLimits& limits = {});

struct NoResult {};  // for the operations that return nothing

}  // namespace qn::ix
