#include "uidriver/uidriver.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/report.h"
#include "os/win32/unique_handle.h"
#include "regdump/regdump.h"

namespace qn::tools {
namespace {

using os::win32::unique_gdi_object;
using os::win32::unique_handle;
using os::win32::unique_memory_dc;
using os::win32::unique_screen_dc;
using Clock = std::chrono::steady_clock;

constexpr DWORD kPollMs = 20;
constexpr UINT kMessageTimeoutMs = 2000;
// The text control of a classic message box carries this id, task dialog labels carry 0.
constexpr int kMessageBoxTextId = 0xFFFF;

// Puts a GDI object into a DC for one scope and puts the old one back.
class ScopedSelect {
 public:
  ScopedSelect(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(::SelectObject(dc, object)) {}
  ScopedSelect(const ScopedSelect&) = delete;
  ScopedSelect& operator=(const ScopedSelect&) = delete;
  ~ScopedSelect() { ::SelectObject(dc_, old_); }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

std::wstring ClassName(HWND window) {
  wchar_t buffer[256] = {};
  const int length = ::GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, static_cast<size_t>(std::max(length, 0)));
}

// WM_GETTEXT is marshalled between processes; the timeout keeps a hung dialog from
// blocking the driver.
std::wstring ControlText(HWND control) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             kMessageTimeoutMs, &length)) {
    return {};
  }
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(control, WM_GETTEXT, text.size(),
                             reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             kMessageTimeoutMs, &copied)) {
    return {};
  }
  text.resize(std::min<size_t>(copied, length));
  return text;
}

std::wstring WindowTitle(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(copied, 0)));
  return text;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

// Visible top-level dialog windows ("#32770") that belong to the process.
std::vector<HWND> DialogsOf(DWORD processId) {
  std::vector<HWND> all;
  ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
  std::vector<HWND> dialogs;
  for (HWND window : all) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == processId && ::IsWindowVisible(window) && ClassName(window) == L"#32770") {
      dialogs.push_back(window);
    }
  }
  return dialogs;
}

struct Control {
  HWND window;
  std::wstring className;
  LONG style;
  int id;
  RECT rect;
};

std::vector<Control> ChildrenOf(HWND dialog) {
  std::vector<HWND> windows;
  ::EnumChildWindows(dialog, CollectWindow, reinterpret_cast<LPARAM>(&windows));
  std::vector<Control> controls;
  for (HWND window : windows) {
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

// 32-bit top-down pixels of a bitmap selected into a DC.
std::vector<std::uint32_t> PixelsOf(HDC dc, HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  if (::GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) ==
      0) {
    pixels.clear();
  }
  return pixels;
}

// What the screen shows in the rectangle, in the screen's own colour depth.
std::vector<std::uint32_t> CaptureScreen(const RECT& rect) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return {};
  const unique_screen_dc screen(::GetDC(nullptr));
  if (!screen) return {};
  const unique_memory_dc memory(::CreateCompatibleDC(screen.get()));
  const unique_gdi_object bitmap(::CreateCompatibleBitmap(screen.get(), width, height));
  if (!memory || !bitmap) return {};
  {
    const ScopedSelect select(memory.get(), bitmap.get());
    if (!::BitBlt(memory.get(), 0, 0, width, height, screen.get(), rect.left, rect.top, SRCCOPY)) {
      return {};
    }
  }
  return PixelsOf(memory.get(), static_cast<HBITMAP>(bitmap.get()), width, height);
}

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

// True once the dialog has a labelled button: until then Wine may still be building
// it, and its texts would read back empty.
bool IsComplete(HWND dialog) {
  for (const Control& control : ChildrenOf(dialog)) {
    if (IsButton(control) && !ControlText(control.window).empty()) return true;
  }
  return false;
}

