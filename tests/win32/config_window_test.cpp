// The configuration window in this test's own process, on fake files and sessions, for
// what another process cannot see reliably: the messages of the window's last moments.
#include "configtool/win32/config_window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "fakes/fake_files.h"
#include "fakes/fake_platform.h"
#include "fakes/mondrel_platform.h"
#include "os/win32/com.h"
#include "os/win32/unique_handle.h"
#include "platform/platform.h"

namespace qn::configtool::win32 {
namespace {

constexpr wchar_t kCaption[] = L">Quillon< for Mondrel - Konfiguration";
constexpr char16_t kExePath[] = u"C:\\Program Files\\Quillon for Mondrel\\qn_Mondrel_config.exe";
constexpr char16_t kConfigPath[] = u"C:\\Program Files\\Quillon for Mondrel\\Config.xml";

// What the window answered to WM_GETTEXT while it received WM_DESTROY.
HWND watched = nullptr;
bool asked = false;
std::wstring textWhileDestroyed;

// Asks the window for its text the moment WM_DESTROY reaches it, as an accessibility
// tool does when it hears of the window's end.
LRESULT CALLBACK AskTextOnDestroy(int code, WPARAM wParam, LPARAM lParam) noexcept {
  const auto& message = *reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && message.hwnd == watched && message.message == WM_DESTROY && !asked) {
    asked = true;
    wchar_t text[128] = {};
    const LRESULT length =
        ::SendMessageW(message.hwnd, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
    textWhileDestroyed.assign(text, static_cast<std::size_t>(length < 0 ? 0 : length));
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

struct HookTraits {
  using type = HHOOK;
  static HHOOK invalid() noexcept { return nullptr; }
  static void close(HHOOK hook) noexcept { ::UnhookWindowsHookEx(hook); }
};
using unique_hhook = os::win32::unique_any<HookTraits>;

TEST(ConfigWindow, MessagesDuringItsDestructionAreHandledForTheWindow) {
  const os::win32::ComApartment com;
  ASSERT_TRUE(com.Started());
  fakes::FakeEnvironment environment;
  environment.executablePath = kExePath;
  fakes::FakeFileSystem files;
  files.files[kConfigPath] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<program><ELO><IX><User>anna</User>"
      "<Password></Password><WSDL>http://ix.example/ix-demo/</WSDL></IX></ELO></program>\n";
  const std::unique_ptr<os::XmlFactory> xml = testplatform::MakeXmlFactory();
  fakes::FakeSessions sessions;
  ShownMessages shown;

  ConfigWindow window(::GetModuleHandleW(nullptr), {files, *xml, sessions, environment}, &shown);
  ASSERT_TRUE(window.Create());
  EXPECT_TRUE(shown.Failures().empty());
  watched = ::FindWindowW(L"TF_MainConfig", kCaption);
  ASSERT_NE(watched, nullptr);

  {
    const unique_hhook hook(
        ::SetWindowsHookExW(WH_CALLWNDPROC, AskTextOnDestroy, nullptr, ::GetCurrentThreadId()));
    ASSERT_TRUE(hook);
    // The close box: the window closes itself and is destroyed.
    ::SendMessageW(watched, WM_CLOSE, 0, 0);
  }
  EXPECT_FALSE(::IsWindow(watched));
  EXPECT_TRUE(asked);
  EXPECT_EQ(textWhileDestroyed, kCaption);

  // The window ended the message loop it would have run.
  MSG quit{};
  EXPECT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
}  // namespace qn::configtool::win32
