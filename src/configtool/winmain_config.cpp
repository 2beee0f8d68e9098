// Entry of qn_Mondrel_config: one window that edits, tests and saves the Indexserver
// connection in Config.xml beside the executable. Takes no arguments.
#include <windows.h>

#include <commctrl.h>

#include "common/diagnostic_log.h"
#include "configtool/win32/config_window.h"
#include "elo/win32/sessions_win32.h"
#include "os/win32/com.h"
#include "os/win32/environment_win32.h"
#include "os/win32/file_system_win32.h"
#include "os/win32/log_file_win32.h"
#include "os/win32/registry_win32.h"
#include "os/win32/xml_msxml.h"

namespace {

// The program's one line in the diagnostic log: the window from opening to closing.
void LogWindow(qn::DiagnosticLog& log, const qn::ShownMessages& shown) noexcept {
  try {
    log.Write(
        {u"qn_Mondrel_config", u"Window", {}, {}, qn::OutcomeOf(false, shown), shown.Failures()});
  } catch (...) {
    // The log must never change what the program does.
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  namespace win32 = qn::os::win32;
  // MSXML is reached through COM; the window's thread is a single-threaded apartment.
  win32::ComApartment com;

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES;
  ::InitCommonControlsEx(&controls);

  win32::Win32Registry registry;
  win32::Win32LogServices logging;
  qn::DiagnosticLog log({registry, logging.files, logging.clock, logging.zone});
  qn::ShownMessages shown;

  win32::Win32Environment environment;
  win32::MsXmlFactory xml;
  win32::Win32FileSystem files;
  qn::elo::win32::Win32SessionFactory sessions(xml, environment);

  qn::configtool::win32::ConfigWindow window(instance, {files, xml, sessions, environment}, &shown);
  int result = 0;
  // Without Config.xml the program ends here, after its message.
  if (window.Create()) {
    window.Show(showCommand);
    result = window.RunMessageLoop();
  }
  LogWindow(log, shown);
  return result;
}
