// qn_click_floor.exe: the least a link click can cost, the baseline of bench/run-click.
//   qn_click_floor.exe <recording> <url>
// Sends the HTTP requests of one click of qn_Mondrel.exe as the simulator recorded them
// (its control request GET /requests: the raw requests one after another), each with the
// same method, path, body and the headers WinHTTP does not write itself, over one
// WinHTTP session and connection with keep-alive, as the program does. Each reply is
// read to its end and dropped, nothing is parsed. Then the URL goes to the shell
// (ShellExecuteW "open"), as the program hands over a document's address.
// Exit code 0: done; 1: failed (the reason on standard error); 2: usage.
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/report.h"
#include "common/text.h"
#include "os/win32/shell_win32.h"
#include "os/win32/unique_winhttp.h"
#include "os/win32/wide.h"

namespace {

using qn::os::win32::unique_hinternet;
using qn::tools::FromUtf8;

struct RecordedRequest {
  std::wstring method;
  std::wstring path;
  std::wstring host;
  std::wstring agent;
  std::wstring headers;  // the ones WinHTTP does not write, each ending in CRLF
  std::string body;
};

// The requests of a recording; each ends after the Content-Length its head names.
std::vector<RecordedRequest> SplitRecording(std::string_view rest) {
  std::vector<RecordedRequest> requests;
  while (!rest.empty()) {
    const size_t headEnd = rest.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) throw std::runtime_error("a request without its end");
    std::string_view head = rest.substr(0, headEnd + 2);
    rest.remove_prefix(headEnd + 4);

    RecordedRequest request;
    size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const size_t space = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    if (space == std::string_view::npos || lastSpace == space) {
      throw std::runtime_error("not a request line: " + std::string(line));
    }
    request.method = FromUtf8(line.substr(0, space));
    request.path = FromUtf8(line.substr(space + 1, lastSpace - space - 1));
    size_t length = 0;
    for (head.remove_prefix(lineEnd + 2); !head.empty(); head.remove_prefix(lineEnd + 2)) {
      lineEnd = head.find("\r\n");
      const std::string_view field = head.substr(0, lineEnd);
      const size_t colon = field.find(':');
      if (colon == std::string_view::npos) throw std::runtime_error("not a header");
      const qn::String name = qn::FromUtf8(field.substr(0, colon));
      const size_t valueStart = std::min(field.find_first_not_of(' ', colon + 1), field.size());
      const std::string_view value = field.substr(valueStart);
      if (qn::SameTextAscii(name, u"Host")) {
        request.host = FromUtf8(value);
      } else if (qn::SameTextAscii(name, u"User-Agent")) {
        request.agent = FromUtf8(value);
      } else if (qn::SameTextAscii(name, u"Content-Length")) {
        length = std::stoul(std::string(value));
      } else if (!qn::SameTextAscii(name, u"Connection")) {
        request.headers += FromUtf8(field) + L"\r\n";
      }
    }
    if (length > rest.size()) throw std::runtime_error("a request body is cut short");
    request.body = rest.substr(0, length);
    rest.remove_prefix(length);
    requests.push_back(std::move(request));
  }
  if (requests.empty()) throw std::runtime_error("the recording holds no request");
  return requests;
}

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + " failed, error " +
                           std::to_string(::GetLastError()));
}

void Replay(const std::vector<RecordedRequest>& requests) {
  const RecordedRequest& first = requests.front();
  const size_t colon = first.host.rfind(L':');
  const std::wstring host = first.host.substr(0, colon);
  const auto port = static_cast<INTERNET_PORT>(colon == std::wstring::npos
                                                   ? INTERNET_DEFAULT_HTTP_PORT
                                                   : std::stoi(first.host.substr(colon + 1)));

  // The system's proxy settings, as the program asks for them on Windows 8.1 and later.
  const unique_hinternet session(::WinHttpOpen(first.agent.c_str(),
                                               WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) Fail("WinHttpOpen");
  const unique_hinternet connection(::WinHttpConnect(session.get(), host.c_str(), port, 0));
  if (!connection) Fail("WinHttpConnect");

  std::vector<char> sink(64 * 1024);
  for (const RecordedRequest& recorded : requests) {
    const unique_hinternet request(
        ::WinHttpOpenRequest(connection.get(), recorded.method.c_str(), recorded.path.c_str(),
                             nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!request) Fail("WinHttpOpenRequest");
    // The body goes with the head in one call, as the program sends it.
    const auto size = static_cast<DWORD>(recorded.body.size());
    if (!::WinHttpSendRequest(
            request.get(),
            recorded.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : recorded.headers.c_str(),
            static_cast<DWORD>(recorded.headers.size()),
            size == 0 ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(recorded.body.data()), size,
            size, 0)) {
      Fail("WinHttpSendRequest");
    }
    if (!::WinHttpReceiveResponse(request.get(), nullptr)) Fail("WinHttpReceiveResponse");
    DWORD read = 0;
    do {
      if (!::WinHttpReadData(request.get(), sink.data(), static_cast<DWORD>(sink.size()), &read)) {
        Fail("WinHttpReadData");
      }
    } while (read != 0);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (__argc != 3) {
    qn::tools::WriteErr(L"usage: qn_click_floor <recording> <url>\n");
    return 2;
  }
  try {
    const auto recording = qn::tools::ReadFileBytes(__wargv[1]);
    if (!recording) throw std::runtime_error("cannot read the recording");
    Replay(SplitRecording(*recording));
    qn::os::win32::Win32Shell shell;
    if (shell.Open(qn::os::win32::FromWide(__wargv[2]), std::nullopt) <= 32) {
      throw std::runtime_error("ShellExecuteW failed");
    }
    return 0;
  } catch (const std::exception& error) {
    qn::tools::WriteErr(L"qn_click_floor: " + FromUtf8(error.what()) + L"\n");
    return 1;
  }
}
