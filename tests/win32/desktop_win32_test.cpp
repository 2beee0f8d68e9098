#include "os/win32/desktop_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/win32/unique_gdi.h"

namespace qn::os::win32 {
namespace {

// The WM_CLOSE messages the test windows received: window, wParam, lParam.
struct Received {
  HWND window;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Received> closes;

LRESULT CALLBACK RecordClose(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (message == WM_CLOSE) {
    closes.push_back({window, wParam, lParam});
    return 0;  // stays open: the test destroys it
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// A window class of this test program, unregistered again at the end.
class WindowClass {
 public:
  explicit WindowClass(const wchar_t* name) : name_(name) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = RecordClose;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = name;
    registered_ = ::RegisterClassExW(&type) != 0;
  }
  WindowClass(const WindowClass&) = delete;
  WindowClass& operator=(const WindowClass&) = delete;
  ~WindowClass() {
    if (registered_) ::UnregisterClassW(name_, ::GetModuleHandleW(nullptr));
  }
  bool registered() const { return registered_; }

 private:
  const wchar_t* name_;
  bool registered_ = false;
};

unique_hwnd Create(const wchar_t* className, const wchar_t* title, HWND parent) {
  return unique_hwnd(::CreateWindowExW(0, className, title, parent ? WS_CHILD : WS_OVERLAPPED, 0, 0,
                                       100, 100, parent, nullptr, ::GetModuleHandleW(nullptr),
                                       nullptr));
}

WindowId Id(const unique_hwnd& window) { return reinterpret_cast<WindowId>(window.get()); }

// Internet Explorer's window tree: the frame, a tab frame in it, the tab in that.
class Win32DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frameClass.registered() && tabFrameClass.registered() && tabClass.registered());
    frame = Create(L"IEFrame", L"Vertrag – Windows Internet Explorer", nullptr);
    ASSERT_TRUE(frame);
    tabFrame = Create(L"Frame Tab", L"", frame.get());
    ASSERT_TRUE(tabFrame);
    tab = Create(L"TabWindowClass", L"Vertrag", tabFrame.get());
    ASSERT_TRUE(tab);
    closes.clear();
  }
  // Children go first, so each window is destroyed once.
  void TearDown() override {
    tab.reset();
    tabFrame.reset();
    frame.reset();
  }

  WindowClass frameClass{L"IEFrame"};
  WindowClass tabFrameClass{L"Frame Tab"};
  WindowClass tabClass{L"TabWindowClass"};
  unique_hwnd frame;
  unique_hwnd tabFrame;
  unique_hwnd tab;
  Win32Desktop desktop;
};

TEST_F(Win32DesktopTest, FindsTopLevelAndDirectChildrenByClass) {
  EXPECT_EQ(desktop.FindTopLevel(u"IEFrame"), Id(frame));
  EXPECT_EQ(desktop.FindTopLevel(u"Frame Tab"), 0u);  // a child, not top-level
  EXPECT_EQ(desktop.FindTopLevel(u"KeineKlasse"), 0u);
  EXPECT_EQ(desktop.FindChild(Id(frame), u"Frame Tab"), Id(tabFrame));
  EXPECT_EQ(desktop.FindChild(Id(tabFrame), u"TabWindowClass"), Id(tab));
  EXPECT_EQ(desktop.FindChild(Id(frame), u"TabWindowClass"), 0u);  // a grandchild
}

TEST_F(Win32DesktopTest, TitleIsCutAtMaxChars) {
  EXPECT_EQ(desktop.Title(Id(frame), 255), u"Vertrag – Windows Internet Explorer");
  EXPECT_EQ(desktop.Title(Id(frame), 9), u"Vertrag –");
  EXPECT_EQ(desktop.Title(Id(tab), 7), u"Vertrag");
  EXPECT_EQ(desktop.Title(Id(tab), 1), u"V");
  EXPECT_EQ(desktop.Title(Id(tab), 0), u"");
  EXPECT_EQ(desktop.Title(Id(tabFrame), 255), u"");
}

TEST_F(Win32DesktopTest, PostCloseDeliversWmCloseThroughTheQueue) {
  desktop.PostClose(Id(tab));
  EXPECT_TRUE(closes.empty());  // posted, not sent
  MSG message;
  for (int turn = 0; turn < 100 && closes.empty(); ++turn) {
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    if (closes.empty()) ::Sleep(10);
  }
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].window, tab.get());
  EXPECT_EQ(closes[0].wParam, 0u);
  EXPECT_EQ(closes[0].lParam, 0);
}

}  // namespace
}  // namespace qn::os::win32
