#pragma once

// The clipboard as another program sees it: what qn_Mondrel.exe put there.
#include <windows.h>

#include <string>
#include <vector>

namespace qn::tools {

// One format on the clipboard and its data.
struct ClipboardFormat {
  UINT id = 0;
  std::wstring name;  // registered name, or the number of a standard format
  std::string bytes;  // the data of a memory format; empty for others
  bool operator==(const ClipboardFormat&) const = default;
};

// The name of the private format FillClipboard leaves beside the text.
inline constexpr const wchar_t* kTestFormat = L"Quillon Test Format";

// Every format on the clipboard with its data, in the clipboard's order.
std::vector<ClipboardFormat> ClipboardContents();
// Empties the clipboard and puts the text and a private format of this test on it.
void FillClipboard(const std::wstring& text);
// The Unicode text on the clipboard; empty when there is none.
std::wstring ClipboardText();
// The "HTML Format" data without its terminating NUL; empty when there is none.
std::string ClipboardHtml();

// One line per format: its name and size.
std::string Describe(const std::vector<ClipboardFormat>& contents);

}  // namespace qn::tools
