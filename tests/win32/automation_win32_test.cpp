/*
 * Drives the late-bound COM wrapper through a fake IDispatch object and, at the end, through
 * identifiers looked up in the registry. A test scripts members on the fake, hands the wrapper one
 * counted reference, makes a call and compares what the fake recorded with what the wrapper
 * returned or threw. The fake lives on the test's stack and is declared before the wrapper, so it
 * is still alive when the wrapper releases it. Failures are checked both by their text and by
 * whether only the answer failed to convert.
 */
#include "os/win32/automation_win32.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/win32/com.h"
#include "os/win32/unique_com.h"
#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

// What the object received with one Invoke.
struct InvokeRecord {
  DISPID id = DISPID_UNKNOWN;
  LCID locale = 0;
  WORD flags = 0;
  std::vector<VARTYPE> types;   // in DISPPARAMS order: last argument first
  // Can be shorter than types: an argument of any other type leaves an entry in types alone, so
  // the two match by index only while all arguments are VT_I4 or VT_BSTR.
  std::vector<AutoArg> values;  // the VT_I4 and VT_BSTR ones, in the same order
  // A property put has to carry DISPID_PROPERTYPUT here, which is how IDispatch marks the argument
  // that is the new value.
  std::vector<DISPID> named;
};

// A late-bound object with scripted members. It records every name lookup and every
// call and counts references; it lives in the test's scope, not on COM's heap, so the
// test can check that every reference handed out came back.
class ScriptedDispatch final : public IDispatch {
 public:
  // Fills the answer or the exception and returns Invoke's result.
  using Member = std::function<HRESULT(VARIANT* answer, EXCEPINFO* exception)>;

