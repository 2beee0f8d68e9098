// Shows the dialogs named on its command line, one after the other, then exits with 7:
//   task <caption> <heading> <text> <info|error>   a task dialog with an OK button
//   box <caption> <text> <info|error>              a message box with an OK button
//   stubborn                                       a task dialog that refuses to close
//   cmdline [anything...]                          a message box showing GetCommandLineW
//   sleep <milliseconds>
#include <windows.h>

#include <commctrl.h>

#include <cwchar>
#include <string>

namespace {

constexpr int kExitCode = 7;

HRESULT CALLBACK RefuseToClose(HWND, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  return notification == TDN_BUTTON_CLICKED ? S_FALSE : S_OK;
}

void ShowTask(const wchar_t* caption, const wchar_t* heading, const wchar_t* text, bool error,
              bool stubborn) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = caption;
  config.pszMainInstruction = heading;
  config.pszContent = text;
  config.pszMainIcon = error ? TD_ERROR_ICON : TD_INFORMATION_ICON;
  if (stubborn) config.pfCallback = RefuseToClose;
  int button = 0;
  ::TaskDialogIndirect(&config, &button, nullptr, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const int argc = __argc;
  wchar_t** argv = __wargv;
  for (int i = 1; i < argc; ++i) {
    const std::wstring action = argv[i];
    if (action == L"task" && i + 4 < argc) {
      ShowTask(argv[i + 1], argv[i + 2], argv[i + 3], std::wstring(argv[i + 4]) == L"error", false);
      i += 4;
    } else if (action == L"box" && i + 3 < argc) {
      const UINT icon = std::wstring(argv[i + 3]) == L"error" ? MB_ICONERROR : MB_ICONINFORMATION;
      ::MessageBoxW(nullptr, argv[i + 2], argv[i + 1], MB_OK | icon);
      i += 3;
    } else if (action == L"cmdline") {
      ::MessageBoxW(nullptr, ::GetCommandLineW(), L"cmdline", MB_OK);
      break;
    } else if (action == L"stubborn") {
      ShowTask(L"Stubborn", L"Heading", L"This dialog does not close.", false, true);
    } else if (action == L"sleep" && i + 1 < argc) {
      ::Sleep(static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10)));
    } else {
      return 2;
    }
  }
  return kExitCode;
}
