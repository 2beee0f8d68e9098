#include "os/win32/dialogs_win32.h"

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "os/win32/task_dialog.h"
#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

// True when the task dialog was shown and closed; false where task dialogs are missing.
bool ShowTaskDialog(HWND owner, const MessageDialog& dialog) {
  const std::wstring caption = ToWide(dialog.caption);
  const std::wstring heading = ToWide(dialog.heading);
  const std::wstring text = ToWide(dialog.text);

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Escape and the close box end the dialog as they do a message box.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = caption.c_str();
  config.pszMainInstruction = heading.empty() ? nullptr : heading.c_str();
  config.pszContent = text.c_str();
  config.pszMainIcon = dialog.icon == DialogIcon::Error ? TD_ERROR_ICON : TD_INFORMATION_ICON;

  return ShowTaskDialogIndirect(config);
}

void ShowMessageBox(HWND owner, const MessageDialog& dialog) {
  const std::wstring caption = ToWide(dialog.caption);
  const std::wstring text = ToWide(dialog.text);
  UINT icon = 0;
  if (dialog.icon == DialogIcon::Error) icon = MB_ICONERROR;
  if (dialog.icon == DialogIcon::Information) icon = MB_ICONINFORMATION;
  ::MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | icon);
}

}  // namespace

void Win32Dialogs::ShowMessage(const MessageDialog& dialog) {
  MessageDialog shown = dialog;
  shown.text = ShownText(dialog.text);
  if (shown.icon == DialogIcon::None || !ShowTaskDialog(owner_, shown)) {
    ShowMessageBox(owner_, shown);
  }
}

}  // namespace qn::os::win32
