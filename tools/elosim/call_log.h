#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <string_view>

#include "elosim/scenario.h"

namespace qn::elosim {

// The file every GetIDsOfNames and Invoke of the simulator is appended to, one UTF-8
// line each (format in README.md), readable as soon as the call has returned.
class CallLog {
 public:
  CallLog() = default;
  explicit CallLog(std::wstring path) : path_(std::move(path)) {}
  // Appends the line and a line feed; a log that cannot be written is skipped, as a
  // client call must not fail for it.
  void Append(std::wstring_view line) const noexcept;

 private:
  std::wstring path_;  // empty: no log
};

// How the log writes invocation kinds, VARIANT types, answers and failure codes:
// "METHOD|PROPERTYGET", "BYREF|I4", "I4 1", "BSTR \"text\"", "DISP_E_BADPARAMCOUNT".
std::wstring KindName(WORD flags);
std::wstring VtName(VARTYPE type);
std::wstring ValueText(const Value& value);
std::wstring HresultName(HRESULT result);

}  // namespace qn::elosim
