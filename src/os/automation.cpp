#include "os/automation.h"

namespace qn::os {
namespace {

Answer Ask(AutomationObject& object, const String& member, const std::vector<AutoArg>& args,
           AnswerAs as) {
  const InvokeKind kind = args.empty() ? InvokeKind::Get : InvokeKind::Method;
  return object.Invoke(member, kind, args, as);
}

}  // namespace

void CallMethod(AutomationObject& object, const String& member, const std::vector<AutoArg>& args) {
  object.Invoke(member, InvokeKind::Method, args, AnswerAs::Nothing);
}

std::int32_t CallInt(AutomationObject& object, const String& member,
                     const std::vector<AutoArg>& args) {
  return Ask(object, member, args, AnswerAs::Int32).number;
}

String CallText(AutomationObject& object, const String& member, const std::vector<AutoArg>& args) {
  return Ask(object, member, args, AnswerAs::Text).text;
}

bool CallBool(AutomationObject& object, const String& member, const std::vector<AutoArg>& args) {
  return Ask(object, member, args, AnswerAs::Bool).flag;
}

void PutProperty(AutomationObject& object, const String& member, const AutoArg& value) {
  object.Invoke(member, InvokeKind::Put, {value}, AnswerAs::Nothing);
}

}  // namespace qn::os
