#pragma once

#include <windows.h>

#include <commctrl.h>

namespace qn::os::win32 {

// Shows the task dialog and returns once it is closed: true when it was shown, false
// where task dialogs are missing. TaskDialogIndirect exists only in comctl32 version 6
// (which the manifest selects), so it is looked up at run time: a static import would
// keep the program from starting where it is missing.
bool ShowTaskDialogIndirect(const TASKDIALOGCONFIG& config);

}  // namespace qn::os::win32
