#include "configtool/win32/config_window.h"

#include <commctrl.h>

#include <array>
#include <exception>
#include <iterator>
#include <string>
#include <utility>

#include "common/error.h"
#include "configtool/win32/resources.h"
#include "configtool/win32/unique_imagelist.h"
#include "os/win32/dialogs_win32.h"
#include "os/win32/unique_gdi.h"
#include "os/win32/wide.h"

namespace qn::configtool::win32 {
namespace {

using os::win32::FromWide;
using os::win32::ToWide;

constexpr wchar_t kClassName[] = L"TF_MainConfig";
constexpr wchar_t kCaption[] = L">Quillon< for Mondrel - Konfiguration";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
// The client area and the font at 96 dpi.
constexpr SIZE kClientSize{317, 432};
constexpr int kFontHeight = 11;
constexpr wchar_t kFontFace[] = L"Tahoma";
// The button pictures and their distance from the button's left edge, at 96 dpi.
constexpr int kImageSize = 24;
constexpr int kImageMargin = 10;
// A label's distance above its edit, and its height, at 96 dpi.
constexpr int kLabelGap = 3;
constexpr int kLabelHeight = 13;

// A child control: class, text, styles and its place in client pixels at 96 dpi.
struct ControlLayout {
  const wchar_t* className;
  const wchar_t* text;
  DWORD style;
  DWORD exStyle;
  RECT place;  // left, top, width, height
};

constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;

constexpr RECT LabelAbove(int left, int editTop, int width) {
  return {left, editTop - kLabelGap - kLabelHeight, width, kLabelHeight};
}

// In the order of Control.
constexpr ControlLayout kControls[] = {
    {WC_BUTTONW, L"&Speichern", kButton, 0, {99, 392, 100, 32}},
    {WC_BUTTONW, L"&Schlie\u00dfen", kButton, 0, {205, 392, 100, 32}},
    {WC_BUTTONW, L"ELO Indexserver", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, {8, 8, 297, 210}},
    {WC_STATICW, L"Benutzer", kLabel, 0, LabelAbove(24, 48, 250)},
    {WC_EDITW, L"", kEdit, WS_EX_CLIENTEDGE, {24, 48, 250, 21}},
    {WC_STATICW, L"Passwort", kLabel, 0, LabelAbove(24, 96, 250)},
    {WC_EDITW, L"", kEdit | ES_PASSWORD, WS_EX_CLIENTEDGE, {24, 96, 250, 21}},
    {WC_STATICW, L"WSDL Location", kLabel, 0, LabelAbove(24, 144, 250)},
    {WC_EDITW, L"", kEdit, WS_EX_CLIENTEDGE, {24, 144, 250, 21}},
    {WC_BUTTONW, L"Verbinde", kButton, 0, {24, 171, 75, 25}},
    {WC_STATICW, L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW | SS_NOTIFY, 0, {105, 175, 17, 17}},
};
static_assert(std::size(kControls) == static_cast<std::size_t>(Control::Count));

constexpr WORD IdOf(Control control) { return static_cast<WORD>(100 + static_cast<int>(control)); }

int Scale(int value, UINT dpi) { return ::MulDiv(value, static_cast<int>(dpi), 96); }

// The per-monitor DPI functions exist from Windows 10 version 1607 on; before that the
// system DPI applies to every window, and the classic functions give it.
template <typename Function>
Function User32Function(const char* name) {
  const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  // FARPROC goes through the generic function pointer type, which converts to any other.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(user32, name)));
}

UINT DpiOf(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  const os::win32::unique_screen_dc screen(::GetDC(nullptr));
  const int dpi = screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

RECT WindowRectFor(SIZE client, UINT dpi) {
  RECT rect{0, 0, Scale(client.cx, dpi), Scale(client.cy, dpi)};
  using AdjustFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = User32Function<AdjustFunction>("AdjustWindowRectExForDpi");
  if (adjustForDpi == nullptr || !adjustForDpi(&rect, kStyle, FALSE, kExStyle, dpi)) {
    ::AdjustWindowRectEx(&rect, kStyle, FALSE, kExStyle);
  }
  return rect;
}

COLORREF LedColour(LedState state) {
  switch (state) {
    case LedState::Green:
      return RGB(0, 255, 0);
    case LedState::Red:
      return RGB(255, 0, 0);
    case LedState::Grey:
      break;
  }
  return RGB(128, 128, 128);
}

// One picture of the buttons at the size for this DPI, as a list of its own; empty when
// it cannot be loaded (the button then shows its caption alone).
os::win32::unique_himagelist LoadButtonImage(HINSTANCE instance, int id, UINT dpi) {
  const int size = Scale(kImageSize, dpi);
  os::win32::unique_himagelist images(::ImageList_Create(size, size, ILC_COLOR32, 1, 0));
  if (!images) return images;
  const os::win32::unique_hicon icon(static_cast<HICON>(
      ::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
  if (!icon || ::ImageList_AddIcon(images.get(), icon.get()) < 0) return {};
  return images;
}

}  // namespace

const wchar_t* LedText(LedState state) noexcept {
  switch (state) {
    case LedState::Green:
      return L"Verbindung: erfolgreich";
    case LedState::Red:
      return L"Verbindung: fehlgeschlagen";
    case LedState::Grey:
      break;
  }
  return L"Verbindung: ungetestet";
}

ConfigWindow::ConfigWindow(HINSTANCE instance, MainConfigPlatform platform, ShownMessages* shown)
    : instance_(instance), shown_(shown), controller_(*this, platform) {}

ConfigWindow::~ConfigWindow() = default;

bool ConfigWindow::Create() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &ConfigWindow::WindowProc;
  windowClass.hInstance = instance_;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kClassName;
  if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    ReportNoWindow(::GetLastError());
    return false;
  }
  // Created where the system puts a new window, then sized for the DPI of that monitor
  // and centred on it.
  HWND created =
      ::CreateWindowExW(kExStyle, kClassName, kCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        kClientSize.cx, kClientSize.cy, nullptr, nullptr, instance_, this);
  if (created == nullptr) {
    ReportNoWindow(::GetLastError());
    return false;
  }

  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(created, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT frame = WindowRectFor(kClientSize, dpi_);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const RECT& work = monitor.rcWork;
  ::SetWindowPos(created, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);

  controller_.FormCreate();
  if (terminate_) {
    window_.reset();
    return false;
  }
  return true;
}

void ConfigWindow::ShowError(const String& text) { ShowMessage(os::ErrorDialog(text)); }

void ConfigWindow::ReportNoWindow(DWORD error) {
  ShowError(u"Das Fenster konnte nicht erstellt werden: " + os::win32::SystemMessage(error));
}

void ConfigWindow::Show(int showCommand) {
  if (!window_) return;
  ::ShowWindow(window_.get(), showCommand);
  ::UpdateWindow(window_.get());
}

int ConfigWindow::RunMessageLoop() {
  MSG message{};
  while (window_) {
    const BOOL result = ::GetMessageW(&message, nullptr, 0, 0);
    if (result == 0 || result == -1) break;
    // Tab, the arrow keys, mnemonics and the space bar work as in a dialog.
    if (window_ && ::IsDialogMessageW(window_.get(), &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

LRESULT CALLBACK ConfigWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ConfigWindow* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<ConfigWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_.reset(window);
  } else {
    self = reinterpret_cast<ConfigWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // The window is gone; its owner must not destroy it again.
    static_cast<void>(self->window_.release());
    self->controls_ = {};
    self->tooltip_ = nullptr;
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  return self->HandleMessage(window, message, wParam, lParam);
}

// `window` rather than window_: while DestroyWindow runs, window_ is already empty and
// the window still receives messages (deactivation, WM_DESTROY, a WM_GETTEXT of a tool).
LRESULT ConfigWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item.hwndItem != Item(Control::Led)) break;
      OnDrawLed(item);
      return TRUE;
    }
    case WM_NOTIFY: {
      // The LED's tooltip says what its colour means.
      auto& info = *reinterpret_cast<NMTTDISPINFOW*>(lParam);
      if (info.hdr.code != TTN_GETDISPINFOW) break;
      info.lpszText = const_cast<wchar_t*>(LedText(led_));
      return 0;
    }
    case WM_SETCURSOR:
      if (!waiting_) break;
      ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
      return TRUE;
    case WM_ACTIVATE:
      // Back to the control that had the focus when the window was left.
      if (LOWORD(wParam) == WA_INACTIVE) {
        focus_ = ::GetFocus();
      } else if (focus_ != nullptr && ::IsChild(window, focus_)) {
        ::SetFocus(focus_);
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      const auto& suggested = *reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(window, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      Layout(HIWORD(wParam));
      return 0;
    }
    case WM_CLOSE:
      // The close box, the system menu, Alt+F4 and "&Schließen" all end here.
      controller_.FormClose();
      window_.reset();
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void ConfigWindow::OnCreate() {
  HWND window = window_.get();
  for (std::size_t i = 0; i < std::size(kControls); ++i) {
    const ControlLayout& spec = kControls[i];
    controls_[i] = ::CreateWindowExW(
        spec.exStyle, spec.className, spec.text, spec.style, 0, 0, 0, 0, window,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IdOf(static_cast<Control>(i)))), instance_,
        nullptr);
  }
  ::SendMessageW(Item(Control::Password), EM_SETPASSWORDCHAR, L'*', 0);
  // An edit holds at most 30000 characters unless told otherwise: a longer value from
  // Config.xml must arrive whole.
  for (const Control edit : {Control::User, Control::Password, Control::Wsdl}) {
    ::SendMessageW(Item(edit), EM_SETLIMITTEXT, 0, 0);
  }
  ::SetWindowTextW(Item(Control::Led), LedText(led_));

  tooltip_ = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                               window, nullptr, instance_, nullptr);
  if (tooltip_ != nullptr) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(Item(Control::Led));
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }

