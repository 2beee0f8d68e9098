#include "os/win32/report_dialogs_win32.h"

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "os/win32/task_dialog.h"
#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

// The copy button takes the id of OK: Enter copies as well, and only the close button,
// Escape and the close box end the dialog.
constexpr int kCopyButton = IDOK;
constexpr int kCloseButton = IDCLOSE;

// Runs the copy; a failure leaves the dialog as it is and only sounds.
void CopyReport(const std::function<void()>& copy) noexcept {
  try {
    copy();
  } catch (...) {
    ::MessageBeep(MB_ICONERROR);
  }
}

HRESULT CALLBACK OnTaskDialogEvent(HWND, UINT notification, WPARAM wParam, LPARAM, LONG_PTR data) {
  if (notification == TDN_BUTTON_CLICKED && static_cast<int>(wParam) == kCopyButton) {
    CopyReport(*reinterpret_cast<const std::function<void()>*>(data));
    return S_FALSE;  // the dialog stays open
  }
  return S_OK;
}

// True when the task dialog was shown and closed; false where task dialogs are missing.
bool ShowTaskDialog(HWND owner, const ReportDialog& dialog, const std::function<void()>& copy) {
  const std::wstring caption = ToWide(dialog.caption);
  const std::wstring heading = ToWide(dialog.heading);
  const std::wstring text = ToWide(dialog.text);
  const std::wstring copyButton = ToWide(dialog.copyButton);
  const std::wstring closeButton = ToWide(dialog.closeButton);
  const TASKDIALOG_BUTTON buttons[] = {{kCopyButton, copyButton.c_str()},
                                       {kCloseButton, closeButton.c_str()}};

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Escape and the close box end the dialog as the close button does.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = caption.c_str();
  config.pszMainInstruction = heading.c_str();
  config.pszContent = text.c_str();
  config.pszMainIcon = dialog.problems ? TD_ERROR_ICON : TD_INFORMATION_ICON;
  config.cButtons = static_cast<UINT>(std::size(buttons));
  config.pButtons = buttons;
  config.nDefaultButton = kCloseButton;
  config.pfCallback = OnTaskDialogEvent;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&copy);

  return ShowTaskDialogIndirect(config);
}

void ShowMessageBox(HWND owner, const ReportDialog& dialog, const std::function<void()>& copy) {
  const std::wstring caption = ToWide(dialog.caption);
  const std::wstring text =
      ToWide(dialog.heading + u"\r\n\r\n" + dialog.text + u"\r\n\r\n" + dialog.copyButton + u"?");
  const UINT icon = dialog.problems ? MB_ICONERROR : MB_ICONINFORMATION;
  if (::MessageBoxW(owner, text.c_str(), caption.c_str(), MB_YESNO | icon) == IDYES) {
    CopyReport(copy);
  }
}

}  // namespace

void Win32ReportDialogs::ShowReport(const ReportDialog& dialog, const std::function<void()>& copy) {
  ReportDialog shown = dialog;
  shown.text = ShownText(dialog.text);
  if (!ShowTaskDialog(owner_, shown, copy)) ShowMessageBox(owner_, shown, copy);
}

}  // namespace qn::os::win32
