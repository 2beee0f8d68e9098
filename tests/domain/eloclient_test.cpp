/*
 * Exercises the wrapper around the ELO desktop client against scripted fakes, so no real client or
 * registry is touched. A test scripts answers by member name, makes one wrapper call, then
 * compares both the result and the log of client calls, which pins down the order of calls and the
 * point where the wrapper stops. Most tests end with a rig that was never attached, to show the
 * value or exception the wrapper gives without a client. Scripts have to be in place before the
 * call under test, and a later script for the same member takes the place of an earlier one.
 */
#include "elo/eloclient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fakes/eloclient_rig.h"
#include "fakes/fake_automation.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_registry.h"

namespace qn {
namespace {

using fakes::AutomationFailure;
using fakes::Describe;
using fakes::Empty;
using fakes::FakeAnswer;
using fakes::FakeAutomation;
using fakes::FakeAutomationObject;
using fakes::kNotAttached;
using fakes::LogIn;
using fakes::Null;
using fakes::Raise;
using os::AutoArg;
using os::InvokeKind;
using os::RegistryRoot;
using Log = fakes::CallLogLines;
using Rig = fakes::EloClientRig;

constexpr auto& kProfessional = fakes::kProfessionalOptions;
constexpr char16_t kOffice[] = u"Software\\ELO Digital\\Elo32.2\\Options";
constexpr char16_t kPilcrow = u'\u00B6';
// Hits of an invisible search are asked for as this base plus the hit's index, so hit 0 shows up
// in the logs as GetEntryId(268435456) and hit 1 as GetEntryId(268435457).
constexpr std::int32_t kFirstHit = 0x10000000;

// A scripted answer per line, starting at line 0, and `beyond` for every later line.
FakeAutomationObject::Script PerLine(std::vector<FakeAnswer> lines, FakeAnswer beyond = -2) {
  // The answers are captured by value because the script runs long after this function has
  // returned. The line number has to be the first argument and a 32-bit integer; otherwise `at` or
  // `std::get` throws.
  return [lines, beyond](const std::vector<AutoArg>& args) {
    // A negative line number turns into a huge unsigned one here, so it gets `beyond` instead of
    // reading before the vector.
    const auto line = static_cast<std::size_t>(std::get<std::int32_t>(args.at(0)));
    return line < lines.size() ? lines[line] : beyond;
  };
}

// The line number plus `base`, as an ID per line.
FakeAutomationObject::Script IdPerLine(std::int32_t base) {
  return [base](const std::vector<AutoArg>& args) -> FakeAnswer {
    return base + std::get<std::int32_t>(args.at(0));
  };
}

// The result is 1 for the professional client, 2 for the office client and 0 for neither. Only a
// non-empty plain string under the current user counts as a login, and an unusable professional
// value does not end the lookup: the office key is still tried.
TEST(EloClientActiveClient, ReadsTheActiveUserOfEitherClient) {
  using Put = std::function<void(fakes::FakeRegistry&)>;
  // Each arrangement is a deferred write, so the table can be built before any registry exists and
  // every case starts from a fresh one.
  const auto value = [](RegistryRoot root, const char16_t* path, fakes::RegistryData data) {
    return Put(
        [=](fakes::FakeRegistry& registry) { registry.Put(root, path, u"ActiveUser", data); });
  };
  const auto user = [&](const char16_t* path) {
    return value(RegistryRoot::CurrentUser, path, String(u"anna"));
  };
  struct Case {
    const char* what;
    std::vector<Put> arrange;
    std::uint8_t client;
  };
  // The unusable professional values appear twice, once alone and once with a valid office login,
  // to tell "treated as absent" from "ends the lookup with 0".
  const Case cases[] = {
      {"nobody logged in", {}, 0},
      {"professional", {user(kProfessional)}, 1},
      {"office only", {user(kOffice)}, 2},
      {"both: professional wins", {user(kOffice), user(kProfessional)}, 1},
      {"empty name counts as absent",
       {value(RegistryRoot::CurrentUser, kProfessional, String())},
       0},
      {"empty name, then office",
       {value(RegistryRoot::CurrentUser, kProfessional, String()), user(kOffice)},
       2},
      {"number counts as absent", {value(RegistryRoot::CurrentUser, kProfessional, 7u)}, 0},
      {"number, then office",
       {value(RegistryRoot::CurrentUser, kProfessional, 7u), user(kOffice)},
       2},
      {"binary in office", {value(RegistryRoot::CurrentUser, kOffice, fakes::BinaryData{{1}})}, 0},
      {"expandable string counts as absent",
       {value(RegistryRoot::CurrentUser, kProfessional, fakes::ExpandString{u"anna"})},
       0},
      {"expandable string, then office",
       {value(RegistryRoot::CurrentUser, kProfessional, fakes::ExpandString{u"anna"}),
        user(kOffice)},
       2},
      {"another value name",
       {[](fakes::FakeRegistry& registry) {
         registry.Put(RegistryRoot::CurrentUser, kProfessional, u"ActiveUserID", String(u"5"));
       }},
       0},
      {"only the current user's keys count",
       {value(RegistryRoot::LocalMachine, kProfessional, String(u"anna"))},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::FakeRegistry registry;
    for (const auto& put : c.arrange) put(registry);
    EXPECT_EQ(GetActiveEloClient(registry), c.client);
  }

  // Both clients have a user here, so the 0 can only come from the refused root: a registry that
  // cannot be read counts as nobody logged in and does not throw.
  fakes::FakeRegistry refused;
  LogIn(refused, kProfessional);
  LogIn(refused, kOffice);
  refused.RefuseRoot(RegistryRoot::CurrentUser);
  EXPECT_EQ(GetActiveEloClient(refused), 0);
}

// Start answers 0 when attached, 1 when nobody is logged in, 2 when the object cannot be created
// or a probe fails, and 3 when both probes answer -1. The registry alone picks the client: if the
// chosen one is not registered, the other is not tried even though it is available.
TEST(EloClientStart, AttachesToTheClientTheRegistryNames) {
  constexpr char16_t kPro[] = u"Elo.professional";
  constexpr char16_t kOff[] = u"Elo.office";
  // The view is probed only when the entry probe answered -1, so the expected log is always the
  // first `probes` elements of this list, in this order.
  const Log probeCalls = {"GetEntryId(-1)", "SelectView(0)"};
  struct Case {
    const char* what;
    std::vector<const char16_t*> loggedIn;  // option keys with an active user
    std::vector<const char16_t*> registered;
    FakeAnswer entry;  // GetEntryId(-1)
    FakeAnswer view;   // SelectView(0)
    std::uint8_t result;
    const char16_t* created;  // the one ProgID asked for, or none
    std::size_t probes;       // how many of the probe calls were made
    bool isProf;
    // Counts an object that was created but then rejected by the probes. It stays 0 when creation
    // itself failed, as there was nothing to release.
    int released;  // objects released by Start itself
  };
  const Raise failure{u"Der RPC-Server ist nicht verfügbar."};
  // The client may answer with text, so "-1" has to count as -1. A comparison that also looked at
  // the type would take it for a valid entry and give 0 instead of 3.
  const String asText = u"-1";
  const Case cases[] = {
      {"nobody logged in", {}, {kPro, kOff}, 5, 1, 1, nullptr, 0, true, 0},
      {"selected entry", {kProfessional}, {kPro, kOff}, 5, 1, 0, kPro, 1, true, 0},
      {"both logged in", {kProfessional, kOffice}, {kPro, kOff}, 5, 1, 0, kPro, 1, true, 0},
      {"office, only a view", {kOffice}, {kPro, kOff}, -1, 1, 0, kOff, 2, false, 0},
      {"neither entry nor view", {kProfessional}, {kPro, kOff}, -1, -1, 3, kPro, 2, true, 1},
      {"answers compared as numbers", {kProfessional}, {kPro}, asText, asText, 3, kPro, 2, true, 1},
      {"professional not registered", {kProfessional}, {kOff}, 5, 1, 2, kPro, 0, true, 0},
      {"office not registered", {kOffice}, {kPro}, 5, 1, 2, kOff, 0, false, 0},
      {"probe fails", {kProfessional}, {kPro}, failure, 1, 2, kPro, 1, true, 1},
      {"probe answers null", {kProfessional}, {kPro}, Null{}, 1, 2, kPro, 1, true, 1},
      {"view probe fails", {kProfessional}, {kPro}, -1, failure, 2, kPro, 2, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    for (const char16_t* options : c.loggedIn) LogIn(rig.registry, options);
    std::vector<std::shared_ptr<FakeAutomationObject>> objects;
    for (const char16_t* progId : c.registered) {
      auto object = rig.automation.Register(progId);
      object->AnswerFor(u"GetEntryId", {-1}, c.entry);
      object->AnswerFor(u"SelectView", {0}, c.view);
      // Scripted with a value other than the error value -1, so that the last check of the loop
      // can tell an attached wrapper from a detached one.
      object->Answer(u"GetObjFromGuid", 42);
      objects.push_back(object);
    }

    EXPECT_EQ(rig.elo.Start(), c.result);
    // A ProgID is recorded when it is asked for, even if it is not registered, which is why the
    // two "not registered" cases still expect one here.
    EXPECT_EQ(rig.automation.created,
              c.created ? std::vector<String>{c.created} : std::vector<String>{});
    // The calls of all registered objects go into one log, so a probe sent to the wrong client
    // would show up as well.
    Log log;
    for (const auto& object : objects) {
      for (const auto& call : object->calls) log.push_back(Describe(call));
      object->calls.clear();
    }
    EXPECT_EQ(log,
              Log(probeCalls.begin(), probeCalls.begin() + static_cast<std::ptrdiff_t>(c.probes)));
    EXPECT_EQ(rig.elo.isProf, c.isProf);
    // The public pointer is set exactly when Start succeeded; after a rejected probe it must be
    // null, because the object has been released by then.
    EXPECT_EQ(rig.elo.ELO != nullptr, c.result == 0);
    EXPECT_EQ(rig.automation.released, c.released);
    // Only an attached object reaches the client; a detached one answers its error value.
    EXPECT_EQ(rig.elo.GetObjFromGuid(u"{G}"), c.result == 0 ? 42 : -1);
  }
}

// The parts are built by hand rather than through the rig because the wrapper has to be destroyed
// while the automation fake is still there to report its count.
TEST(EloClientStart, TheAttachedObjectIsReleasedWithTheWrapper) {
  fakes::FakeRegistry registry;
  FakeAutomation automation;
  fakes::FakeAnsiCodePage ansi;
  LogIn(registry, kProfessional);
  automation.Register(u"Elo.professional")->AnswerFor(u"GetEntryId", {-1}, 5);
  {
    // The fakes in this block are declared before the wrapper, so they are destroyed after it and
    // outlive its destructor.
    fakes::FakeCollation collation;
    fakes::FakeShell shell;
    TEloClient elo(EloClientPlatform{automation, registry, ansi, collation, shell});
    ASSERT_EQ(elo.Start(), 0);
    EXPECT_EQ(automation.released, 0);
  }
  EXPECT_EQ(automation.released, 1);
}

// A late-bound call has to say whether it reads a property or invokes a method. Six wrapper calls
// give seven client calls, since LoadActiveUser first reads the ID and then invokes ReadUser with
// it.
TEST(EloClient, EachCallHasTheInvocationKindOfItsUse) {
  Rig rig;
  // The exact counts and logs in these tests rely on Attach leaving no probe calls behind in the
  // log.
  rig.Attach();
  rig.client->Answer(u"LookupDelimiter", String(u"/"));
  rig.client->Answer(u"ObjTypeEx", 254);
  rig.client->Answer(u"ObjShort", String(u"Rechnung"));
  rig.client->Answer(u"GetObjFromGuid", 3);
  rig.client->Answer(u"BringToFront", Empty{});
  rig.client->Answer(u"ActiveUserID", String(u"5"));
  rig.client->Answer(u"ReadUser", 2);

  rig.elo.getDelim();
  rig.elo.ObjTypeEx();
  rig.elo.ObjShort();
  rig.elo.GetObjFromGuid(u"{G}");
  rig.elo.BringToFront();
  rig.elo.LoadActiveUser();

  const std::vector<InvokeKind> kinds = {InvokeKind::Get,    InvokeKind::Get,    InvokeKind::Get,
                                         InvokeKind::Method, InvokeKind::Method, InvokeKind::Get,
                                         InvokeKind::Method};
  // This has to be an ASSERT: with fewer calls than kinds the loop below would index past the end.
  ASSERT_EQ(rig.client->calls.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(rig.client->calls[i].kind, kinds[i]);
  // The user's ID goes on as an integer, whatever type the client answered with.
  EXPECT_EQ(rig.CallLog(),
            (Log{"LookupDelimiter", "ObjTypeEx", "ObjShort", "GetObjFromGuid(\"{G}\")",
                 "BringToFront()", "ActiveUserID", "ReadUser(5)"}));
}

// Covers the wrapper methods that make one client call each. A scripted answer comes back as the
// result, while a raised failure, a null answer and a missing client all give the same error
// value, which differs from method to method.
TEST(EloClient, SingleCallsAnswerOrGiveTheirErrorValue) {
  using Value = std::variant<std::int32_t, String>;
  using Call = std::function<Value(TEloClient&)>;
  // `call` makes the one client call `logged`, which `member` answers with `answer`.
  const auto check = [](const char* operation, const String& member, const FakeAnswer& answer,
                        const Value& result, const Value& onFailure, const std::string& logged,
                        const Call& call) {
    SCOPED_TRACE(operation);
    {
      Rig rig;
      rig.Attach();
      rig.client->Answer(member, answer);
      EXPECT_EQ(call(rig.elo), result);
      EXPECT_EQ(rig.CallLog(), Log{logged});
    }
    // Null is tried next to the raised error because the call itself succeeds then, and the answer
    // only proves unusable when it is converted to a number or a string.
    for (const FakeAnswer& failure :
         {FakeAnswer(Raise{u"Fehler im Client."}), FakeAnswer(Null{})}) {
      Rig rig;
      rig.Attach();
      rig.client->Answer(member, failure);
      EXPECT_EQ(call(rig.elo), onFailure);
    }
    // Besides the error value this checks that a call without a client does not try to create one
    // on its own.
    Rig detached;
    EXPECT_EQ(call(detached.elo), onFailure);
    EXPECT_TRUE(detached.automation.created.empty());
  };
  const String guid = u"(0A1B2C3D-0000-4000-8000-00000000002A)";
  const std::string byGuid = "GetObjFromGuid(\"" + Utf16ToUtf8Lenient(guid) + "\")";

  check("GetObjFromGuid", u"GetObjFromGuid", 42, 42, -1, byGuid,
        [&](TEloClient& e) -> Value { return e.GetObjFromGuid(guid); });
  // Goes to the same client member as GetObjFromGuid. The answer 0 shows that zero is handed on as
  // a result and not mistaken for a failure.
  check("ObjFromGuid", u"GetObjFromGuid", 0, 0, -1, byGuid,
        [&](TEloClient& e) -> Value { return e.ObjFromGuid(guid); });
  check("GetGuidFromObj", u"GetGuidFromObj", guid, guid, String(), "GetGuidFromObj(42)",
        [](TEloClient& e) -> Value { return e.GetGuidFromObj(42); });
  check("GuidFromObj", u"GetGuidFromObj", guid, guid, String(), "GetGuidFromObj(42)",
        [](TEloClient& e) -> Value { return e.GuidFromObj(42); });
  check("GotoId", u"GotoId", 1, 1, -1, "GotoId(42)",
        [](TEloClient& e) -> Value { return e.GotoId(42); });
  check("PrepareObjectEx", u"PrepareObjectEx", 2, 2, -1, "PrepareObjectEx(42, 254, 3)",
        [](TEloClient& e) -> Value { return e.PrepareObjectEx(42, 254, 3); });
  check("GetEntryId", u"GetEntryId", 9, 9, -1, "GetEntryId(3)",
        [](TEloClient& e) -> Value { return e.GetEntryId(3); });
  // The same client call as GetEntryId(-1), but a failure gives 0 here where GetEntryId gives -1.
  // Callers that swap one for the other have to change their check too.
  check("GetSelObjID", u"GetEntryId", 9, 9, 0, "GetEntryId(-1)",
        [](TEloClient& e) -> Value { return e.GetSelObjID(); });
  // The error value is -2 here but -1 for SearchListLineSelected below. In the archive list -2 is
  // also what ends a scan, whereas -1 does not.
  check("ArcListLineSelected", u"ArcListLineSelected", 1, 1, -2, "ArcListLineSelected(2)",
        [](TEloClient& e) -> Value { return e.ArcListLineSelected(2); });
  check("ArcListLineId", u"ArcListLineId", 11, 11, -1, "ArcListLineId(2)",
        [](TEloClient& e) -> Value { return e.ArcListLineId(2); });
  // The answer -2 has to come back unchanged, since it differs from this method's error value -1.
  check("SearchListLineSelected", u"SearchListLineSelected", -2, -2, -1,
        "SearchListLineSelected(2)",
        [](TEloClient& e) -> Value { return e.SearchListLineSelected(2); });
  check("SearchListLineId", u"SearchListLineId", 11, 11, -1, "SearchListLineId(2)",
        [](TEloClient& e) -> Value { return e.SearchListLineId(2); });
  check("DoInvisibleSearch", u"DoInvisibleSearch", 4, 4, -1, "DoInvisibleSearch",
        [](TEloClient& e) -> Value { return e.DoInvisibleSearch(); });
  check("ObjShort", u"ObjShort", String(u"Rechnung 2023"), String(u"Rechnung 2023"), String(),
        "ObjShort", [](TEloClient& e) -> Value { return e.ObjShort(); });
  check("ObjTypeEx", u"ObjTypeEx", 254, 254, 0, "ObjTypeEx",
        [](TEloClient& e) -> Value { return e.ObjTypeEx(); });
  // The answer 5 becomes 4, because the depth is one less than the client says. The error value 0
  // is also the result for an answer of 1, so a caller cannot tell the two apart.
  check("GetDepth", u"ArchiveDepth", 5, 4, 0, "ArchiveDepth",
        [](TEloClient& e) -> Value { return e.GetDepth(); });
}

// Only the low eight bits survive the subtraction, read as a signed number. The answer 200 gives
// 199, and 199 - 256 = -57.
TEST(EloClient, ArchiveDepthIsTheAnswerMinusOneInEightBits) {
  struct Case {
    std::int32_t answer;
    std::int8_t depth;
  };
  // INT32_MIN has a low byte of 0, so the result is -1, although subtracting one in 32 signed bits
  // would overflow. INT32_MAX has a low byte of 255 and gives 254, which reads as -2.
  const Case cases[] = {{0, -1},         {1, 0},          {128, 127},   {129, -128},
                        {200, -57},      {256, -1},       {257, 0},     {-1, -2},
                        {INT32_MIN, -1}, {INT32_MAX, -2}, {-127, -128}, {-128, 127}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Rig rig;
    rig.Attach();
    rig.client->Answer(u"ArchiveDepth", c.answer);
    EXPECT_EQ(rig.elo.GetDepth(), c.depth);
  }
}

TEST(EloClient, DelimiterArchiveNameAndRunning) {
  struct Case {
    const char* what;
    std::optional<FakeAnswer> delimiter;  // nullopt: detached
    char16_t expected;
  };
  // Only the first character of the answer is used, after conversion to text, so the number 7
  // gives '7'. Everything that leaves no character falls back to the pilcrow, whether the client
  // failed or answered with nothing.
  const Case delimiters[] = {
      {"first character", String(u"/x"), u'/'},
      {"number as text", 7, u'7'},
      {"empty text", String(), kPilcrow},
      {"no value", Empty{}, kPilcrow},
      {"null", Null{}, kPilcrow},
      {"failure", Raise{u"Fehler"}, kPilcrow},
      {"detached", std::nullopt, kPilcrow},
  };
  for (const auto& c : delimiters) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.AttachAnswering(u"LookupDelimiter", c.delimiter);
    EXPECT_EQ(rig.elo.getDelim(), c.expected);
  }

  struct NameCase {
    const char* what;
    std::optional<FakeAnswer> name;  // nullopt: detached
    String expected;
  };
  // The name goes through the ANSI code page: the euro sign survives, while the omega has no place
  // there and becomes a question mark. Failure and a missing client give an empty name, the same
  // as no open archive.
  const NameCase names[] = {
      {"plain", String(u"Archiv"), u"Archiv"},
      {"cut after 255", String(300, u'a'), String(255, u'a')},
      {"in the code page", String(u"Bär €"), u"Bär €"},
      {"outside the code page", String(u"Ω"), u"?"},
      {"empty", String(), String()},
      {"failure", Raise{u"Fehler"}, String()},
      {"detached", std::nullopt, String()},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.AttachAnswering(u"GetArcName", c.name);
    EXPECT_EQ(rig.elo.getArchName(), c.expected);
    // Running means attached and an archive open, asked again on every read.
    const bool running = rig.elo.tryRunning();
    EXPECT_EQ(running, !c.expected.empty());
    // Two entries, one from getArchName and one from tryRunning, show that the name is not kept
    // between calls. A detached wrapper asks nothing.
    EXPECT_EQ(rig.CallLog(), (c.name ? Log{"GetArcName", "GetArcName"} : Log{}));
  }
}

// LoadActiveUser and BringToFront return nothing and swallow errors, so the log is the only
// evidence. Without an ID, ReadUser must not be called at all.
TEST(EloClient, UserAndWindowFailuresAreIgnored) {
  struct Case {
    const char* what;
    FakeAnswer user;
    FakeAnswer read;
    Log log;
  };
  const Case cases[] = {
      {"read", 5, 2, {"ActiveUserID", "ReadUser(5)"}},
      {"ID as text", String(u"17"), 2, {"ActiveUserID", "ReadUser(17)"}},
      {"no ID", Raise{u"Fehler"}, 2, {"ActiveUserID"}},
      {"not read", 5, Raise{u"Fehler"}, {"ActiveUserID", "ReadUser(5)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    rig.client->Answer(u"ActiveUserID", c.user);
    rig.client->Answer(u"ReadUser", c.read);
    EXPECT_NO_THROW(rig.elo.LoadActiveUser());
    EXPECT_EQ(rig.CallLog(), c.log);
  }

  Rig refusing;
  refusing.Attach();
  refusing.client->Answer(u"BringToFront", Raise{u"Fehler"});
  EXPECT_NO_THROW(refusing.elo.BringToFront());
  // The call has to appear in the log, which proves that the failure was raised and swallowed
  // rather than the call being skipped.
  EXPECT_EQ(refusing.CallLog(), Log{"BringToFront()"});

  Rig detached;
  EXPECT_NO_THROW(detached.elo.LoadActiveUser());
  EXPECT_NO_THROW(detached.elo.BringToFront());
}

// A view outside 0 to 8 gives -2 without reaching the client. Inside the range the client's answer
// is passed on, and a failure or a missing client gives 0, which is also the number of a view.
TEST(EloClientNavigation, SelectViewOnlyAsksForViewsZeroToEight) {
  struct Case {
    std::int32_t view;
    FakeAnswer answer;
    std::int32_t result;
    Log log;
  };
  // The out-of-range cases script the answer 1, so a call that slipped through would change the
  // result as well as the log.
  const Case cases[] = {
      {-1, 1, -2, {}},
      {9, 1, -2, {}},
      {INT32_MIN, 1, -2, {}},
      {0, 1, 1, {"SelectView(0)"}},
      {8, 8, 8, {"SelectView(8)"}},
      {4, -1, -1, {"SelectView(4)"}},
      {4, Raise{u"Fehler"}, 0, {"SelectView(4)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    Rig rig;
    rig.Attach();
    rig.client->Answer(u"SelectView", c.answer);
    EXPECT_EQ(rig.elo.SelectView(c.view), c.result);
    EXPECT_EQ(rig.CallLog(), c.log);
  }
  Rig detached;
  EXPECT_EQ(detached.elo.SelectView(4), 0);
}

// SelectView(0) tells which view is active, and that decides the path. View 1 scans the archive
// list and falls back to GetEntryId(-1); view 4 scans the search list without a fallback; view 5
// starts from GetEntryId(-1) and may go on to the object behind a workflow line. View 2 stands for
// a view with no path of its own and gives -1.
TEST(EloClientNavigation, FindSelectedObjIdAsksTheActiveView) {
  using Arrange = std::function<void(FakeAutomationObject&)>;
  struct Case {
    const char* what;
    std::int32_t view;
    Arrange arrange;
    std::int32_t result;
    Log log;
  };
  // The first answer is the selected entry. An `isLine` of 0 leads on to ReadWv and WvParent,
  // while 1 returns the entry itself. The parent is always 40, so it cannot be confused with the
  // entry 12.
  const auto workflow = [](FakeAnswer entry, FakeAnswer isLine, FakeAnswer read) {
    return Arrange([=](FakeAutomationObject& client) {
      client.AnswerFor(u"GetEntryId", {-1}, entry);
      client.Answer(u"IsWFLine", isLine);
      client.Answer(u"ReadWv", read);
      client.Answer(u"WvParent", 40);
    });
  };
  const Case cases[] = {
      {"archive view, lines 2 and 5 selected",
       1,
       [](FakeAutomationObject& client) {
         client.Compute(u"ArcListLineSelected", PerLine({0, 0, 1, 0, 0, 1}));
         client.Compute(u"ArcListLineId", IdPerLine(100));
       },
       102,
       {"SelectView(0)", "ArcListLineSelected(0)", "ArcListLineSelected(1)",
        "ArcListLineSelected(2)", "ArcListLineId(2)"}},
      {"archive view, no line selected",
       1,
       [](FakeAutomationObject& client) {
         client.Compute(u"ArcListLineSelected", PerLine({0, -1}));
         client.AnswerFor(u"GetEntryId", {-1}, 77);
       },
       77,
       {"SelectView(0)", "ArcListLineSelected(0)", "ArcListLineSelected(1)",
        "ArcListLineSelected(2)", "GetEntryId(-1)"}},
      {"archive view, the selected line has no ID",
       1,
       [](FakeAutomationObject& client) {
         // A selected line without an ID ends the scan too: the fallback is taken at once and
         // later lines are not tried.
         client.Compute(u"ArcListLineSelected", PerLine({1}));
         client.Answer(u"ArcListLineId", -1);
         client.AnswerFor(u"GetEntryId", {-1}, 77);
       },
       77,
       {"SelectView(0)", "ArcListLineSelected(0)", "ArcListLineId(0)", "GetEntryId(-1)"}},
      {"search list, line 1 selected",
       4,
       [](FakeAutomationObject& client) {
         client.Compute(u"SearchListLineSelected", PerLine({0, 1}));
         client.Compute(u"SearchListLineId", IdPerLine(200));
       },
       201,
       {"SelectView(0)", "SearchListLineSelected(0)", "SearchListLineSelected(1)",
        "SearchListLineId(1)"}},
      {"search list, no line selected",
       4,
       [](FakeAutomationObject& client) {
         // The entry 77 is scripted although no call for it is expected: if the search list took
         // the archive list's fallback, the result would be 77 instead of -1.
         client.Compute(u"SearchListLineSelected", PerLine({0}));
         client.AnswerFor(u"GetEntryId", {-1}, 77);
       },
       -1,
       {"SelectView(0)", "SearchListLineSelected(0)", "SearchListLineSelected(1)"}},
      {"view 5, no entry", 5, workflow(-3, 0, 1), -3, {"SelectView(0)", "GetEntryId(-1)"}},
      {"view 5, an entry that is no workflow line",
       5,
       workflow(12, 1, 1),
       12,
       {"SelectView(0)", "GetEntryId(-1)", "IsWFLine"}},
      {"view 5, a workflow line read to its object",
       5,
       workflow(12, 0, 1),
       40,
       {"SelectView(0)", "GetEntryId(-1)", "IsWFLine", "ReadWv(12)", "WvParent"}},
      {"view 5, a workflow line not read",
       5,
       workflow(12, 0, 0),
       -1,
       {"SelectView(0)", "GetEntryId(-1)", "IsWFLine", "ReadWv(12)"}},
      {"view 2", 2, [](FakeAutomationObject&) {}, -1, {"SelectView(0)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    rig.client->AnswerFor(u"SelectView", {0}, c.view);
    c.arrange(*rig.client);
    EXPECT_EQ(rig.elo.FindSelectedObjId(), c.result);
    EXPECT_EQ(rig.CallLog(), c.log);
  }
}

// A view that never reports its end must not keep the program scanning for ever.
TEST(EloClientNavigation, ListScansEndAfterAHundredThousandLines) {
  Rig rig;
  rig.Attach();
  rig.client->AnswerFor(u"SelectView", {0}, 1);
  // Every line answers "not selected" and none reports the end, so only the scan's own limit can
  // stop it. The result 77 shows that reaching the limit is handled like an empty selection.
  rig.client->Answer(u"ArcListLineSelected", 0);
  rig.client->AnswerFor(u"GetEntryId", {-1}, 77);
  EXPECT_EQ(rig.elo.FindSelectedObjId(), 77);
  EXPECT_EQ(rig.client->CallsOf(u"ArcListLineSelected").size(), 100000u);
}

// Unlike the single calls, this method lets errors out as exceptions, including the one for a
// missing client. Callers have to be ready to catch them.
TEST(EloClientNavigation, FindSelectedObjIdPassesFailuresOn) {
  Rig rig;
  rig.Attach();
  rig.client->AnswerFor(u"SelectView", {0}, 1);
  rig.client->Compute(u"ArcListLineSelected", PerLine({0, Raise{u"Die Zeile ist nicht lesbar."}}));
  EXPECT_EQ(AutomationFailure([&] { rig.elo.FindSelectedObjId(); }),
            u"Die Zeile ist nicht lesbar.");

  // The view that answers NULL fails in the conversion to a number.
  Rig nullView;
  nullView.Attach();
  nullView.client->AnswerFor(u"SelectView", {0}, Null{});
  EXPECT_EQ(AutomationFailure([&] { nullView.elo.FindSelectedObjId(); }), u"Typenkonflikt.");

  Rig detached;
  EXPECT_EQ(AutomationFailure([&] { detached.elo.FindSelectedObjId(); }), kNotAttached);
}

// This scan reads at most 5000 lines and ends at a negative answer or a failure, giving -1 in both
// cases. It differs from the archive list scan, which passes over -1 and lets failures out.
TEST(EloClientNavigation, SelectedPostBoxLine) {
  struct Case {
    const char* what;
    FakeAutomationObject::Script lines;
    std::int32_t result;
    std::size_t calls;
  };
  const Case cases[] = {
      {"none selected among 5000 and more", PerLine({}, 0), -1, 5000},
      {"line 0", PerLine({1}), 0, 1},
      {"line 3", PerLine({0, 0, 0, 1, 1}), 3, 4},
      {"a negative answer ends the scan", PerLine({0, 0, -1, 1}), -1, 3},
      {"a failure ends the scan", PerLine({0, 0, Raise{u"Fehler"}, 1}), -1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    rig.client->Compute(u"PostBoxLineSelected", c.lines);
    EXPECT_EQ(rig.elo.selectedPBLine(), c.result);
    const auto calls = rig.client->CallsOf(u"PostBoxLineSelected");
    ASSERT_EQ(calls.size(), c.calls);
    // The lines are asked in order from 0, so the last call has to carry the count minus one. The
    // ASSERT above keeps `back` off an empty list.
    EXPECT_EQ(Describe(calls.back()), "PostBoxLineSelected(" + std::to_string(c.calls - 1) + ")");
  }
  Rig detached;
  EXPECT_EQ(detached.elo.selectedPBLine(), -1);
}

// An object counts as a document when loading answers 2 and its type is 254 or higher. If loading
// answers 1, the type is not read, since it would belong to whatever object was current before.
TEST(EloClientNavigation, IsDocumentLoadsTheObjectAndReadsItsType) {
  struct Case {
    const char* what;
    FakeAnswer loaded;
    FakeAnswer type;
    bool result;
    Log log;
  };
  const Log both = {"PrepareObjectEx(42, 254, 0)", "ObjTypeEx"};
  const Case cases[] = {
      {"document", 2, 254, true, both},
      {"later document type", 2, 300, true, both},
      {"folder", 2, 253, false, both},
      {"not loaded", 1, 254, false, {"PrepareObjectEx(42, 254, 0)"}},
      {"type fails", 2, Raise{u"Fehler"}, false, both},
      {"load fails", Raise{u"Fehler"}, 254, false, {"PrepareObjectEx(42, 254, 0)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    rig.client->Answer(u"PrepareObjectEx", c.loaded);
    rig.client->Answer(u"ObjTypeEx", c.type);
    EXPECT_EQ(rig.elo.IsDocument(42), c.result);
    EXPECT_EQ(rig.CallLog(), c.log);
  }
  Rig detached;
  EXPECT_FALSE(detached.elo.IsDocument(42));
}

struct Hit {
  std::int32_t id;
  std::int32_t type;
  String name;
  // When false, the scripted PrepareObjectEx answers 0 for this hit and leaves the current object
  // as it was.
  bool loads = true;
};

// An invisible search that finds `hits` in order: PrepareObjectEx makes a hit the
// current object, ObjTypeEx and ObjShort read the current object.
void ScriptSearch(FakeAutomationObject& client, const std::vector<Hit>& hits) {
  // The scripts below share this one object through the pointer each of them captures, which keeps
  // it alive after this function returns. It plays the client's notion of a current object.
  auto current = std::make_shared<Hit>();
  client.Compute(u"PrepareObjectEx", [hits, current](const std::vector<AutoArg>& args) {
    for (const Hit& hit : hits) {
      if (hit.id == std::get<std::int32_t>(args.at(0)) && hit.loads) {
        *current = hit;
        return FakeAnswer(2);
      }
    }
    // The search template PrepareObjectEx(0, 0, 0) normally ends up here as well, so lookupObjName
    // has to carry on although the template call answers 0.
    return FakeAnswer(0);
  });
  client.Compute(u"ObjTypeEx", [current](const auto&) { return FakeAnswer(current->type); });
  // The same script also answers the write of the search pattern to ObjShort, which leaves the
  // current object alone.
  client.Compute(u"ObjShort", [current](const auto&) { return FakeAnswer(current->name); });
  client.Answer(u"ObjVDate", Empty{});
  client.Answer(u"ObjSVDate", Empty{});
  client.Answer(u"DoInvisibleSearch", static_cast<std::int32_t>(hits.size()));
  // Accepts only line numbers from kFirstHit upwards. Any other number, or one past the last hit,
  // makes `at` throw, so reading too far does not go unnoticed.
  client.Compute(u"GetEntryId", [hits](const std::vector<AutoArg>& args) {
    return FakeAnswer(hits.at(std::get<std::int32_t>(args.at(0)) - kFirstHit).id);
  });
}

// The result is the folder's name without the given ending, and only if exactly one hit qualifies.
// A name that is nothing but the ending does not count, nor does one that contains it twice such
// as "X-Projekt-Projekt".
TEST(EloClientLookup, ObjectNameOfTheOneFolderEndingInThePrefix) {
  const auto folder = [](std::int32_t id, const char16_t* name) { return Hit{id, 3, name}; };
  struct Case {
    const char* what;
    std::vector<Hit> hits;
    String result;
  };
  const Case cases[] = {
      {"one of three passes",
       {folder(101, u"A-Projekt"), folder(102, u"X-Projekt-Projekt"), folder(103, u"-Projekt")},
       u"A"},
      {"two pass", {folder(101, u"A-Projekt"), folder(102, u"B-Projekt")}, String()},
      {"three pass",
       {folder(101, u"A-Projekt"), folder(102, u"B-Projekt"), folder(103, u"C-Projekt")},
       String()},
      {"documents do not count",
       {Hit{101, 254, u"D-Projekt"}, folder(102, u"Alt-Projekt")},
       u"Alt"},
      {"hits without ID or not loaded do not count",
       {folder(0, u"B-Projekt"), Hit{104, 3, u"C-Projekt", false}, folder(102, u"A-Projekt")},
       u"A"},
      {"letter case counts", {folder(101, u"A-projekt")}, String()},
      {"no hits", {}, String()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    ScriptSearch(*rig.client, c.hits);
    EXPECT_EQ(rig.elo.lookupObjName(u"-Projekt"), c.result);
  }

  Rig rig;
  rig.Attach();
  ScriptSearch(*rig.client, {folder(101, u"A-Projekt"), Hit{102, 254, u"D-Projekt"}});
  rig.elo.lookupObjName(u"-Projekt");
  // Fixes the order of the whole lookup: the template, the pattern with a leading asterisk, both
  // dates emptied, the search, then each hit in turn. The name of hit 102 is never read, because
  // its type 254 already rules it out.
  EXPECT_EQ(rig.CallLog(),
            (Log{"PrepareObjectEx(0, 0, 0)", "ObjShort = \"*-Projekt\"", "ObjVDate = \"\"",
                 "ObjSVDate = \"\"", "DoInvisibleSearch", "GetEntryId(268435456)",
                 "PrepareObjectEx(101, 0, 0)", "ObjTypeEx", "ObjShort", "GetEntryId(268435457)",
                 "PrepareObjectEx(102, 0, 0)", "ObjTypeEx"}));
}

// A search with more hits than the scan reads may hold a second folder beyond them:
// the one folder found among those read is no unique answer then.
TEST(EloClientLookup, MoreHitsThanTheScanReadsGiveNoName) {
  struct Case {
    const char* what;
    std::int32_t hits;
    String result;
    std::size_t linesRead;
  };
  // With 100000 hits all lines are read; with one more, none is. The count is therefore checked
  // before the scan starts, which also keeps INT32_MAX hits from being added to kFirstHit, a sum
  // that would not fit in 32 bits.
  const Case cases[] = {
      {"as many as the scan reads", 100000, u"A", 100000},
      {"one more", 100001, String(), 0},
      {"the most the client can claim", INT32_MAX, String(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    ScriptSearch(*rig.client, {Hit{101, 3, u"A-Projekt"}});
    // These two scripts replace those of ScriptSearch, whose count is 1 and whose GetEntryId
    // throws beyond its single hit. Lines after the first answer the ID 0, which the lookup passes
    // over.
    rig.client->Answer(u"DoInvisibleSearch", c.hits);
    rig.client->Compute(u"GetEntryId", [](const std::vector<AutoArg>& args) {
      return FakeAnswer(std::get<std::int32_t>(args.at(0)) == kFirstHit ? 101 : 0);
    });
    EXPECT_EQ(rig.elo.lookupObjName(u"-Projekt"), c.result);
    EXPECT_EQ(rig.client->CallsOf(u"GetEntryId").size(), c.linesRead);
  }
}

// Without a failure these hits would give "A", since "Bau" lacks the ending. A failure on the
// second hit discards the name already found, because the unread hit might have been a second
// match.
TEST(EloClientLookup, AnyFailureEmptiesTheObjectName) {
  const std::vector<Hit> hits = {Hit{101, 3, u"A-Projekt"}, Hit{102, 3, u"Bau"}};
  struct Case {
    const char* what;
    String member;
    std::vector<AutoArg> args;
  };
  const Case cases[] = {
      {"search", u"DoInvisibleSearch", {}},
      {"second hit after one passed", u"GetEntryId", {kFirstHit + 1}},
      {"template", u"PrepareObjectEx", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    ScriptSearch(*rig.client, hits);
    // Comes after ScriptSearch and applies only to the given arguments, so the other calls to the
    // same member keep their scripted answers.
    rig.client->AnswerFor(c.member, c.args, Raise{u"Fehler"});
    EXPECT_EQ(rig.elo.lookupObjName(u"-Projekt"), String());
  }
  Rig detached;
  EXPECT_EQ(detached.elo.lookupObjName(u"-Projekt"), String());
}

// The result is the hit count, and showing the hits is a second step that cannot change it. A
// failure up to and including DoSearch gives 0; a later one only cuts the remaining calls short.
TEST(EloClientLookup, SearchWithTheClientShowsTheHits) {
  const Log search = {"LookUpMaskName(\"Freie Eingabe\")", "PrepareObjectEx(0, 0, 9)",
                      "ObjShort = \"Rechnung 2023\"", "DoSearch"};
  // Builds on a copy of the common calls, so each case lists just what follows the search.
  const auto then = [&](Log more) {
    Log log = search;
    log.insert(log.end(), more.begin(), more.end());
    return log;
  };
  struct Case {
    const char* what;
    std::int32_t hits;
    std::int32_t firstId;
    // Names the client member that raises in this case; nullopt lets every call succeed.
    std::optional<String> failing;
    std::int32_t result;
    Log log;
  };
  const Case cases[] = {
      {"no hits", 0, 7, std::nullopt, 0, search},
      {"one hit with ID 1", 1, 1, std::nullopt, 1,
       then({"SelectView(4)", "GetEntryId(0)", "BringToFront()"})},
      {"one hit", 1, 7, std::nullopt, 1,
       then({"SelectView(4)", "GetEntryId(0)", "SelectView(1)", "GotoId(-7)", "BringToFront()"})},
      {"several hits", 3, 7, std::nullopt, 3, then({"SelectView(4)", "BringToFront()"})},
      {"no mask", 3, 7, u"LookUpMaskName", 0, {"LookUpMaskName(\"Freie Eingabe\")"}},
      {"search fails", 3, 7, u"DoSearch", 0, search},
      {"showing fails", 3, 7, u"SelectView", 3, then({"SelectView(4)"})},
      {"going to the hit fails", 1, 7, u"GotoId", 1,
       then({"SelectView(4)", "GetEntryId(0)", "SelectView(1)", "GotoId(-7)"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    auto& client = *rig.client;
    client.Answer(u"LookUpMaskName", 9);
    client.Answer(u"PrepareObjectEx", 1);
    client.Answer(u"ObjShort", Empty{});
    client.Answer(u"DoSearch", c.hits);
    client.Compute(u"SelectView", [](const std::vector<AutoArg>& args) {
      return FakeAnswer(std::get<std::int32_t>(args.at(0)));
    });
    client.AnswerFor(u"GetEntryId", {0}, c.firstId);
    client.Answer(u"GotoId", 1);
    client.Answer(u"BringToFront", Empty{});
    // Has to follow the normal answers, because it overrides one of them, including the computed
    // one for SelectView.
    if (c.failing) client.Answer(*c.failing, Raise{u"Fehler"});
    EXPECT_EQ(rig.elo.DoSearchWithClient(u"Rechnung 2023"), c.result);
    EXPECT_EQ(rig.CallLog(), c.log);
  }
  Rig detached;
  EXPECT_EQ(detached.elo.DoSearchWithClient(u"Rechnung 2023"), 0);
}

// Levels up to 30 are returned as they are. Above that the result is level - 253 + GetDepth, where
// GetDepth is already one less than the client's answer: for 260 and an ArchiveDepth of 6 that is
// 260 - 253 + 5 = 12.
TEST(EloClientLevels, MinDocLevel) {
  struct Case {
    const char* what;
    FakeAnswer level;
    FakeAnswer depth;
    std::int16_t result;
    Log log;
  };
  const Log withDepth = {"MinDocLevel", "ArchiveDepth"};
  // The value 0x10000 + 12 keeps only its low 16 bits and becomes 12 before the comparison with
  // 30, so the depth is not asked for. If the depth fails, GetDepth contributes 0 and 260 gives 7.
  const Case cases[] = {
      {"a folder level", 12, 6, 12, {"MinDocLevel"}},
      {"30 stays", 30, 6, 30, {"MinDocLevel"}},
      {"a document type", 260, 6, 260 - 253 + 5, withDepth},
      {"just above 30", 31, 6, 31 - 253 + 5, withDepth},
      {"read in 16 bits", 0x10000 + 12, 6, 12, {"MinDocLevel"}},
      {"negative", -5, 6, -5, {"MinDocLevel"}},
      {"depth fails", 260, Raise{u"Fehler"}, 260 - 253, withDepth},
      {"level fails", Raise{u"Fehler"}, 6, 0, {"MinDocLevel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    rig.client->Answer(u"MinDocLevel", c.level);
    rig.client->Answer(u"ArchiveDepth", c.depth);
    EXPECT_EQ(rig.elo.GetMinDocLevel(), c.result);
    EXPECT_EQ(rig.CallLog(), c.log);
  }
  Rig detached;
  EXPECT_EQ(detached.elo.GetMinDocLevel(), 0);
}

// An ID of 0 or less gives 0 without any call, and so does an object whose loading does not answer
// 2. Results outside 0 to 15 also become 0, so a caller cannot tell them from a failure.
TEST(EloClientLevels, DepthOfAnObject) {
  struct Case {
    const char* what;
    std::int32_t id;
    FakeAnswer loaded;
    FakeAnswer type;
    FakeAnswer depth;
    std::int32_t result;
    Log log;
  };
  const Log load = {"PrepareObjectEx(42, 0, 0)"};
  const Log type = {"PrepareObjectEx(42, 0, 0)", "ObjTypeEx"};
  const Log all = {"PrepareObjectEx(42, 0, 0)", "ObjTypeEx", "ArchiveDepth"};
  // Document types use type - 254 + GetDepth, an offset one higher than in GetMinDocLevel: with an
  // ArchiveDepth of 5, type 254 gives 0 + 4 = 4 and type 256 gives 6. Type 300 gives 50 and type
  // 31 gives -219, both out of range. Type 20 is rejected without asking for the depth.
  const Case cases[] = {
      {"document in an archive of depth 5", 42, 2, 254, 5, 4, all},
      {"later document type", 42, 2, 256, 5, 6, all},
      {"a folder level", 42, 2, 12, 5, 12, type},
      {"a type of 20 is above 15", 42, 2, 20, 5, 0, type},
      {"far above 15", 42, 2, 300, 5, 0, all},
      {"below 0", 42, 2, 31, 5, 0, all},
      {"not loaded", 42, 1, 254, 5, 0, load},
      {"no object", 0, 2, 254, 5, 0, {}},
      {"negative ID", -3, 2, 254, 5, 0, {}},
      {"load fails", 42, Raise{u"Fehler"}, 254, 5, 0, load},
      {"type fails", 42, 2, Raise{u"Fehler"}, 5, 0, type},
      // GetDepth's own error value 0 counts as the depth.
      {"depth fails", 42, 2, 256, Raise{u"Fehler"}, 2, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    rig.client->Answer(u"PrepareObjectEx", c.loaded);
    rig.client->Answer(u"ObjTypeEx", c.type);
    rig.client->Answer(u"ArchiveDepth", c.depth);
    EXPECT_EQ(rig.elo.GetDepthOfID(c.id), c.result);
    EXPECT_EQ(rig.CallLog(), c.log);
  }
  Rig detached;
  EXPECT_EQ(detached.elo.GetDepthOfID(42), 0);
}

}  // namespace
}  // namespace qn
