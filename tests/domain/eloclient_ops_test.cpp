#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "elo/eloclient.h"
#include "fakes/eloclient_rig.h"
#include "fakes/fake_automation.h"

namespace qn {
namespace {

using fakes::Empty;
using fakes::FakeAnswer;
using fakes::FakeAutomationObject;
using fakes::Raise;
using os::AutoArg;
using Log = fakes::CallLogLines;
using Rig = fakes::EloClientRig;
using Value = std::variant<bool, std::int32_t, String>;
using Answers = std::vector<std::pair<String, FakeAnswer>>;

const String kFile = u"C:\\Ablage\\Rechnung.pdf";
const std::string kFileArg = "\"C:\\Ablage\\Rechnung.pdf\"";
const std::string kSelArcTree = "DoSelArcTree(0, \"Bitte wählen Sie das Ablageziel\", 0, 0)";

struct Operation {
  const char* what;
  Answers answers;
  std::function<Value(TEloClient&)> call;
  Value result;
  Log log;
  Value onFailure;
  // Members whose failure the operation ignores.
  std::set<String> ignored = {};
};

Rig& Scripted(Rig& rig, const Answers& answers) {
  rig.Attach();
  for (const auto& [member, answer] : answers) rig.client->Answer(member, answer);
  return rig;
}

// One success path per operation. Each is also run with every member it calls
// failing in turn, and detached.
std::vector<Operation> SuccessfulOperations() {
  const auto loadedDocument = Answers{{u"PrepareObjectEx", 2}, {u"ObjTypeEx", 254}};
  Answers shown = {{u"SelectView", 1}, {u"GotoId", 1}, {u"BringToFront", Empty{}}};
  Answers printed = shown;
  printed.emplace_back(u"PrintDocument", 1);
  Answers deleted = loadedDocument;
  deleted.emplace_back(u"DeleteObj", 1);
  Answers checkedIn = shown;
  checkedIn.emplace_back(u"ClickOn", 1);
  const Log showLog = {"SelectView(1)", "GotoId(42)", "BringToFront()"};
  Log printLog = showLog;
  printLog.push_back("PrintDocument(1, \"\", \"\", 0, 0, 1)");

  return {
      {"UpdateDocumentEx",
       {{u"UpdateDocumentEx", 0}},
       [](TEloClient& e) -> Value { return e.UpdateDocumentEx(42, kFile); },
       true,
       {"UpdateDocumentEx(42, 0, " + kFileArg + ", \"1.0\", \"Version 1\")"},
       false},
      {"Delete",
       deleted,
       [](TEloClient& e) -> Value { return e.Delete(42); },
       true,
       {"PrepareObjectEx(42, 254, 0)", "ObjTypeEx", "DeleteObj(42)"},
       false},
      {"ShowDocument",
       shown,
       [](TEloClient& e) -> Value { return e.ShowDocument(42); },
       true,
       showLog,
       false,
       {u"BringToFront"}},
      {"PrintDocument",
       printed,
       [](TEloClient& e) -> Value { return e.PrintDocument(42); },
       true,
       printLog,
       false,
       {u"BringToFront"}},
      {"CheckInObj",
       checkedIn,
       [](TEloClient& e) -> Value { return e.CheckInObj(42); },
       true,
       {"BringToFront()", "SelectView(1)", "GotoId(42)", "ClickOn(\"mmCheckIn\")"},
       false},
      {"EditDocument",
       {{u"CheckOut", String(u"C:\\Temp\\Rechnung.pdf")}},
       [](TEloClient& e) -> Value { return e.EditDocument(42); },
       String(u"C:\\Temp\\Rechnung.pdf"),
       {"CheckOut(42, 0)"},
       String()},
      {"PutLinks",
       {{u"AddLink", 1}},
       [](TEloClient& e) -> Value { return e.PutLinks(42, 43); },
       true,
       {"AddLink(42, 43)"},
       false},
      {"ScanDoc",
       {{u"UnselectAllPostBoxLines", Empty{}},
        {u"StartScan", 1},
        {u"ActivePostFile", String(u"C:\\Postbox\\Scan.tif")}},
       [](TEloClient& e) -> Value { return e.ScanDoc(3); },
       String(u"C:\\Postbox\\Scan.tif"),
       {"UnselectAllPostBoxLines()", "StartScan(1, 3)", "ActivePostFile"},
       String()},
      {"ActivatePostFile",
       {{u"PrepareObjectEx", 0}, {u"ActivePostFile", String(u"C:\\Postbox\\Brief.tif")}},
       [](TEloClient& e) -> Value { return e.ActivatePostFile(4); },
       String(u"C:\\Postbox\\Brief.tif"),
       {"PrepareObjectEx(-1, 4, 0)", "ActivePostFile"},
       String()},
      {"ActivePostfile",
       {{u"ActivePostFile", String(u"C:\\Postbox\\Brief.tif")}},
       [](TEloClient& e) -> Value { return e.ActivePostfile(); },
       String(u"C:\\Postbox\\Brief.tif"),
       {"ActivePostFile"},
       String()},
      {"ActiveUserID",
       {{u"ActiveUserId", String(u"7")}},
       [](TEloClient& e) -> Value { return e.ActiveUserID(); },
       7,
       {"ActiveUserId"},
       -1},
      {"RunEloScript",
       {{u"RunEloScript", 5}},
       [](TEloClient& e) -> Value { return e.RunEloScript(u"Export.vbs"); },
       5,
       {"RunEloScript(\"Export.vbs\")"},
       -1},
      {"setDest of a folder",
       {{u"BringToFront", Empty{}},
        {u"DoSelArcTree", 17},
        {u"PrepareObjectEx", 2},
        {u"ObjTypeEx", 3}},
       [](TEloClient& e) -> Value { return e.setDest(); },
       17,
       {"BringToFront()", kSelArcTree, "PrepareObjectEx(17, 0, 0)", "ObjTypeEx"},
       -1,
       {u"BringToFront"}},
      {"setDest of a document",
       {{u"BringToFront", Empty{}},
        {u"DoSelArcTree", 17},
        {u"PrepareObjectEx", 2},
        {u"ObjTypeEx", 254},
        {u"ObjMainParent", 9}},
       [](TEloClient& e) -> Value { return e.setDest(); },
       9,
       {"BringToFront()", kSelArcTree, "PrepareObjectEx(17, 0, 0)", "ObjTypeEx", "ObjMainParent"},
       -1,
       {u"BringToFront"}},
  };
}

// Runs `call` on a client scripted with `answers`: its result and the calls it made.
void ExpectRun(const char* what, const Answers& answers,
               const std::function<Value(TEloClient&)>& call, const Value& result, const Log& log) {
  SCOPED_TRACE(what);
  Rig rig;
  Scripted(rig, answers);
  EXPECT_EQ(call(rig.elo), result);
  EXPECT_EQ(rig.CallLog(), log);
}

TEST(EloClientOps, EachOperationMakesItsCallsInOrder) {
  for (const Operation& op : SuccessfulOperations()) {
    ExpectRun(op.what, op.answers, op.call, op.result, op.log);
  }
}

TEST(EloClientOps, AFailingCallGivesTheErrorValue) {
  for (const Operation& op : SuccessfulOperations()) {
    for (const auto& [member, answer] : op.answers) {
      SCOPED_TRACE(std::string(op.what) + ", failing " + Utf16ToUtf8Lenient(member));
      Rig rig;
      Scripted(rig, op.answers).client->Answer(member, Raise{u"Fehler im Client."});
      EXPECT_EQ(op.call(rig.elo), op.ignored.count(member) ? op.result : op.onFailure);
    }
    SCOPED_TRACE(std::string(op.what) + ", detached");
    Rig detached;
    EXPECT_EQ(op.call(detached.elo), op.onFailure);
    EXPECT_TRUE(detached.automation.created.empty());
  }
}

TEST(EloClientOps, AnswersThatEndOrFailAnOperation) {
  struct Case {
    const char* what;
    Answers answers;
    std::function<Value(TEloClient&)> call;
    Value result;
    Log log;
  };
  const Case cases[] = {
      {"UpdateDocumentEx refused",
       {{u"UpdateDocumentEx", -1}},
       [](TEloClient& e) -> Value { return e.UpdateDocumentEx(42, kFile); },
       false,
       {"UpdateDocumentEx(42, 0, " + kFileArg + ", \"1.0\", \"Version 1\")"}},
      {"Delete of a folder",
       {{u"PrepareObjectEx", 2}, {u"ObjTypeEx", 253}, {u"DeleteObj", 1}},
       [](TEloClient& e) -> Value { return e.Delete(42); },
       false,
       {"PrepareObjectEx(42, 254, 0)", "ObjTypeEx"}},
      {"Delete refused",
       {{u"PrepareObjectEx", 2}, {u"ObjTypeEx", 254}, {u"DeleteObj", 0}},
       [](TEloClient& e) -> Value { return e.Delete(42); },
       false,
       {"PrepareObjectEx(42, 254, 0)", "ObjTypeEx", "DeleteObj(42)"}},
      {"ShowDocument without the archive view",
       {{u"SelectView", 0}, {u"GotoId", 1}},
       [](TEloClient& e) -> Value { return e.ShowDocument(42); },
       false,
       {"SelectView(1)"}},
      {"ShowDocument of an object the client cannot show",
       {{u"SelectView", 1}, {u"GotoId", 0}, {u"BringToFront", Empty{}}},
       [](TEloClient& e) -> Value { return e.ShowDocument(42); },
       false,
       {"SelectView(1)", "GotoId(42)"}},
      {"PrintDocument of a document not shown",
       {{u"SelectView", -1}, {u"PrintDocument", 1}},
       [](TEloClient& e) -> Value { return e.PrintDocument(42); },
       false,
       {"SelectView(1)"}},
      {"PrintDocument refused",
       {{u"SelectView", 1}, {u"GotoId", 1}, {u"BringToFront", Empty{}}, {u"PrintDocument", 0}},
       [](TEloClient& e) -> Value { return e.PrintDocument(42); },
       false,
       {"SelectView(1)", "GotoId(42)", "BringToFront()", "PrintDocument(1, \"\", \"\", 0, 0, 1)"}},
      {"CheckInObj without the archive view",
       {{u"BringToFront", Empty{}}, {u"SelectView", 0}},
       [](TEloClient& e) -> Value { return e.CheckInObj(42); },
       false,
       {"BringToFront()", "SelectView(1)"}},
      {"CheckInObj of an object the client cannot show",
       {{u"BringToFront", Empty{}}, {u"SelectView", 1}, {u"GotoId", -1}},
       [](TEloClient& e) -> Value { return e.CheckInObj(42); },
       false,
       {"BringToFront()", "SelectView(1)", "GotoId(42)"}},
      {"CheckInObj refused",
       {{u"BringToFront", Empty{}}, {u"SelectView", 1}, {u"GotoId", 1}, {u"ClickOn", 0}},
       [](TEloClient& e) -> Value { return e.CheckInObj(42); },
       false,
       {"BringToFront()", "SelectView(1)", "GotoId(42)", "ClickOn(\"mmCheckIn\")"}},
      {"EditDocument refused as a number",
       {{u"CheckOut", -3}},
       [](TEloClient& e) -> Value { return e.EditDocument(42); },
       String(),
       {"CheckOut(42, 0)"}},
      {"EditDocument refused as a text",
       {{u"CheckOut", String(u"-12")}},
       [](TEloClient& e) -> Value { return e.EditDocument(42); },
       String(),
       {"CheckOut(42, 0)"}},
      {"EditDocument answering 0",
       {{u"CheckOut", 0}},
       [](TEloClient& e) -> Value { return e.EditDocument(42); },
       String(u"0"),
       {"CheckOut(42, 0)"}},
      {"EditDocument answering a file whose name starts with a minus",
       {{u"CheckOut", String(u"-3 Entwurf.docx")}},
       [](TEloClient& e) -> Value { return e.EditDocument(42); },
       String(u"-3 Entwurf.docx"),
       {"CheckOut(42, 0)"}},
      {"PutLinks refused",
       {{u"AddLink", 0}},
       [](TEloClient& e) -> Value { return e.PutLinks(42, 43); },
       false,
       {"AddLink(42, 43)"}},
      {"ScanDoc without a scan",
       {{u"UnselectAllPostBoxLines", Empty{}},
        {u"StartScan", 0},
        {u"ActivePostFile", String(u"x")}},
       [](TEloClient& e) -> Value { return e.ScanDoc(3); },
       String(),
       {"UnselectAllPostBoxLines()", "StartScan(1, 3)"}},
      {"setDest of a later document type",
       {{u"BringToFront", Empty{}},
        {u"DoSelArcTree", 17},
        {u"PrepareObjectEx", 2},
        {u"ObjTypeEx", 255},
        {u"ObjMainParent", 9}},
       [](TEloClient& e) -> Value { return e.setDest(); },
       17,
       {"BringToFront()", kSelArcTree, "PrepareObjectEx(17, 0, 0)", "ObjTypeEx"}},
      {"setDest of an object that does not load",
       {{u"BringToFront", Empty{}}, {u"DoSelArcTree", 17}, {u"PrepareObjectEx", 1}},
       [](TEloClient& e) -> Value { return e.setDest(); },
       17,
       {"BringToFront()", kSelArcTree, "PrepareObjectEx(17, 0, 0)"}},
      {"setDest without a choice",
       {{u"BringToFront", Empty{}}, {u"DoSelArcTree", 0}},
       [](TEloClient& e) -> Value { return e.setDest(); },
       0,
       {"BringToFront()", kSelArcTree}},
  };
  for (const Case& c : cases) ExpectRun(c.what, c.answers, c.call, c.result, c.log);
}

TEST(EloClientOps, MemoInfoAndAclNeedNoAnswer) {
  Rig rig;
  rig.Attach();
  rig.client->Answer(u"ObjMemoInfo", Empty{});
  rig.elo.ObjMemoInfo(u"geprüft");
  EXPECT_TRUE(rig.elo.SetACL(42));
  EXPECT_EQ(rig.CallLog(), Log{"ObjMemoInfo = \"geprüft\""});

  rig.client->Answer(u"ObjMemoInfo", Raise{u"Fehler im Client."});
  rig.elo.ObjMemoInfo(u"geprüft");  // ignored

  Rig detached;
  detached.elo.ObjMemoInfo(u"geprüft");
  EXPECT_TRUE(detached.elo.SetACL(42));
}

TEST(EloClientCheckIn, FilesAndSetsTheStatusFlags) {
  struct Case {
    const char* what;
    FakeAnswer checkInEx;
    FakeAnswer checkIn;
    std::int32_t status;
    FakeAnswer loaded;
    FakeAnswer flags;
    FakeAnswer update;
    std::int32_t result;
    Log log;
  };
  const Raise fails{u"Unbekannter Name."};
  const std::string ex = "CheckInEx(" + kFileArg + ", \"\", \"\")";
  const std::string plain = "CheckIn(" + kFileArg + ")";
  const std::string prepare = "PrepareObjectEx(17, 254, 3)";
  const Case cases[] = {
      {"status set",
       17,
       99,
       2,
       2,
       7,
       Empty{},
       17,
       {ex, prepare, "ObjFlags", "ObjFlags = 6", "UpdateObject()"}},
      {"high flag bits kept",
       17,
       99,
       1,
       2,
       -1,
       Empty{},
       17,
       {ex, prepare, "ObjFlags", "ObjFlags = -3", "UpdateObject()"}},
      {"without status", 17, 99, 0, 2, 7, Empty{}, 17, {ex}},
      {"older client, without status", fails, 17, 0, 2, 7, Empty{}, 17, {ex, plain}},
      {"older client, status set",
       fails,
       17,
       1,
       2,
       4,
       Empty{},
       17,
       {ex, plain, prepare, "ObjFlags", "ObjFlags = 5", "UpdateObject()"}},
      {"not filed", 0, 99, 2, 2, 7, Empty{}, 0, {ex}},
      {"refused", -5, 99, 2, 2, 7, Empty{}, -5, {ex}},
      {"both members fail", fails, fails, 2, 2, 7, Empty{}, 0, {ex, plain}},
      // CheckInEx ran, so the document may be filed: filing it again would double it.
      {"answer that does not convert", fakes::Null{}, 17, 2, 2, 7, Empty{}, 0, {ex}},
      {"filed document does not load", 17, 99, 2, 1, 7, Empty{}, 17, {ex, prepare}},
      {"flags unreadable", 17, 99, 2, 2, fails, Empty{}, 17, {ex, prepare, "ObjFlags"}},
      {"update fails",
       17,
       99,
       2,
       2,
       7,
       fails,
       17,
       {ex, prepare, "ObjFlags", "ObjFlags = 6", "UpdateObject()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Scripted(rig, {{u"CheckInEx", c.checkInEx},
                   {u"CheckIn", c.checkIn},
                   {u"PrepareObjectEx", c.loaded},
                   {u"ObjFlags", c.flags},
                   {u"UpdateObject", c.update}});
    EXPECT_EQ(rig.elo.CheckIn(kFile, c.status, 3), c.result);
    EXPECT_EQ(rig.CallLog(), c.log);
  }
  Rig detached;
  EXPECT_EQ(detached.elo.CheckIn(kFile, 2, 3), 0);
}

// A client with masks by number: ReadObjMask makes a mask current (answer 1) and
// ObjMName reads the current mask's name.
void ScriptMasks(FakeAutomationObject& client, std::map<std::int32_t, String> masks,
                 FakeAnswer name = Empty{}) {
  auto current = std::make_shared<String>();
  client.Compute(u"ReadObjMask", [masks, current](const std::vector<AutoArg>& args) {
    const auto found = masks.find(std::get<std::int32_t>(args.at(0)));
    if (found == masks.end()) return FakeAnswer(0);
    *current = found->second;
    return FakeAnswer(1);
  });
  client.Compute(u"ObjMName", [current, name](const auto&) {
    return std::holds_alternative<Empty>(name) ? FakeAnswer(*current) : name;
  });
}

struct MaskList {
  std::vector<String> names;
  std::vector<std::uint8_t> numbers;
  bool operator==(const MaskList&) const = default;
};

MaskList MasksOf(const TEloClient& elo) {
  EXPECT_EQ(elo.MaskLen, elo.Masken.size());
  return {elo.Masken, elo.MaskOID};
}

TEST(EloClientMasks, ReadMasksSortsByUpperCaseKeepingEqualNamesInOrder) {
  struct Case {
    const char* what;
    std::map<std::int32_t, String> masks;
    int readings;
    MaskList expected;
  };
  const Case cases[] = {
      {"mixed case",
       {{3, u"Zeta"}, {0, u"alpha"}, {7, u"Beta"}},
       1,
       {{u"alpha", u"Beta", u"Zeta"}, {0, 7, 3}}},
      {"read twice",
       {{3, u"Zeta"}, {0, u"alpha"}, {7, u"Beta"}},
       2,
       {{u"alpha", u"alpha", u"Beta", u"Beta", u"Zeta", u"Zeta"}, {0, 0, 7, 7, 3, 3}}},
      {"equal in upper case",
       {{1, u"Zeta"}, {2, u"BETA"}, {5, u"beta"}, {9, u"Beta"}},
       1,
       {{u"BETA", u"beta", u"Beta", u"Zeta"}, {2, 5, 9, 1}}},
      // By code units, not by the locale's collation: Ä (U+00C4) after Z.
      {"umlaut",
       {{1, u"Äpfel"}, {2, u"Zeta"}, {3, u"apfel"}},
       1,
       {{u"apfel", u"Zeta", u"Äpfel"}, {3, 2, 1}}},
      // Upper-cased by code units alone, "Ärger" would come before "ärger".
      {"upper-cased by the locale",
       {{1, u"ärger"}, {2, u"Zeta"}, {3, u"Ärger"}},
       1,
       {{u"Zeta", u"ärger", u"Ärger"}, {2, 1, 3}}},
      {"not in the ANSI code page",
       {{1, u"Beta"}, {4, u"Ωmega"}},
       1,
       {{u"?mega", u"Beta"}, {4, 1}}},
      {"highest mask number", {{250, u"Ende"}, {251, u"Jenseits"}}, 1, {{u"Ende"}, {250}}},
      {"no masks", {}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    ScriptMasks(*rig.client, c.masks);
    for (int i = 0; i < c.readings; ++i) rig.elo.ReadMasks();
    EXPECT_EQ(MasksOf(rig.elo), c.expected);
    EXPECT_EQ(rig.client->CallsOf(u"ReadObjMask").size(), 251u * c.readings);
  }
}

TEST(EloClientMasks, ReadMasksCountsAnAnswerOfOneInEightBits) {
  Rig rig;
  rig.Attach();
  auto current = std::make_shared<String>();
  rig.client->Compute(u"ReadObjMask", [current](const std::vector<AutoArg>& args) {
    switch (std::get<std::int32_t>(args.at(0))) {
      case 1:
        *current = u"Eins";
        return FakeAnswer(257);
      case 2:
        *current = u"Zwei";
        return FakeAnswer(2);
      default:
        return FakeAnswer(0);
    }
  });
  rig.client->Compute(u"ObjMName", [current](const auto&) { return FakeAnswer(*current); });
  rig.elo.ReadMasks();
  EXPECT_EQ(MasksOf(rig.elo), (MaskList{{u"Eins"}, {1}}));
}

TEST(EloClientMasks, ReadMasksKeepsWhatWasReadBeforeAFailure) {
  const std::map<std::int32_t, String> masks = {{0, u"Zeta"}, {2, u"alpha"}, {6, u"Mitte"}};
  {
    SCOPED_TRACE("ReadObjMask fails");
    Rig rig;
    rig.Attach();
    ScriptMasks(*rig.client, masks);
    rig.client->AnswerFor(u"ReadObjMask", {AutoArg(5)}, Raise{u"Fehler im Client."});
    rig.elo.ReadMasks();
    EXPECT_EQ(MasksOf(rig.elo), (MaskList{{u"alpha", u"Zeta"}, {2, 0}}));
    EXPECT_EQ(rig.client->CallsOf(u"ReadObjMask").size(), 6u);
  }
  {
    SCOPED_TRACE("ObjMName fails");
    Rig rig;
    rig.Attach();
    ScriptMasks(*rig.client, masks, fakes::Null{});
    rig.elo.ReadMasks();
    EXPECT_EQ(MasksOf(rig.elo), MaskList{});
  }
  {
    // The masks stay as read, unsorted, and the lists stay pairs.
    SCOPED_TRACE("upper case fails while sorting");
    Rig rig;
    rig.Attach();
    ScriptMasks(*rig.client, masks);
    rig.collation.failUpper = true;
    EXPECT_NO_THROW(rig.elo.ReadMasks());
    EXPECT_EQ(MasksOf(rig.elo), (MaskList{{u"Zeta", u"alpha", u"Mitte"}, {0, 2, 6}}));
  }
  Rig detached;
  detached.elo.ReadMasks();
  EXPECT_EQ(MasksOf(detached.elo), MaskList{});
}

TEST(EloClientMasks, ListsStopAt255Entries) {
  std::map<std::int32_t, String> masks;
  for (std::int32_t i = 0; i < 251; ++i) masks[i] = u"Maske";
  Rig rig;
  rig.Attach();
  ScriptMasks(*rig.client, masks);
  rig.elo.ReadMasks();
  rig.elo.ReadMasks();
  EXPECT_EQ(rig.elo.MaskLen, 255);
  EXPECT_EQ(rig.elo.Masken.size(), 255u);
  EXPECT_EQ(rig.elo.MaskOID.size(), 255u);
  // The second reading asked only for the masks that still fit.
  EXPECT_EQ(rig.client->CallsOf(u"ReadObjMask").size(), 251u + 4u);
  EXPECT_EQ(rig.elo.MaskOID[250], 250);
  EXPECT_EQ(rig.elo.MaskOID.back(), 3);
  EXPECT_EQ(rig.elo.IndexOfZeroMask(), 251);

  rig.client->calls.clear();
  rig.elo.ReadMasks();
  EXPECT_EQ(rig.elo.MaskLen, 255);
  EXPECT_EQ(rig.elo.Masken.size(), 255u);
  EXPECT_TRUE(rig.client->CallsOf(u"ReadObjMask").empty());

  rig.client->Answer(u"LookupMaskName", 1);
  rig.client->Compute(u"GetObjAttribName", [](const std::vector<AutoArg>& args) {
    return FakeAnswer(u"Feld " + FromUtf8(std::to_string(std::get<std::int32_t>(args.at(0)))));
  });
  for (int i = 0; i < 6; ++i) rig.elo.ReadFields(u"Maske");
  EXPECT_EQ(rig.elo.FeldLen, 255);
  EXPECT_EQ(rig.elo.Felder.size(), 255u);
  EXPECT_EQ(rig.elo.Felder.back(), u"Feld 4");
  EXPECT_EQ(rig.client->CallsOf(u"GetObjAttribName").size(), 5u * 50u + 5u);
}

TEST(EloClientMasks, ReadFieldsAppendsTheNamedFields) {
  struct Case {
    const char* what;
    FakeAnswer maskRead;
    std::vector<FakeAnswer> fields;  // the rest have no name
    std::vector<String> expected;
    std::size_t fieldCalls;
  };
  const Case cases[] = {
      {"unnamed field skipped",
       1,
       {String(u"Datum"), String(), String(u"Betrag"), String(u"Kunde")},
       {u"Datum", u"Betrag", u"Kunde"},
       50},
      {"not in the ANSI code page", 1, {String(u"Größe Ω")}, {u"Größe ?"}, 50},
      {"mask not read", 0, {String(u"Datum")}, {}, 0},
      {"mask read fails", Raise{u"Fehler im Client."}, {String(u"Datum")}, {}, 0},
      {"field read fails",
       1,
       {String(u"Datum"), String(u"Betrag"), Raise{u"Fehler im Client."}, String(u"Kunde")},
       {u"Datum", u"Betrag"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Attach();
    rig.client->AnswerFor(u"LookupMaskName", {AutoArg(String(u"Rechnung"))}, 12);
    rig.client->AnswerFor(u"ReadObjMask", {AutoArg(12)}, c.maskRead);
    const auto fields = c.fields;
    rig.client->Compute(u"GetObjAttribName", [fields](const std::vector<AutoArg>& args) {
      const auto field = static_cast<std::size_t>(std::get<std::int32_t>(args.at(0)));
      return field < fields.size() ? fields[field] : FakeAnswer(String());
    });
    rig.elo.ReadFields(u"Rechnung");
    EXPECT_EQ(rig.elo.Felder, c.expected);
    EXPECT_EQ(rig.elo.FeldLen, c.expected.size());
    const Log log = rig.CallLog();
    ASSERT_EQ(log.size(), 2 + c.fieldCalls);
    EXPECT_EQ(log[0], "LookupMaskName(\"Rechnung\")");
    EXPECT_EQ(log[1], "ReadObjMask(12)");
    if (c.fieldCalls > 0) {
      EXPECT_EQ(log.back(), "GetObjAttribName(" + std::to_string(c.fieldCalls - 1) + ")");
    }

    // A second reading appends again.
    rig.elo.ReadFields(u"Rechnung");
    EXPECT_EQ(rig.elo.FeldLen, 2 * c.expected.size());
  }
  Rig detached;
  detached.elo.ReadFields(u"Rechnung");
  EXPECT_TRUE(detached.elo.Felder.empty());
}

TEST(EloClientMasks, IndexOfZeroMaskIsTheLastPositionOfMaskZero) {
  struct Case {
    std::vector<std::uint8_t> numbers;
    std::uint8_t index;
  };
  const Case cases[] = {
      {{4, 0, 9, 0}, 3}, {{0, 7, 3}, 0}, {{4, 9}, 0}, {{}, 0}, {{5, 0}, 1},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.elo.MaskOID = c.numbers;
    EXPECT_EQ(rig.elo.IndexOfZeroMask(), c.index);
  }
}

}  // namespace
}  // namespace qn