  // Members get the ids 1, 2, ... in the order they are added.
  DISPID Add(const std::wstring& name, Member member) {
    // The id is the size after the push, so the first member gets 1 and Invoke finds it at index
    // id - 1. Adding a name again points the name to the newer member.
    members_.push_back(std::move(member));
    const auto id = static_cast<DISPID>(members_.size());
    ids_[name] = id;
    return id;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // A refused interface must leave a null pointer behind, a COM rule callers rely on when they
    // release whatever they got.
    if (iid != IID_IUnknown && iid != IID_IDispatch) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  // Release deletes nothing at zero, since the test's scope owns the object. The count starts at 0
  // and is 0 again once the references balance; one Release too many wraps the unsigned count to a
  // huge value, which a comparison with 0 also catches.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }

  // Zero says there is no type information, so a caller has to work with names alone.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    // Only the first name is read and the first id written. EXPECT is used because ASSERT needs a
    // function that returns void.
    EXPECT_EQ(count, 1u);
    // Recorded before the search, so a lookup that fails shows in the log too.
    lookups.emplace_back(names[0], locale);
    log.push_back(L"lookup " + std::wstring(names[0]));
    const auto found = ids_.find(names[0]);
    ids[0] = found == ids_.end() ? DISPID_UNKNOWN : found->second;
    return found == ids_.end() ? DISP_E_UNKNOWNNAME : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* answer, EXCEPINFO* exception, UINT*) override {
    InvokeRecord record{id, locale, flags, {}, {}, {}};
    for (UINT i = 0; i < params->cArgs; ++i) {
      const VARIANT& arg = params->rgvarg[i];
      record.types.push_back(V_VT(&arg));
      // V_I4 is a LONG, a type distinct from std::int32_t on Windows; the cast gives the record
      // the same type the tests put into their argument lists.
      if (V_VT(&arg) == VT_I4) record.values.emplace_back(static_cast<std::int32_t>(V_I4(&arg)));
      if (V_VT(&arg) == VT_BSTR) {
        // A null BSTR conventionally stands for an empty string, but here even an empty argument
        // must arrive as an allocated one.
        EXPECT_NE(V_BSTR(&arg), nullptr) << "a null BSTR as argument " << i;
        record.values.emplace_back(FromBstr(V_BSTR(&arg)));
      }
    }
    record.named.assign(params->rgdispidNamedArgs, params->rgdispidNamedArgs + params->cNamedArgs);
    // Recorded before the id is checked and before the member runs, so failing calls are counted
    // as well.
    invokes.push_back(record);
    log.push_back(L"invoke " + std::to_wstring(id));
    // Without the first test an id of 0 would pass the size check and index in front of the first
    // member.
    if (id < 1 || static_cast<std::size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
    return members_[static_cast<std::size_t>(id) - 1](answer, exception);
  }

  ULONG references = 0;
  std::vector<std::pair<std::wstring, LCID>> lookups;
  std::vector<InvokeRecord> invokes;
  std::vector<std::wstring> log;  // lookups and calls in the order they came

 private:
  std::map<std::wstring, DISPID> ids_;
  std::vector<Member> members_;
};

// A DispatchObject holding one reference to `object`.
DispatchObject Wrap(ScriptedDispatch& object) {
  // QueryInterface adds the one reference the pointer takes over; moving it into the wrapper adds
  // none, so destroying the wrapper brings the count back to where it was.
  com_ptr<IDispatch> pointer;
  object.QueryInterface(IID_IDispatch, pointer.put_void());
  return DispatchObject(std::move(pointer));
}

// Makes a member that always succeeds. A caller that wants no result may pass a null answer, and
// then nothing is filled in. The closure owns the filler, so it can be called long after this
// function has returned.
ScriptedDispatch::Member Answers(std::function<void(VARIANT&)> fill) {
  return [fill = std::move(fill)](VARIANT* answer, EXCEPINFO*) {
    if (answer != nullptr) fill(*answer);
    return S_OK;
  };
}

// The BSTR belongs to the receiver of the answer, who has to free it. SysAllocString stops at the
// first NUL, so a text with a NUL inside needs SysAllocStringLen.
void SetText(VARIANT& value, const wchar_t* text) {
  V_VT(&value) = VT_BSTR;
  V_BSTR(&value) = ::SysAllocString(text);
}

// Also catches AutomationAnswerError, which derives from AutomationError. A call that throws
// nothing fails the test and gives an empty text.
String ErrorText(const std::function<void()>& call) {
  try {
    call();
  } catch (const AutomationError& error) {
    return error.Message();
  }
  ADD_FAILURE() << "no AutomationError";
  return {};
}

// True when the call went through and only its answer did not convert.
bool AnswerFailed(const std::function<void()>& call) {
  // The derived error has to be caught first; in the other order the base handler would take both
  // kinds and the result would never be true. A call that throws nothing also gives false, so the
  // tests pair a false result with ErrorText, which insists on an error.
  try {
    call();
  } catch (const AutomationAnswerError&) {
    return true;
  } catch (const AutomationError&) {
    return false;
  }
  return false;
}

TEST(DispatchObject, LooksTheNameUpBeforeEveryCallAndReleasesTheObject) {
  ScriptedDispatch object;
  const DISPID id = object.Add(L"Count", Answers([](VARIANT& v) {
                                 V_VT(&v) = VT_I4;
                                 V_I4(&v) = 3;
                               }));
  {
    // The inner scope destroys the wrapper before the reference count is read.
    DispatchObject dispatch = Wrap(object);
    EXPECT_EQ(CallInt(dispatch, u"Count"), 3);
    EXPECT_EQ(CallInt(dispatch, u"Count"), 3);
  }
  EXPECT_EQ(object.references, 0u);
  // An id kept from the first call would leave out the second lookup.
  EXPECT_EQ(object.log, (std::vector<std::wstring>{L"lookup Count", L"invoke 1", L"lookup Count",
                                                   L"invoke 1"}));
  // The name is looked up in the thread's locale, while the call itself goes out with locale 0.
  for (const auto& lookup : object.lookups) EXPECT_EQ(lookup.second, ::GetThreadLocale());
  for (const auto& call : object.invokes) {
    EXPECT_EQ(call.id, id);
    EXPECT_EQ(call.locale, 0u);
  }
}

TEST(DispatchObject, KindsGiveTheirFlagsAndPutNamesThePropertyArgument) {
  ScriptedDispatch object;
  object.Add(L"Member", Answers([](VARIANT&) {}));
  DispatchObject dispatch = Wrap(object);
  // Get sends both flags because a caller that knows only the name cannot tell a function from a
  // readable property.
  const struct {
    InvokeKind kind;
    WORD flags;
    std::vector<DISPID> named;
  } cases[] = {
      {InvokeKind::Method, DISPATCH_METHOD, {}},
      {InvokeKind::Get, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}},
      {InvokeKind::Put, DISPATCH_PROPERTYPUT, {DISPID_PROPERTYPUT}},
  };
  for (const auto& c : cases) {
    // The object is shared by all cases, so the records of the previous kind have to go.
    object.invokes.clear();
    // The same single argument goes with each kind; for Put it is the new value.
    dispatch.Invoke(u"Member", c.kind, {std::int32_t{1}}, AnswerAs::Nothing);
    ASSERT_EQ(object.invokes.size(), 1u);
    EXPECT_EQ(object.invokes[0].flags, c.flags);
    EXPECT_EQ(object.invokes[0].named, c.named);
  }
}

