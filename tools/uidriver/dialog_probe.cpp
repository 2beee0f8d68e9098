// Shows the dialogs named on its command line, one after the other, then exits with 7:
//   task <caption> <heading> <text> <info|error>   a task dialog with an OK button
//   box <caption> <text> <info|error>              a message box with an OK button
//   stubborn                                       a task dialog that refuses to close
//   closes <milliseconds>                          a task dialog that refuses every click
//                                                  but closes itself after that time
//   exits <milliseconds>                           a task dialog that refuses every click;
//                                                  the program exits while it shows
//   cmdline [anything...]                          a message box showing GetCommandLineW
//   sleep <milliseconds>
#include <windows.h>

#include <commctrl.h>

#include <cwchar>
#include <string>

namespace {

constexpr int kExitCode = 7;

// What a task dialog does besides showing: by default it closes on its OK button.
struct Behaviour {
  enum class Kind { ClosesOnOk, Stays, ClosesItself, ExitsProgram } kind = Kind::ClosesOnOk;
  DWORD afterMs = 0;     // when ClosesItself and ExitsProgram act, from the dialog's creation
  bool closing = false;  // set when the dialog clicks its own button
};

HRESULT CALLBACK Notified(HWND dialog, UINT notification, WPARAM wParam, LPARAM, LONG_PTR data) {
  auto& behaviour = *reinterpret_cast<Behaviour*>(data);
  using Kind = Behaviour::Kind;
  if (notification == TDN_BUTTON_CLICKED) {
    return behaviour.kind == Kind::ClosesOnOk || behaviour.closing ? S_OK : S_FALSE;
  }
  // TDN_TIMER comes about every 200 ms with the time since the dialog was created.
  if (notification == TDN_TIMER && wParam >= behaviour.afterMs && !behaviour.closing) {
    if (behaviour.kind == Kind::ExitsProgram) ::ExitProcess(kExitCode);
    if (behaviour.kind == Kind::ClosesItself) {
      behaviour.closing = true;
      ::SendMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
    }
  }
  return S_OK;
}

void ShowTask(const wchar_t* caption, const wchar_t* heading, const wchar_t* text, bool error,
              Behaviour behaviour) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_CALLBACK_TIMER;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = caption;
  config.pszMainInstruction = heading;
  config.pszContent = text;
  config.pszMainIcon = error ? TD_ERROR_ICON : TD_INFORMATION_ICON;
  config.pfCallback = Notified;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&behaviour);
  int button = 0;
  ::TaskDialogIndirect(&config, &button, nullptr, nullptr);
}

DWORD Milliseconds(const wchar_t* text) {
  return static_cast<DWORD>(std::wcstoul(text, nullptr, 10));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using Kind = Behaviour::Kind;
  const int argc = __argc;
  wchar_t** argv = __wargv;
  for (int i = 1; i < argc; ++i) {
    const std::wstring action = argv[i];
    if (action == L"task" && i + 4 < argc) {
      ShowTask(argv[i + 1], argv[i + 2], argv[i + 3], std::wstring(argv[i + 4]) == L"error", {});
      i += 4;
    } else if (action == L"box" && i + 3 < argc) {
      const std::wstring kind = argv[i + 3];
      UINT icon = 0;  // "none": a plain message box
      if (kind == L"error") icon = MB_ICONERROR;
      if (kind == L"info") icon = MB_ICONINFORMATION;
      ::MessageBoxW(nullptr, argv[i + 2], argv[i + 1], MB_OK | icon);
      i += 3;
    } else if (action == L"cmdline") {
      ::MessageBoxW(nullptr, ::GetCommandLineW(), L"cmdline", MB_OK);
      break;
    } else if (action == L"stubborn") {
      ShowTask(L"Stubborn", L"Heading", L"This dialog does not close.", false, {Kind::Stays});
    } else if (action == L"closes" && i + 1 < argc) {
      ShowTask(L"Closes", L"Heading", L"This dialog closes itself.", false,
               {Kind::ClosesItself, Milliseconds(argv[++i])});
    } else if (action == L"exits" && i + 1 < argc) {
      ShowTask(L"Exits", L"Heading", L"This program exits while showing it.", false,
               {Kind::ExitsProgram, Milliseconds(argv[++i])});
    } else if (action == L"sleep" && i + 1 < argc) {
      ::Sleep(Milliseconds(argv[++i]));
    } else {
      return 2;
    }
  }
  return kExitCode;
}
