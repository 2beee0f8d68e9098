// qnrun [--timeout-ms N] [--no-icons] [--clipboard]
//       (-- "<command line>" | --cmdline-file <utf-8 file> | --url <url>)
// Starts the program with exactly that command line (or, for --url, the command registered
// for the URL's scheme, as Windows does for a clicked link), reads its dialogs and presses
// OK in each, and prints the command line, one line per dialog (ending with how the dialog
// ended: "OK pressed", "closed without the press", "gone with the process" or "STILL
// SHOWING") and the exit code; with --clipboard then the clipboard's Unicode text and HTML
// format. Exit code 0: the
// program ended by itself; 1: it was terminated at the limit; 2: usage error or the program could
// not be started.
#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>

#include "common/report.h"
#include "os/win32/unique_handle.h"
#include "uidriver/clipboard.h"
#include "uidriver/uidriver.h"

namespace {

constexpr const wchar_t* kUsage =
    L"usage: qnrun [--timeout-ms N] [--no-icons] [--clipboard] -- \"<command line>\"\n"
    L"       qnrun [--timeout-ms N] [--no-icons] [--clipboard] --cmdline-file <file with the "
    L"command line in "
    L"UTF-8>\n"
    L"       qnrun [--timeout-ms N] [--no-icons] [--clipboard] --url <url, started by its "
    L"registered "
    L"handler>\n";

std::optional<std::wstring> ReadCommandFile(const wchar_t* path) {
  const HANDLE opened = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  const qn::os::win32::unique_handle file(opened);
  std::string bytes;
  char chunk[4096];
  DWORD read = 0;
  while (::ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read != 0) {
    bytes.append(chunk, read);
  }
  // A trailing line break from an editor or echo is not part of the command line.
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  return qn::tools::FromUtf8(bytes);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace qn::tools;
  RunOptions options;
  std::optional<std::wstring> commandLine;
  bool clipboard = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--timeout-ms" && i + 1 < argc) {
      wchar_t* end = nullptr;
      const long value = std::wcstol(argv[++i], &end, 10);
      if (end == argv[i] || *end != L'\0' || value <= 0) {
        WriteErr(kUsage);
        return 2;
      }
      options.timeout = std::chrono::milliseconds(value);
    } else if (arg == L"--clipboard") {
      clipboard = true;
    } else if (arg == L"--no-icons") {
      options.readIcons = false;
    } else if (arg == L"--cmdline-file" && i + 1 < argc && !commandLine) {
      commandLine = ReadCommandFile(argv[++i]);
      if (!commandLine) {
        WriteErr(L"qnrun: cannot read " + Quoted(argv[i]) + L"\n");
        return 2;
      }
    } else if (arg == L"--url" && i + 1 < argc && !commandLine) {
      commandLine = HandlerCommandLine(argv[++i]);
      if (!commandLine) {
        WriteErr(L"qnrun: no handler registered for " + Quoted(argv[i]) + L"\n");
        return 2;
      }
    } else if (arg == L"--" && i + 2 == argc && !commandLine) {
      commandLine = argv[++i];
    } else {
      WriteErr(kUsage);
      return 2;
    }
  }
  if (!commandLine || commandLine->empty()) {
    WriteErr(kUsage);
    return 2;
  }

  WriteOut(L"command line " + Quoted(*commandLine) + L"\n");
  const RunResult result = RunProgram(*commandLine, options);
  WriteOut(FormatReport(result));
  if (clipboard) {
    WriteOut(L"clipboard text " + Quoted(ClipboardText()) + L"\n");
    WriteOut(L"clipboard HTML " + Quoted(FromUtf8(ClipboardHtml())) + L"\n");
  }
  if (!result.started) return 2;
  return result.timedOut ? 1 : 0;
}