TEST(DispatchObject, ArgumentsGoLastFirstAsI4AndBstr) {
  ScriptedDispatch object;
  object.Add(L"Open", Answers([](VARIANT&) {}));
  DispatchObject dispatch = Wrap(object);
  // The explicit length keeps the NUL and the letter after it; without it the text would end after
  // "a".
  const String withNul(u"a\0ä", 3);
  CallMethod(dispatch, u"Open",
             {std::int32_t{7}, String(u"zwei"), std::int32_t{-3}, withNul, String()});
  ASSERT_EQ(object.invokes.size(), 1u);
  const InvokeRecord& call = object.invokes[0];
  // Passed are 7, "zwei", -3, the text with NUL and the empty text, so rgvarg[0] holds the empty
  // text and rgvarg[4] holds 7.
  EXPECT_EQ(call.types, (std::vector<VARTYPE>{VT_BSTR, VT_BSTR, VT_I4, VT_BSTR, VT_I4}));
  EXPECT_EQ(call.values, (std::vector<AutoArg>{String(), withNul, std::int32_t{-3}, String(u"zwei"),
                                               std::int32_t{7}}));
  EXPECT_TRUE(call.named.empty());
}

TEST(DispatchObject, AnswersAreCoercedBySystemRules) {
  // Static, so the lambda below can take its address without a capture and the address stays valid
  // after the member has returned, when the wrapper reads through it.
  static LONG referenced = 9;
  struct Case {
    const char* name;
    std::function<void(VARIANT&)> answer;
    AnswerAs as;
    std::optional<Answer> expected;  // none: the call fails with the coercion's error
  };
  // Each helper sets just the field that was asked for; the other two are expected to keep their
  // defaults.
  const auto number = [](std::int32_t n) { return Answer{n, {}, false}; };
  const auto text = [](const char16_t* t) { return Answer{0, t, false}; };
  const auto flag = [](bool b) { return Answer{0, {}, b}; };
  const auto empty = [](VARIANT&) {};
  const auto i2 = [](VARIANT& v) {
    V_VT(&v) = VT_I2;
    V_I2(&v) = -5;
  };
  const auto boolTrue = [](VARIANT& v) {
    V_VT(&v) = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, which is why the flag read as a number gives -1.
    V_BOOL(&v) = VARIANT_TRUE;
  };
  // Null converts to none of the three kinds, yet it passes when the answer is not used, since
  // nothing is converted then.
  const auto null = [](VARIANT& v) { V_VT(&v) = VT_NULL; };
  const Case cases[] = {
      {"empty as number", empty, AnswerAs::Int32, number(0)},
      {"empty as text", empty, AnswerAs::Text, text(u"")},
      {"empty as flag", empty, AnswerAs::Bool, flag(false)},
      {"text 12 as number", [](VARIANT& v) { SetText(v, L"12"); }, AnswerAs::Int32, number(12)},
      {"text with NUL",
       [](VARIANT& v) {
         V_VT(&v) = VT_BSTR;
         V_BSTR(&v) = ::SysAllocStringLen(L"a\0b", 3);
       },
       AnswerAs::Text, Answer{0, String(u"a\0b", 3), false}},
      {"I2 as number", i2, AnswerAs::Int32, number(-5)},
      {"I2 as text", i2, AnswerAs::Text, text(u"-5")},
      {"I2 as flag", i2, AnswerAs::Bool, flag(true)},
      {"true as flag", boolTrue, AnswerAs::Bool, flag(true)},
      {"true as number", boolTrue, AnswerAs::Int32, number(-1)},
      {"R8 7.0 as number",
       [](VARIANT& v) {
         V_VT(&v) = VT_R8;
         V_R8(&v) = 7.0;
       },
       AnswerAs::Int32, number(7)},
      {"by reference",
       [](VARIANT& v) {
         V_VT(&v) = VT_BYREF | VT_I4;
         V_I4REF(&v) = &referenced;
       },
       AnswerAs::Int32, number(9)},
      {"null as number", null, AnswerAs::Int32, std::nullopt},
      {"null as text", null, AnswerAs::Text, std::nullopt},
      {"null as flag", null, AnswerAs::Bool, std::nullopt},
      {"null not used", null, AnswerAs::Nothing, Answer{}},
      {"text abc as number", [](VARIANT& v) { SetText(v, L"abc"); }, AnswerAs::Int32, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDispatch object;
    object.Add(L"Value", Answers(c.answer));
    DispatchObject dispatch = Wrap(object);
    if (c.expected) {
      const Answer answer = dispatch.Invoke(u"Value", InvokeKind::Get, {}, c.as);
      EXPECT_EQ(answer.number, c.expected->number);
      EXPECT_EQ(answer.text, c.expected->text);
      EXPECT_EQ(answer.flag, c.expected->flag);
    } else {
      // The call is made twice because each helper consumes the exception: first for its text,
      // then for its type.
      EXPECT_EQ(ErrorText([&] { dispatch.Invoke(u"Value", InvokeKind::Get, {}, c.as); }),
                SystemMessage(static_cast<DWORD>(DISP_E_TYPEMISMATCH)));
      EXPECT_TRUE(AnswerFailed([&] { dispatch.Invoke(u"Value", InvokeKind::Get, {}, c.as); }));
    }
  }
}

// A server may put off filling EXCEPINFO and leave this callback in it instead; the receiver has
// to call it before reading the fields, and then owns the strings.
HRESULT __stdcall FillInLater(EXCEPINFO* exception) {
  exception->bstrDescription = ::SysAllocString(L"Nachgereicht");
  exception->scode = E_FAIL;
  return S_OK;
}

TEST(DispatchObject, RaisedExceptionGivesTheObjectsDescriptionElseTheSystemText) {
  const struct {
    const char* name;
    std::function<void(EXCEPINFO&)> raise;
    String expected;
  } cases[] = {
      {"description",
       [](EXCEPINFO& e) {
         // All three strings become the caller's to free, though only the description ends up in
         // the message.
         e.bstrSource = ::SysAllocString(L"ELO");
         e.bstrDescription = ::SysAllocString(L"Dokument gesperrt");
         e.bstrHelpFile = ::SysAllocString(L"elo.chm");
         e.scode = E_FAIL;
       },
       u"Dokument gesperrt"},
      {"deferred", [](EXCEPINFO& e) { e.pfnDeferredFillIn = FillInLater; }, u"Nachgereicht"},
      {"empty description, scode",
       [](EXCEPINFO& e) {
         // An allocated but empty description counts as none, so the text comes from the scode.
         e.bstrDescription = ::SysAllocString(L"");
         e.scode = E_ACCESSDENIED;
       },
       SystemMessage(static_cast<DWORD>(E_ACCESSDENIED))},
      // A wCode is the server's own number, not a system error: 2 is not "file not found".
      {"wCode only", [](EXCEPINFO& e) { e.wCode = ERROR_FILE_NOT_FOUND; },
       SystemMessage(static_cast<DWORD>(DISP_E_EXCEPTION))},
      {"nothing filled in", [](EXCEPINFO&) {}, SystemMessage(static_cast<DWORD>(DISP_E_EXCEPTION))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDispatch object;
    // DISP_E_EXCEPTION is the result that tells the caller to look into EXCEPINFO. Capturing c by
    // reference is enough, as the member runs only within this turn of the loop.
    object.Add(L"Checkout", [&c](VARIANT*, EXCEPINFO* exception) {
      c.raise(*exception);
      return DISP_E_EXCEPTION;
    });
    DispatchObject dispatch = Wrap(object);
    EXPECT_EQ(ErrorText([&] { CallMethod(dispatch, u"Checkout", {std::int32_t{1}}); }), c.expected);
    EXPECT_FALSE(AnswerFailed([&] { CallMethod(dispatch, u"Checkout", {std::int32_t{1}}); }));
  }
}

TEST(DispatchObject, FailedLookupOrCallGivesTheSystemText) {
  ScriptedDispatch object;
  object.Add(L"Select", [](VARIANT*, EXCEPINFO*) { return DISP_E_BADPARAMCOUNT; });
  DispatchObject dispatch = Wrap(object);

  const String unknown = ErrorText([&] { CallMethod(dispatch, u"Unbekannt"); });
  // Two empty texts would compare equal below, so the text is first shown to exist.
  EXPECT_FALSE(unknown.empty());
  EXPECT_EQ(unknown, SystemMessage(static_cast<DWORD>(DISP_E_UNKNOWNNAME)));
  // A failed lookup has to end the call before Invoke is reached.
  EXPECT_TRUE(object.invokes.empty());

  EXPECT_EQ(ErrorText([&] { CallMethod(dispatch, u"Select"); }),
            SystemMessage(static_cast<DWORD>(DISP_E_BADPARAMCOUNT)));
  // Neither failure is one of conversion: the first never reached the member, the second was
  // refused by it.
  EXPECT_FALSE(AnswerFailed([&] { CallMethod(dispatch, u"Unbekannt"); }));
  EXPECT_FALSE(AnswerFailed([&] { CallMethod(dispatch, u"Select"); }));
}

TEST(Win32Automation, UnregisteredIdentifierFails) {
  // Declared first and so destroyed last: COM must outlast the objects created under it.
  const ComApartment com;
  ASSERT_TRUE(com.Started());
  Win32Automation automation;
  // The identifier is looked up first: the system's text for a name it does not know.
  const String unknown = ErrorText([&] { automation.Create(u"Keine.Klasse"); });
  EXPECT_FALSE(unknown.empty());
  EXPECT_EQ(unknown, SystemMessage(static_cast<DWORD>(CO_E_CLASSSTRING)));
}

// A class every Windows (and a fresh Wine prefix) registers, called only by member names.
TEST(Win32Automation, DrivesARegisteredClassByName) {
  const ComApartment com;
  ASSERT_TRUE(com.Started());
  Win32Automation automation;
  const auto dictionary = automation.Create(u"Scripting.Dictionary");
  // Has to come before Add, because the dictionary refuses another mode once it holds entries.
  PutProperty(*dictionary, u"CompareMode", std::int32_t{1});  // text comparison
  EXPECT_EQ(CallInt(*dictionary, u"CompareMode"), 1);
  CallMethod(*dictionary, u"Add", {String(u"Vertrag Müller"), std::int32_t{42}});
  EXPECT_EQ(CallInt(*dictionary, u"Count"), 1);
  // Text comparison ignores letter case but still tells "ü" from "u", so the next lookup finds
  // nothing.
  EXPECT_TRUE(CallBool(*dictionary, u"Exists", {String(u"VERTRAG Müller")}));
  EXPECT_FALSE(CallBool(*dictionary, u"Exists", {String(u"Vertrag Muller")}));
  // A property with an argument is read with Get.
  const Answer item =
      dictionary->Invoke(u"Item", InvokeKind::Get, {String(u"Vertrag Müller")}, AnswerAs::Text);
  // Stored as the number 42; the text comes from converting the answer.
  EXPECT_EQ(item.text, u"42");
  EXPECT_EQ(ErrorText([&] { CallMethod(*dictionary, u"KeinMitglied"); }),
            SystemMessage(static_cast<DWORD>(DISP_E_UNKNOWNNAME)));
}

}  // namespace
}  // namespace qn::os::win32
