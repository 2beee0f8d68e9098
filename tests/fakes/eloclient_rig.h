#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/text.h"
#include "elo/eloclient.h"
#include "fakes/fake_automation.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_ix.h"
#include "fakes/fake_registry.h"

namespace qn::fakes {

using CallLogLines = std::vector<std::string>;

inline constexpr char16_t kProfessionalOptions[] = u"Software\\ELO Digital\\Elo32.1\\Options";
// What a call on a TEloClient that is attached to no client fails with.
inline constexpr char16_t kNotAttached[] = u"Es besteht keine Verbindung zum ELO-Client.";

// The text of the AutomationError `call` ends in; "(no failure)" when it returns.
template <typename Call>
String AutomationFailure(const Call& call) {
  try {
    call();
  } catch (const os::AutomationError& error) {
    return error.Message();
  }
  return u"(no failure)";
}

inline std::string Describe(const os::AutoArg& arg) {
  if (const auto* number = std::get_if<std::int32_t>(&arg)) return std::to_string(*number);
  return '"' + Utf16ToUtf8Lenient(std::get<String>(arg)) + '"';
}

// A call as it reads in a log: "Member(1, \"a\")" for a method, "Member" for a read,
// "Member = \"a\"" for an assignment.
inline std::string Describe(const AutoCall& call) {
  std::string text = Utf16ToUtf8Lenient(call.member);
  std::string args;
  for (const os::AutoArg& arg : call.args) args += (args.empty() ? "" : ", ") + Describe(arg);
  switch (call.kind) {
    case os::InvokeKind::Method:
      return text + '(' + args + ')';
    case os::InvokeKind::Get:
      return args.empty() ? text : text + '[' + args + ']';
    case os::InvokeKind::Put:
      return text + " = " + args;
  }
  return text;
}

inline void LogIn(FakeRegistry& registry, const String& options) {
  registry.Put(os::RegistryRoot::CurrentUser, options, u"ActiveUser", String(u"anna"));
}

// A TEloClient with its platform; attached to the professional client on request.
struct EloClientRig {
  FakeRegistry registry;
  FakeAutomation automation;
  FakeAnsiCodePage ansi;
  FakeCollation collation;
  FakeShell shell;
  TEloClient elo{EloClientPlatform{automation, registry, ansi, collation, shell}};
  std::shared_ptr<FakeAutomationObject> client;

  // Starts with a user logged in to the professional client; the log starts empty.
  void Attach() {
    LogIn(registry, kProfessionalOptions);
    client = automation.Register(u"Elo.professional");
    client->Answer(u"GetEntryId", 5);
    ASSERT_EQ(elo.Start(), 0);
    client->calls.clear();
  }

  // Attached, with `member` answering `answer`; without an answer it stays detached.
  void AttachAnswering(const String& member, const std::optional<FakeAnswer>& answer) {
    if (!answer) return;
    Attach();
    client->Answer(member, *answer);
  }

  CallLogLines CallLog() const {
    CallLogLines log;
    if (client) {
      for (const auto& call : client->calls) log.push_back(Describe(call));
    }
    return log;
  }
};

}  // namespace qn::fakes
