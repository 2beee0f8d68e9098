#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "os/automation.h"

namespace qn::fakes {

// What a scripted member answers.
struct Empty {};  // VT_EMPTY
struct Null {};   // VT_NULL: converts to nothing
struct Raise {    // the member fails (DISP_E_EXCEPTION) with this description
  String text;
};
struct NoAnswer {};  // the client does not answer within the limit (AutomationTimeout)
using FakeAnswer = std::variant<Empty, Null, std::int32_t, String, Raise, NoAnswer>;

struct AutoCall {
  String member;
  os::InvokeKind kind;
  std::vector<os::AutoArg> args;
};

// The texts of the platform's failures, as the fakes raise them.
inline constexpr char16_t kUnknownName[] = u"Unbekannter Name.";
inline constexpr char16_t kTypeMismatch[] = u"Typenkonflikt.";
inline constexpr char16_t kInvalidClass[] = u"Ungültige Klassenzeichenfolge.";
inline constexpr char16_t kNoAnswerText[] = u"Das Automatisierungsobjekt antwortet nicht.";

// A scripted automation object: answers per member, optionally per exact argument
// list or computed from the arguments, and a log of every call with its kind. A
// member without an answer is unknown, as to IDispatch::GetIDsOfNames.
class FakeAutomationObject : public os::AutomationObject {
 public:
  using Script = std::function<FakeAnswer(const std::vector<os::AutoArg>&)>;

  // The answer for `member` whatever the arguments.
  void Answer(const String& member, FakeAnswer answer) {
    scripts_[member] = [answer](const std::vector<os::AutoArg>&) { return answer; };
  }
  // The answer for `member` with exactly these arguments; wins over Answer.
  void AnswerFor(const String& member, std::vector<os::AutoArg> args, FakeAnswer answer) {
    exact_[{member, std::move(args)}] = std::move(answer);
  }
  void Compute(const String& member, Script script) { scripts_[member] = std::move(script); }
  // Makes the member unknown again.
  void Forget(const String& member) { scripts_.erase(member); }

  os::Answer Invoke(const String& member, os::InvokeKind kind, const std::vector<os::AutoArg>& args,
                    os::AnswerAs as) override {
    calls.push_back({member, kind, args});
    FakeAnswer answer;
    if (const auto exact = exact_.find({member, args}); exact != exact_.end()) {
      answer = exact->second;
    } else if (const auto script = scripts_.find(member); script != scripts_.end()) {
      answer = script->second(args);
    } else {
      throw os::AutomationError(kUnknownName);
    }
    if (const auto* raise = std::get_if<Raise>(&answer)) throw os::AutomationError(raise->text);
    if (std::holds_alternative<NoAnswer>(answer)) throw os::AutomationTimeout(kNoAnswerText);
    return Convert(answer, as);
  }

  // Calls of one member, in order.
  std::vector<AutoCall> CallsOf(const String& member) const {
    std::vector<AutoCall> found;
    for (const auto& call : calls) {
      if (call.member == member) found.push_back(call);
    }
    return found;
  }
  // The members called, in order.
  std::vector<String> Members() const {
    std::vector<String> names;
    for (const auto& call : calls) names.push_back(call.member);
    return names;
  }

  std::vector<AutoCall> calls;

 private:
  // The coercion of VariantChangeType for the answer kinds the scripts use.
  static os::Answer Convert(const FakeAnswer& answer, os::AnswerAs as) {
    os::Answer out;
    if (as == os::AnswerAs::Nothing) return out;
    if (std::holds_alternative<Null>(answer)) throw os::AutomationAnswerError(kTypeMismatch);
    std::int32_t number = 0;
    if (const auto* value = std::get_if<std::int32_t>(&answer)) number = *value;
    if (const auto* text = std::get_if<String>(&answer)) {
      if (as == os::AnswerAs::Text) {
        out.text = *text;
        return out;
      }
      number = ParseNumber(*text);
    }
    out.number = number;
    out.flag = number != 0;
    if (as == os::AnswerAs::Text && std::holds_alternative<std::int32_t>(answer)) {
      const std::string digits = std::to_string(number);
      out.text.assign(digits.begin(), digits.end());
    }
    return out;
  }

  static std::int32_t ParseNumber(const String& text) {
    std::string ascii;
    for (const char16_t c : text) {
      if (c > 0x7F) throw os::AutomationAnswerError(kTypeMismatch);
      ascii += static_cast<char>(c);
    }
    try {
      std::size_t used = 0;
      const long long value = std::stoll(ascii, &used);
      if (used != ascii.size() || value < INT32_MIN || value > INT32_MAX) throw 0;
      return static_cast<std::int32_t>(value);
    } catch (...) {
      throw os::AutomationAnswerError(kTypeMismatch);
    }
  }

  std::map<String, Script> scripts_;
  std::map<std::pair<String, std::vector<os::AutoArg>>, FakeAnswer> exact_;
};

// Hands out the scripted objects registered under a programmatic identifier; an
// identifier without an object is not registered. The test keeps the object and can
// read its call log after the code under test released it.
class FakeAutomation : public os::Automation {
 public:
  std::shared_ptr<FakeAutomationObject> Register(const String& progId) {
    auto object = std::make_shared<FakeAutomationObject>();
    objects[progId] = object;
    return object;
  }

  std::unique_ptr<os::AutomationObject> Create(const String& progId) override {
    created.push_back(progId);
    const auto found = objects.find(progId);
    if (found == objects.end()) throw os::AutomationError(kInvalidClass);
    return std::make_unique<Handle>(found->second, released);
  }

  std::map<String, std::shared_ptr<FakeAutomationObject>> objects;
  std::vector<String> created;  // every Create, also refused ones
  int released = 0;             // objects handed out and released again

 private:
  class Handle : public os::AutomationObject {
   public:
    Handle(std::shared_ptr<FakeAutomationObject> object, int& released)
        : object_(std::move(object)), released_(released) {}
    ~Handle() override { ++released_; }
    os::Answer Invoke(const String& member, os::InvokeKind kind,
                      const std::vector<os::AutoArg>& args, os::AnswerAs as) override {
      return object_->Invoke(member, kind, args, as);
    }

   private:
    std::shared_ptr<FakeAutomationObject> object_;
    int& released_;
  };
};

}  // namespace qn::fakes
