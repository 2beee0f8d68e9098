#pragma once

#include <windows.h>

#include <oaidl.h>

#include <memory>
#include <vector>

#include "common/text.h"
#include "os/automation.h"
#include "os/win32/unique_com.h"

namespace qn::os::win32 {

// An automation object reached late-bound through its IDispatch.
class DispatchObject : public AutomationObject {
 public:
  explicit DispatchObject(com_ptr<IDispatch> object);

  Answer Invoke(const String& member, InvokeKind kind, const std::vector<AutoArg>& args,
                AnswerAs as) override;

 private:
  com_ptr<IDispatch> object_;
};

// Creates automation objects through COM (in-process or local server). COM must be
// initialised on the calling thread, and the objects are used on it.
class Win32Automation : public Automation {
 public:
  std::unique_ptr<AutomationObject> Create(const String& progId) override;
};

}  // namespace qn::os::win32
