#pragma once

#include <windows.h>

#include <array>
#include <cstddef>

#include "common/diagnostic_log.h"
#include "configtool/main_config.h"
#include "configtool/win32/unique_imagelist.h"
#include "os/win32/unique_gdi.h"

namespace qn::configtool::win32 {

// The child controls of the window, in z-order, which is also the tab order: each
// edit's label comes right before it, so that the label is the edit's accessible name.
enum class Control : std::size_t {
  Save,       // "&Speichern"
  Close,      // "&Schließen"
  Group,      // "ELO Indexserver"
  UserLabel,  // "Benutzer"
  User,       // LEdit_IXUser
  PasswordLabel,
  Password,  // LEdit_IXPasswort
  WsdlLabel,
  Wsdl,     // LEdit_IXWSDL
  Connect,  // "Verbinde"
  Led,      // JvLED_IXConnection
  Count
};

// The accessible name of the LED (its window text and tooltip) for each state.
const wchar_t* LedText(LedState state) noexcept;

// TF_MainConfig's window: creates the controls, forwards their notifications to the
// controller and carries out what the controller asks. Holds no logic of its own.
class ConfigWindow final : public MainConfigView {
 public:
  // Each message shown is also noted in shown, when given.
  ConfigWindow(HINSTANCE instance, MainConfigPlatform platform, ShownMessages* shown = nullptr);
  ConfigWindow(const ConfigWindow&) = delete;
  ConfigWindow& operator=(const ConfigWindow&) = delete;
  ~ConfigWindow() override;

  // Creates the window hidden, centred on its monitor, and runs FormCreate. False when
  // the window failed or the controller asked the program to end: the window is gone
  // and was never shown.
  bool Create();
  void Show(int showCommand);
  // Runs the message loop until the window is destroyed.
  int RunMessageLoop();

  // MainConfigView
  void SetFieldText(MainConfigField field, const String& text) override;
  void EnableEditing(bool enabled) override;
  void SetLed(LedState state) override;
  void ShowMessage(const os::MessageDialog& dialog) override;
  void Close() override;
  void Terminate() override;
  void SetWaitCursor(bool on) noexcept override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(WORD id, WORD code);
  void OnCreate();
  void OnDrawLed(const DRAWITEMSTRUCT& item) const;
  // Places, sizes and fonts every control, and loads the button images, for this DPI.
  void Layout(UINT dpi);
  HWND Item(Control control) const noexcept { return controls_[static_cast<std::size_t>(control)]; }
  String TextOf(Control control) const;
  void ShowError(const String& text);
  // Says why the program ends without its window.
  void ReportNoWindow(DWORD error);

  HINSTANCE instance_;
  ShownMessages* shown_;
  TF_MainConfig controller_;
  os::win32::unique_hwnd window_;
  std::array<HWND, static_cast<std::size_t>(Control::Count)> controls_{};
  HWND tooltip_ = nullptr;  // owned by the window, destroyed with it
  os::win32::unique_gdi_object font_;
  // The pictures of ImL_Buttons, one list each (see Layout).
  std::array<os::win32::unique_himagelist, 2> images_;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  LedState led_ = LedState::Grey;
  HWND focus_ = nullptr;  // the control to give the focus back to on activation
  bool terminate_ = false;
  bool waiting_ = false;
};

}  // namespace qn::configtool::win32