DialogRecord ReadDialog(HWND dialog, bool readIcons) {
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
      if (readIcons && record.icon == DialogIcon::None)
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

// Presses the OK (or only) button the way a click does (WM_COMMAND with BN_CLICKED, which
// both task dialogs and message boxes handle), then through the button itself (BM_CLICK).
// When neither ends the dialog, posts WM_CLOSE and waits for it to go.
DialogEnd Dismiss(HWND dialog, HANDLE process, const RunOptions& options,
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
  const Clock::time_point until = std::min(deadline, Clock::now() + options.dismissTimeout);
  for (;;) {
    if (const auto end = EndWithoutPress(dialog, process)) return *end;
    if (Clock::now() >= until) return DialogEnd::StillShowing;
    ::WaitForSingleObject(process, kPollMs);
  }
}

struct Started {
  unique_handle process;  // empty when the start failed
  DWORD processId = 0;
  DWORD error = 0;  // GetLastError of CreateProcessW
};

// Starts the command line as it stands: no application name, so that its first token
// names the executable, as when Windows starts a URL handler.
Started StartProcess(const std::wstring& commandLine) {
  Started started;
  // CreateProcessW may write into the command line buffer, so it gets its own copy.
  std::wstring buffer = commandLine;
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    started.error = ::GetLastError();
    return started;
  }
  started.process.reset(info.hProcess);
  const unique_handle thread(info.hThread);
  started.processId = info.dwProcessId;
  return started;
}

}  // namespace

namespace {

// Messages sent by Deliver whose handling the program has reported back, by number.
thread_local std::set<ULONG_PTR> delivered;
thread_local ULONG_PTR lastDelivery = 0;

void CALLBACK Delivered(HWND, UINT, ULONG_PTR number, LRESULT) { delivered.insert(number); }

// Visible top-level windows of the process that are not dialogs.
bool HasVisibleWindow(DWORD processId) {
  std::vector<HWND> all;
  ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
  return std::any_of(all.begin(), all.end(), [&](HWND window) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    return owner == processId && ::IsWindowVisible(window) && ClassName(window) != L"#32770" &&
           ::GetWindow(window, GW_OWNER) == nullptr;
  });
}

}  // namespace

DrivenProgram::DrivenProgram(const std::wstring& commandLine, const RunOptions& options)
    : options_(options), deadline_(Clock::now() + options.timeout) {
  Started started = StartProcess(commandLine);
  if (!started.process) {
    throw std::runtime_error("CreateProcessW failed with error " + std::to_string(started.error));
  }
  process_ = std::move(started.process);
  processId_ = started.processId;
}

DrivenProgram::DrivenProgram(unique_handle process, DWORD processId, const RunOptions& options,
                             std::chrono::steady_clock::time_point deadline)
    : options_(options), deadline_(deadline), process_(std::move(process)), processId_(processId) {}

RunResult RunProgram(const std::wstring& commandLine, const RunOptions& options) {
  RunResult result;
  const Clock::time_point deadline = Clock::now() + options.timeout;
  Started started = StartProcess(commandLine);
  if (!started.process) {
    result.startError = started.error;
    return result;
  }
  result.started = true;
  DrivenProgram program(std::move(started.process), started.processId, options, deadline);
  result.timedOut = !program.WaitForExit();
  result.dialogs = program.TakeDialogs();
  result.exitCode = program.ExitCode();
  return result;
}

DrivenProgram::~DrivenProgram() {
  if (::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
    ::TerminateProcess(process_.get(), kTerminatedExitCode);
    ::WaitForSingleObject(process_.get(), 5000);
  }
}

bool DrivenProgram::Poll() {
  if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return true;
  if (HasVisibleWindow(processId_)) showedWindow_ = true;
  for (HWND dialog : DialogsOf(processId_)) {
    if (std::find(handled_.begin(), handled_.end(), dialog) != handled_.end() ||
        !IsComplete(dialog)) {
      continue;
    }
    handled_.push_back(dialog);
    DialogRecord& record = dialogs_.emplace_back(ReadDialog(dialog, options_.readIcons));
    record.end = Dismiss(dialog, process_.get(), options_, deadline_);
    if (record.end == DialogEnd::StillShowing) {
      stuck_ = true;
      break;
    }
  }
  // A window handle may be reused by a later dialog once the earlier one is destroyed.
  std::erase_if(handled_, [](HWND dialog) { return !::IsWindow(dialog); });
  return false;
}

