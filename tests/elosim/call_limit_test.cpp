// Win32Automation against a local server that stops answering: the call fails at the
// limit, the hung server is asked nothing more, and letting go of it takes no time.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "elosim/elosim_control.h"
#include "os/automation.h"
#include "os/win32/automation_win32.h"
#include "os/win32/com.h"

namespace qn::elosim {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Long enough for the server's start, which the creation's limit covers too.
constexpr seconds kLimit{8};
// What "at once" allows: no call reaches the server.
constexpr milliseconds kAtOnce{500};

template <typename Action>
milliseconds Timed(Action action) {
  const auto start = Clock::now();
  action();
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(CallLimit, AHungServerFailsTheCallAtTheLimitAndIsLeftBehindAtOnce) {
  const os::win32::ComApartment com;
  ASSERT_TRUE(com.Started());
  EloSim sim(SimForm::LocalServer);
  sim.SetScenario(L"[client Elo.professional]\ndelay = GetObjFromGuid: 2000\nblock = GotoId\n");
  {
    os::win32::Win32Automation automation(kLimit);
    std::unique_ptr<os::AutomationObject> client = automation.Create(u"Elo.professional");
    // Busy, but within the limit: answered as usual.
    EXPECT_EQ(os::CallInt(*client, u"GetObjFromGuid",
                          {String(u"(1A2B3C4D-0000-4000-8000-00000000A001)")}),
              kInvoiceId);

    const milliseconds hung = Timed([&] {
      EXPECT_THROW(os::CallInt(*client, u"GotoId", {kInvoiceId}), os::AutomationTimeout);
    });
    EXPECT_GE(hung, kLimit);
    EXPECT_LT(hung, kLimit + seconds(3));

    // Neither this object nor a new one asks the hung server again.
    EXPECT_LT(Timed([&] {
                EXPECT_THROW(os::CallInt(*client, u"GetEntryId", {-1}), os::AutomationTimeout);
              }),
              kAtOnce);
    EXPECT_LT(Timed([&] { EXPECT_THROW(automation.Create(u"Elo.office"), os::AutomationTimeout); }),
              kAtOnce);
    // Its proxy is left, not released: a release would be a call to the server.
    EXPECT_LT(Timed([&] { client.reset(); }), kAtOnce);
    std::cout << "  call failed after " << hung.count() << " ms (limit " << kLimit.count()
              << " s)\n";
  }
  EXPECT_EQ(
      sim.Invocations(),
      (std::vector<std::wstring>{L"GetObjFromGuid(\"(1A2B3C4D-0000-4000-8000-00000000A001)\")"}));
  EXPECT_EQ(EndLocalServers(), 1u);
}

}  // namespace
}  // namespace qn::elosim
