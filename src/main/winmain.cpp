// Entry of qn_Mondrel: one job per start, selected by the first argument.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "common/diagnostic_log.h"
#include "elo/eloclient.h"
#include "elo/win32/sessions_win32.h"
#include "main/entry.h"
#include "main/start_log.h"
#include "os/win32/ansi_win32.h"
#include "os/win32/automation_win32.h"
#include "os/win32/clipboard_win32.h"
#include "os/win32/collation_win32.h"
#include "os/win32/com.h"
#include "os/win32/desktop_win32.h"
#include "os/win32/dialogs_win32.h"
#include "os/win32/environment_win32.h"
#include "os/win32/file_system_win32.h"
#include "os/win32/log_file_win32.h"
#include "os/win32/registry_win32.h"
#include "os/win32/report_dialogs_win32.h"
#include "os/win32/shell_win32.h"
#include "os/win32/wide.h"
#include "os/win32/xml_msxml.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  namespace win32 = qn::os::win32;
  // Automation of the ELO clients needs a single-threaded apartment on this thread.
  win32::ComApartment com;

  std::vector<qn::String> args;
  for (int i = 1; i < __argc; ++i) args.push_back(win32::FromWide(__wargv[i]));

  win32::Win32Registry registry;
  // The logged duration starts here and covers the whole job.
  win32::Win32LogServices logging;
  qn::DiagnosticLog log({registry, logging.files, logging.clock, logging.zone});
  win32::Win32Dialogs screen;
  qn::ShownMessages shown;
  qn::RecordingDialogs dialogs(screen, shown);
  win32::Win32Environment environment;
  win32::MsXmlFactory xml;
  win32::Win32FileSystem files;
  // Each call of an ELO client waits at most this long (the per-user ClientTimeout).
  win32::Win32Automation automation(qn::ClientCallLimit(registry));
  win32::Win32AnsiCodePage ansi;
  win32::Win32Collation collation;
  win32::Win32Shell shell;
  win32::Win32Desktop desktop;
  win32::Win32Clipboard clipboard;
  win32::Win32ReportDialogs reports;

  // The Indexserver, for the browser display mode.
  qn::elo::win32::Win32SessionFactory sessions(xml, environment);

  qn::EntryPlatform platform{{registry, xml, files, dialogs, automation, ansi, collation, shell,
                              desktop, clipboard, sessions},
                             environment,
                             reports};
  if (qn::RunMondrelLogged(args, platform, shown, log) == qn::EntryOutcome::Failed) {
    // After a failure that reached the boundary, COM is left as it is.
    com.Abandon();
  }
  return 0;
}
