// qnshot <window caption> <picture.bmp> -- "<command line>"
// Starts the program, answers its dialogs until the window with that caption shows,
// writes what the screen shows of the window as a BMP, then closes the window as its
// close box does and waits for the program to end. Prints each dialog it answered.
// Exit code 0: the picture was written and the program ended; 1: it was not; 2: usage.
#include <windows.h>

#include <exception>
#include <string>

#include "common/report.h"
#include "uidriver/uidriver.h"

int wmain(int argc, wchar_t** argv) {
  using namespace qn::tools;
  if (argc != 5 || std::wstring(argv[3]) != L"--") {
    WriteErr(L"usage: qnshot <window caption> <picture.bmp> -- \"<command line>\"\n");
    return 2;
  }
  try {
    RunOptions options;
    options.timeout = std::chrono::milliseconds(60000);
    DrivenProgram program(argv[4], options);
    HWND window = program.WaitForWindow(argv[1]);
    bool written = false;
    if (window != nullptr) {
      // One round through its queue, so that everything the window drew has reached the
      // screen.
      program.Deliver(window, WM_NULL, 0, 0);
      ::Sleep(300);
      WindowDriver driver(program, window);
      written = driver.SaveScreenshot(argv[2]);
      driver.Close();
    }
    const bool ended = program.WaitForExit();
    RunResult result;
    result.started = true;
    result.timedOut = !ended;
    result.exitCode = program.ExitCode();
    result.dialogs = program.TakeDialogs();
    WriteOut(FormatReport(result));
    if (window == nullptr) WriteErr(L"qnshot: the window never showed\n");
    return written && ended ? 0 : 1;
  } catch (const std::exception& error) {
    WriteErr(L"qnshot: " + FromUtf8(error.what()) + L"\n");
    return 1;
  }
}
