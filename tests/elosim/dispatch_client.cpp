#include "dispatch_client.h"
#include "os/win32/unique_com.h"

namespace qn::elosim::test {

VARIANT& ArgList::Add() {
  values_.emplace_back();
  return *values_.back().put();
}

ArgList& ArgList::I4(LONG value) {
  VARIANT& v = Add();
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return *this;
}

ArgList& ArgList::I2(SHORT value) {
  VARIANT& v = Add();
  V_VT(&v) = VT_I2;
  V_I2(&v) = value;
  return *this;
}

ArgList& ArgList::Text(std::wstring_view value) {
  VARIANT& v = Add();
  V_BSTR(&v) = ::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  V_VT(&v) = VT_BSTR;
  return *this;
}

ArgList& ArgList::Null() {
  V_VT(&Add()) = VT_NULL;
  return *this;
}

ArgList& ArgList::ByRefI2(SHORT* value) {
  VARIANT& v = Add();
  V_VT(&v) = VT_I2 | VT_BYREF;
  V_I2REF(&v) = value;
  return *this;
}

std::vector<VARIANT> ArgList::Reversed() const {
  std::vector<VARIANT> reversed;
  for (auto it = values_.rbegin(); it != values_.rend(); ++it) reversed.push_back(it->get());
  return reversed;
}

std::wstring Reply::Text() const {
  const BSTR text = V_BSTR(&answer.get());
  return std::wstring(text, ::SysStringLen(text));
}

Reply CallMember(IDispatch* object, std::wstring_view name, const ArgList& args, WORD flags,
                 LCID locale) {
  Reply reply;
  std::wstring nameCopy(name);
  LPOLESTR names[] = {nameCopy.data()};
  DISPID id = DISPID_UNKNOWN;
  reply.lookup = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(reply.lookup)) return reply;
  if (flags == 0) {
    flags = args.size() == 0 ? DISPATCH_METHOD | DISPATCH_PROPERTYGET : DISPATCH_METHOD;
  }
  std::vector<VARIANT> reversed = args.Reversed();
  // An assignment names its value as the property's, as IDispatch requires.
  DISPID putId = DISPID_PROPERTYPUT;
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  DISPPARAMS params{reversed.data(), put ? &putId : nullptr, static_cast<UINT>(reversed.size()),
                    put ? 1u : 0u};
  EXCEPINFO exception{};
  reply.result = object->Invoke(id, IID_NULL, locale, flags, &params, reply.answer.put(),
                                &exception, &reply.argError);
  const os::win32::unique_bstr source(exception.bstrSource);
  const os::win32::unique_bstr description(exception.bstrDescription);
  const os::win32::unique_bstr help(exception.bstrHelpFile);
  if (source) reply.source.assign(source.get(), ::SysStringLen(source.get()));
  if (description) reply.description.assign(description.get(), ::SysStringLen(description.get()));
  return reply;
}

}  // namespace qn::elosim::test
