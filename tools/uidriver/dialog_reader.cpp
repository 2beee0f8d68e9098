#include "uidriver/dialog_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "os/win32/unique_gdi.h"
#include "uidriver/screenshot.h"
#include "uidriver/window_query.h"

namespace qn::tools {
namespace {

using os::win32::unique_gdi_object;
using os::win32::unique_memory_dc;
using os::win32::unique_screen_dc;
using Clock = std::chrono::steady_clock;

// The text control of a classic message box carries this id, task dialog labels carry 0.
constexpr int kMessageBoxTextId = 0xFFFF;

struct Control {
  HWND window;
  std::wstring className;
  LONG style;
  int id;
  RECT rect;
};

std::vector<Control> ChildrenOf(HWND dialog) {
  std::vector<Control> controls;
  for (HWND window : ChildWindows(dialog)) {
    if (::GetParent(window) != dialog || !::IsWindowVisible(window)) continue;
    Control control{
        window, ClassName(window), ::GetWindowLongW(window, GWL_STYLE), ::GetDlgCtrlID(window), {}};
    ::GetWindowRect(window, &control.rect);
    controls.push_back(control);
  }
  // Reading order: top to bottom, then left to right.
  std::stable_sort(controls.begin(), controls.end(), [](const Control& a, const Control& b) {
    return a.rect.top != b.rect.top ? a.rect.top < b.rect.top : a.rect.left < b.rect.left;
  });
  return controls;
}

bool IsStatic(const Control& control) {
  return _wcsicmp(control.className.c_str(), L"Static") == 0;
}
bool IsIcon(const Control& control) {
  return IsStatic(control) && (control.style & SS_TYPEMASK) == SS_ICON;
}
bool IsButton(const Control& control) {
  return _wcsicmp(control.className.c_str(), L"Button") == 0;
}
bool IsLink(const Control& control) { return _wcsicmp(control.className.c_str(), L"SysLink") == 0; }

// A standard icon drawn the way a static control draws it: at the top left, default size,
// over the given background, in the screen's colour depth so both sides round alike.
std::vector<std::uint32_t> RenderIcon(LPCWSTR iconId, int width, int height, COLORREF background) {
  const HICON icon = ::LoadIconW(nullptr, iconId);  // shared: never destroyed
  if (icon == nullptr) return {};
  const unique_screen_dc screen(::GetDC(nullptr));
  if (!screen) return {};
  const unique_memory_dc memory(::CreateCompatibleDC(screen.get()));
  const unique_gdi_object bitmap(::CreateCompatibleBitmap(screen.get(), width, height));
  const unique_gdi_object brush(::CreateSolidBrush(background));
  if (!memory || !bitmap || !brush) return {};
  {
    const ScopedSelect select(memory.get(), bitmap.get());
    const RECT all{0, 0, width, height};
    ::FillRect(memory.get(), &all, static_cast<HBRUSH>(brush.get()));
    ::DrawIconEx(memory.get(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
  }
  return PixelsOf(memory.get(), static_cast<HBITMAP>(bitmap.get()), width, height);
}

double Distance(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      sum += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                      static_cast<int>((b[i] >> shift) & 0xFF));
    }
  }
  return sum / (static_cast<double>(a.size()) * 3);
}

bool IsUniform(const std::vector<std::uint32_t>& pixels) {
  return std::all_of(pixels.begin(), pixels.end(), [&](std::uint32_t pixel) {
    return (pixel & 0xFFFFFF) == (pixels[0] & 0xFFFFFF);
  });
}

// Another process's icon handle cannot be read, so the icon is told from the screen: the
// pixels of the icon control are compared with each standard icon drawn here. The control
// may not be painted yet when the dialog has just appeared, hence the retries.
DialogIcon ClassifyIcon(HWND iconControl) {
  RECT rect{};
  if (!::GetWindowRect(iconControl, &rect)) return DialogIcon::Unknown;
  std::vector<std::uint32_t> shown;
  for (int attempt = 0; attempt < 25; ++attempt) {
    shown = CaptureScreen(rect);
    if (!shown.empty() && !IsUniform(shown)) break;
    ::Sleep(kPollMs);
  }
  if (shown.empty() || IsUniform(shown)) return DialogIcon::Unknown;

  const std::uint32_t corner = shown[0];
  const COLORREF background = RGB((corner >> 16) & 0xFF, (corner >> 8) & 0xFF, corner & 0xFF);
  const struct {
    LPCWSTR id;
    DialogIcon icon;
  } candidates[] = {{IDI_INFORMATION, DialogIcon::Information},
                    {IDI_WARNING, DialogIcon::Warning},
                    {IDI_ERROR, DialogIcon::Error},
                    {IDI_QUESTION, DialogIcon::Question}};
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  DialogIcon best = DialogIcon::Unknown;
  double bestDistance = 1e9, secondDistance = 1e9;
  for (const auto& candidate : candidates) {
    const double distance = Distance(shown, RenderIcon(candidate.id, width, height, background));
    if (distance < bestDistance) {
      secondDistance = bestDistance;
      bestDistance = distance;
      best = candidate.icon;
    } else if (distance < secondDistance) {
      secondDistance = distance;
    }
  }
  // Accept only a clear winner that is close to what the screen shows.
  if (bestDistance > 12.0 || bestDistance > 0.5 * secondDistance) return DialogIcon::Unknown;
  return best;
}

}  // namespace

bool IsComplete(HWND dialog) {
  for (const Control& control : ChildrenOf(dialog)) {
    if (IsButton(control) && !ControlText(control.window).empty()) return true;
  }
  return false;
}

