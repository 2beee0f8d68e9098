// Entry of qn_Mondrel_config: one window that edits, tests and saves the Indexserver
// connection in Config.xml beside the executable. Takes no arguments.
#include <windows.h>

#include <commctrl.h>

#include "configtool/win32/config_window.h"
#include "elo/win32/sessions_win32.h"
#include "os/win32/com.h"
#include "os/win32/environment_win32.h"
#include "os/win32/file_system_win32.h"
#include "os/win32/xml_msxml.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  namespace win32 = qn::os::win32;
  // MSXML is reached through COM; the window's thread is a single-threaded apartment.
  win32::ComApartment com;

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES;
  ::InitCommonControlsEx(&controls);

  win32::Win32Environment environment;
  win32::MsXmlFactory xml;
  win32::Win32FileSystem files;
  qn::elo::win32::Win32SessionFactory sessions(xml, environment);

  qn::configtool::win32::ConfigWindow window(instance, {files, xml, sessions, environment});
  // Without Config.xml the program ends here, after its message.
  if (!window.Create()) return 0;
  window.Show(showCommand);
  return window.RunMessageLoop();
}