HWND DrivenProgram::WaitForWindow(std::wstring_view caption) {
  const std::wstring wanted(caption);
  for (;;) {
    if (Poll()) return nullptr;
    HWND window = ::FindWindowW(nullptr, wanted.c_str());
    if (window != nullptr && ::IsWindowVisible(window)) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(window, &owner);
      // Shown, and the program takes messages again: a window shown at the end of a long
      // start counts as hung until its thread next looks at its queue, and until then
      // the driver's reads of its controls would be refused.
      if (owner == processId_) return Deliver(window, WM_NULL, 0, 0) ? window : nullptr;
    }
    if (Clock::now() >= deadline_) {
      timedOut_ = true;
      return nullptr;
    }
    ::WaitForSingleObject(process_.get(), kPollMs);
  }
}

bool DrivenProgram::Deliver(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  const ULONG_PTR number = ++lastDelivery;
  if (!::SendMessageCallbackW(target, message, wParam, lParam, Delivered, number)) return false;
  for (;;) {
    // The callback runs when this thread looks at its messages.
    MSG pending{};
    while (::PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&pending);
    if (delivered.erase(number) != 0) return true;
    if (Poll()) return false;
    if (Clock::now() >= deadline_) {
      timedOut_ = true;
      return false;
    }
    const HANDLE process = process_.get();
    ::MsgWaitForMultipleObjects(1, &process, FALSE, kPollMs, QS_ALLINPUT);
  }
}

bool DrivenProgram::WaitForExit() {
  for (;;) {
    if (Poll()) return true;
    if (stuck_ || Clock::now() >= deadline_) {
      timedOut_ = true;
      ::TerminateProcess(process_.get(), kTerminatedExitCode);
      ::WaitForSingleObject(process_.get(), 5000);
      return false;
    }
    ::WaitForSingleObject(process_.get(), kPollMs);
  }
}

std::vector<DialogRecord> DrivenProgram::TakeDialogs() { return std::exchange(dialogs_, {}); }

DWORD DrivenProgram::ExitCode() const {
  DWORD code = 0;
  ::GetExitCodeProcess(process_.get(), &code);
  return code;
}

