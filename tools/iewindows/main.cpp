// qn_iewindows.exe --frame "<title>" [--tab "<title>"] [--seconds N]
// Shows the windows by which Internet Explorer is recognised: a top-level window of class
// "IEFrame" with the title and, with --tab, a child "Frame Tab" that holds a child
// "TabWindowClass" carrying the tab's title. Once they exist, HKCU\Software\Quillon
// Test\IEWindows "Ready" becomes "ready". Every WM_CLOSE that reaches one of them is
// noted; the windows stay. The program ends on the thread message WM_APP (the test's
// "stop", posted once the program under test has ended: it comes after every message
// that program posted) and then records in "Closed" what it noted: "closed=<window
// class>" for each WM_CLOSE, blank-separated, or "closed=none". After N seconds (default
// 30) without the stop it ends all the same and records "limit " before that, which no
// test expects. Exit code 0; 1 when the windows cannot be made or the registry cannot be
// written; 2 usage.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "common/registry.h"
#include "common/report.h"
#include "common/test_keys.h"

namespace {

using namespace qn::tools;

constexpr const wchar_t* kFrameClass = L"IEFrame";
constexpr const wchar_t* kFrameTabClass = L"Frame Tab";
constexpr const wchar_t* kTabClass = L"TabWindowClass";
constexpr UINT_PTR kLimitTimer = 1;
constexpr UINT kStopMessage = WM_APP;

// What the windows received so far: "closed=<class>" for each WM_CLOSE.
std::wstring& Noted() {
  static std::wstring noted;
  return noted;
}

// Records what was noted, once, and ends the message loop.
void RecordAndQuit(std::wstring_view prefix) noexcept {
  static bool recorded = false;
  if (recorded) return;
  recorded = true;
  try {
    const std::wstring& noted = Noted();
    WriteText(HKEY_CURRENT_USER, kIeWindowsKey, kClosedValue,
              std::wstring(prefix) + (noted.empty() ? L"closed=none" : noted));
  } catch (const std::exception& error) {
    WriteErr(L"qn_iewindows: " + FromUtf8(error.what()) + L"\n");
  }
  ::PostQuitMessage(0);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  switch (message) {
    case WM_CLOSE: {
      wchar_t className[64] = {};
      ::GetClassNameW(window, className, 64);
      try {
        std::wstring& noted = Noted();
        noted += (noted.empty() ? L"closed=" : L" closed=") + std::wstring(className);
      } catch (const std::exception&) {
        RecordAndQuit(L"out of memory ");
      }
      return 0;
    }
    case WM_TIMER:
      if (wParam == kLimitTimer) {
        ::KillTimer(window, kLimitTimer);
        RecordAndQuit(L"limit ");
        return 0;
      }
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterClasses(HINSTANCE instance) {
  for (const wchar_t* name : {kFrameClass, kFrameTabClass, kTabClass}) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = name;
    if (::RegisterClassExW(&windowClass) == 0) return false;
  }
  return true;
}

struct Options {
  std::wstring frame;
  std::optional<std::wstring> tab;
  UINT seconds = 30;
};

std::optional<Options> ParseOptions(int argc, wchar_t** argv) {
  Options options;
  bool haveFrame = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring_view name = argv[i];
    if (name == L"--frame") {
      options.frame = argv[i + 1];
      haveFrame = true;
    } else if (name == L"--tab") {
      options.tab = argv[i + 1];
    } else if (name == L"--seconds") {
      wchar_t* end = nullptr;
      const unsigned long seconds = std::wcstoul(argv[i + 1], &end, 10);
      if (*end != L'\0' || seconds == 0 || seconds > 3600) return std::nullopt;
      options.seconds = static_cast<UINT>(seconds);
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 != 1 || !haveFrame) return std::nullopt;
  return options;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const std::optional<Options> options = ParseOptions(__argc, __wargv);
  if (!options) {
    WriteErr(L"usage: qn_iewindows --frame <title> [--tab <title>] [--seconds N]\n");
    return 2;
  }
  try {
    DeleteValue(HKEY_CURRENT_USER, kIeWindowsKey, kClosedValue);
    if (!RegisterClasses(instance)) return 1;
    // The windows are destroyed with the process; nothing is left to tidy up before it ends.
    const HWND frame =
        ::CreateWindowExW(0, kFrameClass, options->frame.c_str(), WS_OVERLAPPEDWINDOW, 40, 40, 480,
                          320, nullptr, nullptr, instance, nullptr);
    if (frame == nullptr) return 1;
    if (options->tab) {
      const HWND frameTab = ::CreateWindowExW(0, kFrameTabClass, L"", WS_CHILD | WS_VISIBLE, 0, 0,
                                              480, 320, frame, nullptr, instance, nullptr);
      if (frameTab == nullptr ||
          ::CreateWindowExW(0, kTabClass, options->tab->c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 480,
                            320, frameTab, nullptr, instance, nullptr) == nullptr) {
        return 1;
      }
    }
    ::ShowWindow(frame, SW_SHOWNOACTIVATE);
    if (::SetTimer(frame, kLimitTimer, options->seconds * 1000, nullptr) == 0) return 1;
    WriteText(HKEY_CURRENT_USER, kIeWindowsKey, kReadyValue, L"ready");
  } catch (const std::exception& error) {
    WriteErr(L"qn_iewindows: " + FromUtf8(error.what()) + L"\n");
    return 1;
  }
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kStopMessage) {
      RecordAndQuit(L"");
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
