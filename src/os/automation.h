#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "common/error.h"
#include "common/text.h"

namespace qn::os {

// A failed automation call: the object could not be created, the member is unknown,
// the call failed or its answer could not be converted. The message is the object's
// own description of the failure, or the system's text for the failure code.
class AutomationError : public Error {
 public:
  using Error::Error;
};

// The call went through, but its answer does not convert to what the caller wants: the
// object did what it was asked, whatever it answered.
class AutomationAnswerError : public AutomationError {
 public:
  using AutomationError::AutomationError;
};

// A call the object did not answer within the time limit (a modal dialog, a frozen
// process). The caller stopped waiting, and the object is taken to hang: it is asked
// nothing more, every further call fails the same way at once. Callers pass this failure
// on rather than turning it into an error value, as any further call would only fail too.
class AutomationTimeout : public AutomationError {
 public:
  using AutomationError::AutomationError;
};

// How long one call of an out-of-process object may take by default.
inline constexpr std::chrono::milliseconds kDefaultCallLimit = std::chrono::seconds(30);

// How a member is invoked (IDispatch::Invoke's wFlags).
enum class InvokeKind {
  Method,  // DISPATCH_METHOD: called with arguments, or its answer is not used
  Get,     // DISPATCH_METHOD | DISPATCH_PROPERTYGET: no arguments, answer used
  Put,     // DISPATCH_PROPERTYPUT with the named argument DISPID_PROPERTYPUT
};

// An argument: integers travel as 32-bit integer VARIANTs, texts as BSTR.
using AutoArg = std::variant<std::int32_t, String>;

// What the caller wants the answer converted to, by the platform's own coercion
// (VariantChangeType on Windows): VT_EMPTY gives 0, empty text or false; VT_NULL and
// anything else that does not convert make the call fail.
enum class AnswerAs { Nothing, Int32, Text, Bool };

struct Answer {
  std::int32_t number = 0;  // AnswerAs::Int32
  String text;              // AnswerAs::Text
  bool flag = false;        // AnswerAs::Bool (non-zero is true)
};

// A late-bound automation object. Every call looks the member up by its name again;
// nothing is cached between calls.
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  // Calls `member` with `args` in call order. Throws AutomationError.
  virtual Answer Invoke(const String& member, InvokeKind kind, const std::vector<AutoArg>& args,
                        AnswerAs as) = 0;
};

// Creates automation objects by programmatic identifier (in-process or local server).
class Automation {
 public:
  virtual ~Automation() = default;
  // Throws AutomationError when the identifier is not registered or the object
  // cannot be created.
  virtual std::unique_ptr<AutomationObject> Create(const String& progId) = 0;
};

// The calls by their use, each with the invocation kind that use requires: a member
// whose answer is used and that takes no arguments is read with Get, every other
// call is a Method; assignments are Put.
void CallMethod(AutomationObject& object, const String& member,
                const std::vector<AutoArg>& args = {});
std::int32_t CallInt(AutomationObject& object, const String& member,
                     const std::vector<AutoArg>& args = {});
String CallText(AutomationObject& object, const String& member,
                const std::vector<AutoArg>& args = {});
bool CallBool(AutomationObject& object, const String& member,
              const std::vector<AutoArg>& args = {});
void PutProperty(AutomationObject& object, const String& member, const AutoArg& value);

}  // namespace qn::os
