// The SOAP side of the simulator: decodes RPC/encoded requests, answers them from the
// archive with multiRef replies, and keeps the call log.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive.h"

namespace ixsim {

// Text with &, <, > and " escaped, for element content and attribute values.
std::string EscapeXml(std::string_view s);

// Deliberate defects in a reply body, for testing a client's decoder.
enum class ReplyTwist {
  kNone,
  kDoctype,       // a DOCTYPE with an internal subset before the envelope
  kHrefSelf,      // a member of the result points back at the result itself
  kHrefCycle,     // two records whose members point at each other
  kHrefDangling,  // a member points at an id that no multiRef carries
  kHugeArray,     // the first array declares 2,000,000,000 items
};

// A text argument as it arrived: the three states a client can send, and "absent"
// for an element left out (which the service also takes as not given).
struct TextArg {
  enum class State { kAbsent, kNil, kEmpty, kText };
  State state = State::kAbsent;
  std::string text;

  bool Given() const { return state == State::kEmpty || state == State::kText; }
  std::string Describe() const;  // absent | nil | "" | "text" (escaped)
  bool operator==(const TextArg&) const = default;
};

struct CallRecord {
  std::string operation;
  TextArg ticket;  // ClientInfo_1.ticket
  // Text arguments in request order: ClientInfo_1.language/country, String_N, and
  // arrayOfString_N[i] (an absent or nil array is logged under its own name).
  std::vector<std::pair<std::string, TextArg>> texts;
  // Selector parts (CheckoutUsersZ_3, LockZ_4, ...) by constant name, or the raw bset.
  std::vector<std::pair<std::string, std::string>> selectors;
  std::string fault;  // the fault string; empty when the call succeeded

  const TextArg* Text(std::string_view name) const;
  std::string Selector(std::string_view name) const;
  std::string Line() const;  // one line of the call log file
};

struct SoapResponse {
  int status = 200;
  std::string body;
};

class Service {
 public:
  explicit Service(Archive archive);

  // Appends every call as one line to path (truncating it first).
  void SetLogFile(const std::string& path);
  // Answers from archive from the next call on; a call already running finishes with
  // the archive it started with. Open tickets stay valid.
  void SetArchive(Archive archive);

  // Handles one POST body. pickTwist is asked once the operation name is known.
  SoapResponse Handle(std::string_view body,
                      const std::function<ReplyTwist(std::string_view)>& pickTwist);

  std::vector<CallRecord> Calls() const;
  void ClearCalls();
  // Makes every open ticket run out, as if ticketLifetime had passed.
  void ExpireTickets();
  size_t OpenSessions() const;

 private:
  struct Session {
    std::string user;
    std::chrono::steady_clock::time_point expires;
  };

  void Record(CallRecord record);
  std::shared_ptr<const Archive> CurrentArchive() const;

  mutable std::mutex mutex_;  // guards every member below
  std::shared_ptr<const Archive> archive_;
  std::map<std::string, Session> sessions_;
  std::vector<CallRecord> calls_;
  std::ofstream log_;
  uint64_t ticketCounter_ = 0;
};

// Returns the operation's local name of a request body, or "" when it is not a
// readable SOAP request.
std::string OperationOf(std::string_view body);

// Puts a DOCTYPE with an internal subset right after the XML declaration.
std::string InsertDoctype(const std::string& xml);

}  // namespace ixsim