  dpi_ = DpiOf(window);
  Layout(dpi_);
  focus_ = Item(Control::Save);
  ::SetFocus(focus_);
}

void ConfigWindow::Layout(UINT dpi) {
  dpi_ = dpi;
  LOGFONTW font{};
  font.lfHeight = -Scale(kFontHeight, dpi);
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  wcscpy_s(font.lfFaceName, kFontFace);
  os::win32::unique_gdi_object newFont(::CreateFontIndirectW(&font));

  for (std::size_t i = 0; i < std::size(kControls); ++i) {
    const RECT& place = kControls[i].place;
    ::SetWindowPos(controls_[i], nullptr, Scale(place.left, dpi), Scale(place.top, dpi),
                   Scale(place.right, dpi), Scale(place.bottom, dpi),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (newFont)
      ::SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(newFont.get()), TRUE);
  }
  // The controls use the new font now; the old one may go.
  if (newFont) font_ = std::move(newFont);

  // ImL_Buttons: index 0 closes, index 1 saves. A button reads a list of several images
  // as one image per state (normal, hot, pressed, ...), so each picture is handed to its
  // button in a list of its own.
  std::array<os::win32::unique_himagelist, 2> newImages{
      LoadButtonImage(instance_, QN_IDI_BUTTON_CLOSE, dpi),
      LoadButtonImage(instance_, QN_IDI_BUTTON_SAVE, dpi)};
  const std::pair<Control, std::size_t> buttons[] = {{Control::Save, 1}, {Control::Close, 0}};
  for (const auto& [button, index] : buttons) {
    BUTTON_IMAGELIST list{};
    list.himl = newImages[index].get();
    list.margin.left = Scale(kImageMargin, dpi);
    list.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    ::SendMessageW(Item(button), BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
  }
  images_ = std::move(newImages);
}

void ConfigWindow::OnDrawLed(const DRAWITEMSTRUCT& item) const {
  HDC dc = item.hDC;
  const RECT& rect = item.rcItem;
  ::FillRect(dc, &rect, ::GetSysColorBrush(COLOR_BTNFACE));
  const int rim = Scale(1, dpi_);
  const os::win32::unique_gdi_object pen(::CreatePen(PS_SOLID, rim, RGB(64, 64, 64)));
  const os::win32::unique_gdi_object brush(::CreateSolidBrush(LedColour(led_)));
  const HGDIOBJ oldPen = ::SelectObject(dc, pen.get());
  const HGDIOBJ oldBrush = ::SelectObject(dc, brush.get());
  ::Ellipse(dc, rect.left + rim, rect.top + rim, rect.right - rim, rect.bottom - rim);
  // A small reflection up left makes it read as a lamp.
  const int width = rect.right - rect.left;
  const int shine = width / 4;
  const os::win32::unique_gdi_object white(::CreateSolidBrush(RGB(255, 255, 255)));
  ::SelectObject(dc, ::GetStockObject(NULL_PEN));
  ::SelectObject(dc, white.get());
  ::Ellipse(dc, rect.left + shine, rect.top + shine, rect.left + 2 * shine, rect.top + 2 * shine);
  ::SelectObject(dc, oldBrush);
  ::SelectObject(dc, oldPen);
}

void ConfigWindow::OnCommand(WORD id, WORD code) {
  try {
    if (code == EN_CHANGE) {
      if (id == IdOf(Control::User)) controller_.LEdit_IXUserChange(TextOf(Control::User));
      if (id == IdOf(Control::Password)) {
        controller_.LEdit_IXPasswortChange(TextOf(Control::Password));
      }
      if (id == IdOf(Control::Wsdl)) controller_.LEdit_IXWSDLChange(TextOf(Control::Wsdl));
      return;
    }
    if (code != BN_CLICKED) return;
    if (id == IdOf(Control::Connect)) controller_.B_IXConectionClick();
    if (id == IdOf(Control::Save)) controller_.B_SpeichernClick();
    if (id == IdOf(Control::Close)) controller_.B_AbbrechenClick();
  } catch (const std::exception& error) {
    // Only the window's own work can get here (the controller reports its failures).
    ShowError(MessageOf(error));
  }
}

String ConfigWindow::TextOf(Control control) const {
  HWND item = Item(control);
  const int length = ::GetWindowTextLengthW(item);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(item, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied < 0 ? 0 : copied));
  return FromWide(text);
}

void ConfigWindow::SetFieldText(MainConfigField field, const String& text) {
  const Control control = field == MainConfigField::User       ? Control::User
                          : field == MainConfigField::Password ? Control::Password
                                                               : Control::Wsdl;
  // An edit reports every WM_SETTEXT as a change; a person's edit reports only real
  // ones, and so does this.
  if (TextOf(control) == text) return;
  ::SetWindowTextW(Item(control), ToWide(text).c_str());
}

void ConfigWindow::EnableEditing(bool enabled) {
  for (const Control control :
       {Control::UserLabel, Control::User, Control::PasswordLabel, Control::Password,
        Control::WsdlLabel, Control::Wsdl, Control::Connect, Control::Save}) {
    ::EnableWindow(Item(control), enabled ? TRUE : FALSE);
  }
}

void ConfigWindow::SetLed(LedState state) {
  led_ = state;
  HWND led = Item(Control::Led);
  ::SetWindowTextW(led, LedText(state));
  ::InvalidateRect(led, nullptr, TRUE);
  ::UpdateWindow(led);
}

void ConfigWindow::ShowMessage(const os::MessageDialog& dialog) {
  // Owned by the window once it shows, so that it is modal to it; before that (while
  // FormCreate runs) a message of its own with its own taskbar button.
  HWND owner = window_ && ::IsWindowVisible(window_.get()) ? window_.get() : nullptr;
  os::win32::Win32Dialogs screen(owner);
  if (shown_) {
    RecordingDialogs(screen, *shown_).ShowMessage(dialog);
  } else {
    screen.ShowMessage(dialog);
  }
}

void ConfigWindow::Close() {
  if (window_) ::SendMessageW(window_.get(), WM_CLOSE, 0, 0);
}

void ConfigWindow::Terminate() { terminate_ = true; }

void ConfigWindow::SetWaitCursor(bool on) noexcept {
  waiting_ = on;
  ::SetCursor(::LoadCursorW(nullptr, on ? IDC_WAIT : IDC_ARROW));
}

}  // namespace qn::configtool::win32