namespace {

// The first visible child of the window of this class with this text, in z-order.
HWND VisibleChild(HWND window, const wchar_t* className, std::wstring_view text) {
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (_wcsicmp(ClassName(child).c_str(), className) == 0 && ::IsWindowVisible(child) &&
        ControlText(child) == text) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace

HWND WindowDriver::Button(std::wstring_view caption) const {
  return VisibleChild(window_, L"Button", caption);
}

HWND WindowDriver::Labelled(std::wstring_view label) const {
  HWND labelControl = VisibleChild(window_, L"Static", label);
  return labelControl == nullptr ? nullptr : ::GetWindow(labelControl, GW_HWNDNEXT);
}

std::wstring WindowDriver::Text(HWND control) const { return ControlText(control); }

bool WindowDriver::Enabled(HWND control) const { return ::IsWindowEnabled(control) != FALSE; }

bool WindowDriver::Type(HWND edit, std::wstring_view text) {
  if (!Enabled(edit)) return false;
  for (const wchar_t key : text) {
    if (!program_.Deliver(edit, WM_CHAR, key, 1)) return false;
  }
  return true;
}

bool WindowDriver::Clear(HWND edit) {
  return Enabled(edit) && program_.Deliver(edit, EM_SETSEL, 0, -1) &&
         program_.Deliver(edit, WM_CHAR, VK_BACK, 1);
}

bool WindowDriver::Press(HWND button) {
  return Enabled(button) && program_.Deliver(button, BM_CLICK, 0, 0);
}

void WindowDriver::Close() { ::PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0); }

HWND WindowDriver::Focused() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  const DWORD thread = ::GetWindowThreadProcessId(window_, nullptr);
  return ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

bool WindowDriver::Key(WORD virtualKey) {
  HWND target = Focused();
  if (target == nullptr) return false;
  const UINT scanCode = ::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  const LPARAM down = 1 | (static_cast<LPARAM>(scanCode) << 16);
  const LPARAM up = down | (LPARAM{1} << 30) | (LPARAM{1} << 31);
  return ::PostMessageW(target, WM_KEYDOWN, virtualKey, down) &&
         ::PostMessageW(target, WM_KEYUP, virtualKey, up);
}

HWND WindowDriver::WaitForFocusMove(HWND from) {
  // Each round trip lets the program run its queue, which holds the posted keys.
  for (int round = 0; round < 100; ++round) {
    HWND now = Focused();
    if (now != nullptr && now != from) return now;
    if (!program_.Deliver(window_, WM_NULL, 0, 0)) return nullptr;
    ::Sleep(20);
  }
  return nullptr;
}

COLORREF WindowDriver::CentreColour(HWND control) const {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  const LONG x = (rect.left + rect.right) / 2;
  const LONG y = (rect.top + rect.bottom) / 2;
  const std::vector<std::uint32_t> pixel = CaptureScreen({x, y, x + 1, y + 1});
  if (pixel.empty()) return CLR_INVALID;
  // 0x00RRGGBB from the DIB to COLORREF's 0x00BBGGRR.
  return RGB((pixel[0] >> 16) & 0xFF, (pixel[0] >> 8) & 0xFF, pixel[0] & 0xFF);
}

bool WindowDriver::SaveScreenshot(const std::wstring& path) const {
  RECT rect{};
  ::GetWindowRect(window_, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const std::vector<std::uint32_t> pixels = CaptureScreen(rect);
  if (pixels.empty()) return false;
  const int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // bottom up
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<DWORD>(stride * height);
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  for (int y = height - 1; y >= 0; --y) {
    std::string row(static_cast<size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      row[x * 3] = static_cast<char>(pixel & 0xFF);
      row[x * 3 + 1] = static_cast<char>((pixel >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<char>((pixel >> 16) & 0xFF);
    }
    bytes += row;
  }
  const os::win32::unique_file out(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return out &&
         ::WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

std::optional<std::wstring> HandlerCommandLine(std::wstring_view url) {
  const size_t colon = url.find(L':');
  if (colon == std::wstring_view::npos || colon == 0) return std::nullopt;
  const std::wstring key = std::wstring(url.substr(0, colon)) + L"\\shell\\open\\command";
  const std::optional<RegValue> command = ReadValue(HKEY_CLASSES_ROOT, key, L"");
  if (!command || (command->type != REG_SZ && command->type != REG_EXPAND_SZ)) return std::nullopt;
  std::wstring result = command->Text();
  if (command->type == REG_EXPAND_SZ) {
    const DWORD size = ::ExpandEnvironmentStringsW(result.c_str(), nullptr, 0);
    std::wstring expanded(size, L'\0');
    const DWORD written = ::ExpandEnvironmentStringsW(result.c_str(), expanded.data(), size);
    if (written != 0 && written <= size) result.assign(expanded.c_str());
  }
  for (size_t at = result.find(L"%1"); at != std::wstring::npos; at = result.find(L"%1", at)) {
    result.replace(at, 2, url);
    at += url.size();
  }
  return result;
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

std::wstring FormatReport(const RunResult& result) {
  if (!result.started) {
    return L"not started: CreateProcessW failed with error " + std::to_wstring(result.startError) +
           L"\n";
  }
  std::wstring report;
  for (size_t i = 0; i < result.dialogs.size(); ++i) {
    const DialogRecord& dialog = result.dialogs[i];
    report += L"dialog " + std::to_wstring(i + 1) + L": ";
    report += dialog.isTaskDialog ? L"task dialog" : L"message box";
    report += L" caption=" + Quoted(dialog.caption);
    if (dialog.isTaskDialog) report += L" heading=" + Quoted(dialog.heading);
    report += L" text=" + Quoted(dialog.text);
    report += L" icon=";
    report += IconName(dialog.icon);
    report += L" buttons=[";
    for (size_t b = 0; b < dialog.buttons.size(); ++b) {
      report += (b == 0 ? L"" : L", ") + Quoted(dialog.buttons[b]);
    }
    report += L"] ";
    report += EndName(dialog.end);
    report += L"\n";
  }
  if (result.timedOut) {
    report += L"timeout: process terminated\n";
  } else {
    wchar_t hex[16];
    std::swprintf(hex, 16, L"0x%08lX", static_cast<unsigned long>(result.exitCode));
    report += L"exit code " + std::to_wstring(result.exitCode) + L" (" + hex + L")\n";
  }
  return report;
}

}  // namespace qn::tools
