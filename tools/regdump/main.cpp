// regdump <HKCR|HKCU|HKLM|HKU>\<path>: prints a registry key tree with exact value types,
// sizes and data. Exit code 0: printed; 1: the key does not exist; 2: usage or read error.
#include <windows.h>

#include <exception>
#include <string>

#include "common/report.h"
#include "regdump/regdump.h"

int wmain(int argc, wchar_t** argv) {
  using namespace qn::tools;
  if (argc != 2) {
    WriteErr(L"usage: regdump <HKCR|HKCU|HKLM|HKU>\\<path>\n");
    return 2;
  }
  const std::optional<RegLocation> location = ParseLocation(argv[1]);
  if (!location) {
    WriteErr(L"regdump: unknown root key in " + Quoted(argv[1]) + L"\n");
    return 2;
  }
  const std::wstring shown =
      location->path.empty() ? location->rootName : location->rootName + L"\\" + location->path;
  try {
    std::optional<RegKey> tree = ReadTree(location->root, location->path);
    if (!tree) {
      WriteOut(shown + L": key does not exist\n");
      return 1;
    }
    tree->name = shown;
    WriteOut(FormatTree(*tree));
    return 0;
  } catch (const std::exception& error) {
    WriteErr(L"regdump: " + shown + L": " + FromUtf8(error.what()) + L"\n");
    return 2;
  }
}