DialogRecord ReadDialog(HWND dialog, bool readIcon) {
  DialogRecord record;
  record.caption = WindowTitle(dialog);
  std::vector<std::wstring> taskLabels;
  std::optional<std::wstring> messageText;
  for (const Control& control : ChildrenOf(dialog)) {
    if (IsIcon(control)) {
      // A message box without an icon keeps its icon control, hidden or empty.
      if ((control.style & WS_VISIBLE) == 0 ||
          ::SendMessageW(control.window, STM_GETICON, 0, 0) == 0) {
        continue;
      }
      if (readIcon && record.icon == DialogIcon::None)
        record.icon = ClassifyIcon(control.window);
      else if (record.icon == DialogIcon::None)
        record.icon = DialogIcon::Unknown;
    } else if (IsStatic(control) || IsLink(control)) {
      std::wstring text = ControlText(control.window);
      if (control.id == kMessageBoxTextId)
        messageText = text;
      else
        taskLabels.push_back(text);
      record.statics.push_back(std::move(text));
    } else if (IsButton(control)) {
      record.buttons.push_back(ControlText(control.window));
    }
  }
  if (messageText) {
    record.text = *messageText;
  } else {
    // A task dialog: the main instruction is the first label, the content the second.
    record.isTaskDialog = true;
    if (taskLabels.size() >= 2) {
      record.heading = taskLabels[0];
      record.text = taskLabels[1];
    } else if (taskLabels.size() == 1) {
      record.text = taskLabels[0];
    }
  }
  return record;
}

namespace {

// The OK button, else the only button; null when there is no such button.
HWND ButtonToPress(HWND dialog) {
  std::vector<HWND> buttons;
  for (const Control& control : ChildrenOf(dialog)) {
    if (!IsButton(control)) continue;
    if (control.id == IDOK) return control.window;
    buttons.push_back(control.window);
  }
  return buttons.size() == 1 ? buttons[0] : nullptr;
}

bool IsGone(HWND dialog) { return !::IsWindow(dialog) || !::IsWindowVisible(dialog); }

// How the dialog ended without the driver's press; nullopt while it still shows. Once the
// process has ended its windows are gone, so a program that closes its dialog and ends
// within one look counts as gone with the process.
std::optional<DialogEnd> EndWithoutPress(HWND dialog, HANDLE process) {
  if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return DialogEnd::GoneWithProcess;
  if (IsGone(dialog)) return DialogEnd::Closed;
  return std::nullopt;
}

// Sends a click and reports whether the dialog took it. Task dialogs and message boxes end
// through EndDialog, which hides the dialog before the click's handler returns: a dialog
// still showing once the sent message has come back refused the click.
bool ClickTaken(HWND dialog, HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR ignored = 0;
  return ::SendMessageTimeoutW(target, message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                               &ignored) != 0 &&
         IsGone(dialog);
}

}  // namespace

// Presses the OK (or only) button the way a click does (WM_COMMAND with BN_CLICKED, which
// both task dialogs and message boxes handle), then through the button itself (BM_CLICK).
// When neither ends the dialog, posts WM_CLOSE and waits for it to go.
DialogEnd Dismiss(HWND dialog, HANDLE process, std::chrono::milliseconds dismissTimeout,
                  Clock::time_point deadline) {
  if (const auto end = EndWithoutPress(dialog, process)) return *end;
  if (const HWND button = ButtonToPress(dialog); button != nullptr) {
    const WPARAM command = MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED);
    if (ClickTaken(dialog, dialog, WM_COMMAND, command, reinterpret_cast<LPARAM>(button)) ||
        ClickTaken(dialog, button, BM_CLICK, 0, 0)) {
      return DialogEnd::OkPressed;
    }
  }
  ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  const Clock::time_point until = std::min(deadline, Clock::now() + dismissTimeout);
  for (;;) {
    if (const auto end = EndWithoutPress(dialog, process)) return *end;
    if (Clock::now() >= until) return DialogEnd::StillShowing;
    ::WaitForSingleObject(process, kPollMs);
  }
}

std::vector<HWND> DialogsOf(DWORD processId) {
  std::vector<HWND> dialogs;
  for (HWND window : TopLevelWindows()) {
    if (ProcessOf(window) == processId && ::IsWindowVisible(window) &&
        ClassName(window) == L"#32770") {
      dialogs.push_back(window);
    }
  }
  return dialogs;
}

bool HasVisibleWindow(DWORD processId) {
  const std::vector<HWND> all = TopLevelWindows();
  return std::any_of(all.begin(), all.end(), [&](HWND window) {
    return ProcessOf(window) == processId && ::IsWindowVisible(window) &&
           ClassName(window) != L"#32770" && ::GetWindow(window, GW_OWNER) == nullptr;
  });
}

const wchar_t* IconName(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::None:
      return L"none";
    case DialogIcon::Information:
      return L"information";
    case DialogIcon::Warning:
      return L"warning";
    case DialogIcon::Error:
      return L"error";
    case DialogIcon::Question:
      return L"question";
    case DialogIcon::Unknown:
      break;
  }
  return L"unknown";
}

const wchar_t* EndName(DialogEnd end) {
  switch (end) {
    case DialogEnd::OkPressed:
      return L"OK pressed";
    case DialogEnd::Closed:
      return L"closed without the press";
    case DialogEnd::GoneWithProcess:
      return L"gone with the process";
    case DialogEnd::StillShowing:
      break;
  }
  return L"STILL SHOWING";
}

}  // namespace qn::tools
