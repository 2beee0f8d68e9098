#pragma once

// What the operations of TEloClient share in their implementation files.

#include <cstdint>
#include <exception>

#include "os/automation.h"

namespace qn::eloclient {

// The calls the operations make, by their use.
using os::CallBool;
using os::CallInt;
using os::CallMethod;
using os::CallText;
using os::PutProperty;

// Object types from this value on are documents; below it they are folder levels.
inline constexpr std::int32_t kFirstDocumentType = 254;
// PrepareObjectEx's answer when an existing object became the current object.
inline constexpr std::int32_t kLoaded = 2;
// SelectView's answer for the archive view.
inline constexpr std::int32_t kArchiveView = 1;

// True for a client call that was not answered within the limit.
inline bool IsNoAnswer(const std::exception& error) {
  return dynamic_cast<const os::AutomationTimeout*>(&error) != nullptr;
}

// Called in a handler that turns a client's failure into an error value: rethrows the
// failure when the client did not answer, which no error value stands for. Every further
// call would only fail the same way, so the operation ends and reports it.
inline void PassOnNoAnswer(const std::exception& error) {
  if (IsNoAnswer(error)) throw;
}

// The answer of `call`, or `fallback` when any client call in it fails (one the client
// did not answer is passed on).
template <typename Result, typename Call>
Result OrOnFailure(Result fallback, Call call) {
  try {
    return call();
  } catch (const std::exception& error) {
    PassOnNoAnswer(error);
    return fallback;
  }
}

}  // namespace qn::eloclient
