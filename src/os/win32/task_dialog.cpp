#include "os/win32/task_dialog.h"

#include "os/win32/unique_handle.h"

namespace qn::os::win32 {

bool ShowTaskDialogIndirect(const TASKDIALOGCONFIG& config) {
  const unique_hmodule comctl32(::LoadLibraryW(L"comctl32.dll"));
  if (!comctl32) return false;
  // FARPROC goes through the generic function pointer type, which converts to any other.
  const auto generic =
      reinterpret_cast<void (*)()>(::GetProcAddress(comctl32.get(), "TaskDialogIndirect"));
  if (generic == nullptr) return false;
  const auto taskDialogIndirect = reinterpret_cast<decltype(&::TaskDialogIndirect)>(generic);
  int button = 0;
  return SUCCEEDED(taskDialogIndirect(&config, &button, nullptr, nullptr));
}

}  // namespace qn::os::win32
