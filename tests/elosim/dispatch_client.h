#pragma once

// A late-bound caller for the simulator's tests: the member looked up by name, then
// invoked with VARIANT arguments, as an automation client does.
#include <windows.h>

#include <oleauto.h>

#include <string>
#include <string_view>
#include <vector>

#include "os/win32/unique_com.h"

namespace qn::elosim::test {

// Arguments in call order; each VARIANT is owned here (BYREF targets are the caller's).
class ArgList {
 public:
  ArgList& I4(LONG value);
  ArgList& I2(SHORT value);
  ArgList& Text(std::wstring_view value);
  ArgList& Null();
  ArgList& ByRefI2(SHORT* value);

  // The arguments last first, as DISPPARAMS holds them; shallow copies of the owned ones.
  std::vector<VARIANT> Reversed() const;
  size_t size() const { return values_.size(); }

 private:
  VARIANT& Add();
  std::vector<os::win32::unique_variant> values_;
};

struct Reply {
  HRESULT lookup = E_FAIL;  // GetIDsOfNames
  HRESULT result = E_FAIL;  // Invoke (E_FAIL when the lookup failed and Invoke was not called)
  os::win32::unique_variant answer;
  std::wstring source;  // EXCEPINFO of DISP_E_EXCEPTION
  std::wstring description;
  UINT argError = ~0u;

  VARTYPE Type() const { return V_VT(&answer.get()); }
  LONG Int() const { return V_I4(&answer.get()); }
  std::wstring Text() const;
};

// Looks `name` up and invokes it with `flags` (DISPATCH_METHOD when there are arguments,
// DISPATCH_METHOD | DISPATCH_PROPERTYGET when there are none, as the program calls).
Reply CallMember(IDispatch* object, std::wstring_view name, const ArgList& args = {},
                 WORD flags = 0, LCID locale = 0);

}  // namespace qn::elosim::test
