// A client that does not answer within the limit: how long the limit is, and that no
// operation turns the failure into its error value and goes on asking the hung client.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "elo/eloclient.h"
#include "fakes/eloclient_rig.h"
#include "fakes/fake_automation.h"
#include "fakes/fake_registry.h"

namespace qn {
namespace {

using fakes::NoAnswer;
using os::RegistryRoot;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char16_t kSettingsKeyPath[] = u"Software\\korvane-systems\\Quillon Mondrel";

TEST(ClientCallLimit, ThePerUserSettingInSecondsOrThirtySeconds) {
  struct Case {
    const char* what;
    std::optional<fakes::RegistryData> stored;
    milliseconds limit;
  };
  const Case cases[] = {
      {"not set", std::nullopt, seconds(30)},
      {"set", std::uint32_t{6}, seconds(6)},
      {"the smallest", std::uint32_t{1}, seconds(1)},
      {"the largest", std::uint32_t{3600}, seconds(3600)},
      {"zero would never wait", std::uint32_t{0}, seconds(30)},
      {"above an hour", std::uint32_t{3601}, seconds(30)},
      {"the largest DWORD", std::uint32_t{0xFFFFFFFF}, seconds(30)},
      {"a text, not a DWORD", String(u"6"), seconds(30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::FakeRegistry registry;
    if (c.stored)
      registry.Put(RegistryRoot::CurrentUser, kSettingsKeyPath, u"ClientTimeout", *c.stored);
    EXPECT_EQ(ClientCallLimit(registry), c.limit);
  }

  fakes::FakeRegistry refused;
  refused.Put(RegistryRoot::CurrentUser, kSettingsKeyPath, u"ClientTimeout", std::uint32_t{6});
  refused.RefuseRoot(RegistryRoot::CurrentUser);
  EXPECT_EQ(ClientCallLimit(refused), seconds(30));
}

// Each operation that turns the client's failures into an error value passes this one
// on, and asks nothing after the call that was not answered.
TEST(ClientNoAnswer, EveryOperationPassesItOnAndStopsAsking) {
  struct Case {
    const char* what;
    String hung;  // the member that does not answer
    std::function<void(TEloClient&)> operation;
  };
  std::int32_t address = 0;
  const Case cases[] = {
      {"single call", u"GetObjFromGuid", [](TEloClient& e) { e.GetObjFromGuid(u"(X)"); }},
      {"property", u"LookupDelimiter", [](TEloClient& e) { e.getDelim(); }},
      {"loop over lines", u"PostBoxLineSelected", [](TEloClient& e) { e.selectedPBLine(); }},
      {"user", u"ActiveUserID", [](TEloClient& e) { e.LoadActiveUser(); }},
      {"front", u"BringToFront", [](TEloClient& e) { e.BringToFront(); }},
      {"search", u"LookUpMaskName", [](TEloClient& e) { e.DoSearchWithClient(u"Rechnung"); }},
      {"depth", u"PrepareObjectEx", [](TEloClient& e) { e.GetDepthOfID(5); }},
      {"memo", u"ObjMemoInfo", [](TEloClient& e) { e.ObjMemoInfo(u"x"); }},
      // Not filed through the older member instead.
      {"check-in", u"CheckInEx", [](TEloClient& e) { e.CheckIn(u"C:\\a.pdf", 1, 0); }},
      {"masks", u"ReadObjMask", [](TEloClient& e) { e.ReadMasks(); }},
      {"fields", u"LookupMaskName", [](TEloClient& e) { e.ReadFields(u"Rechnung"); }},
      {"hidden memo", u"SaveObject", [&](TEloClient& e) { e.GetHiddenMemo(5, address); }},
      {"memberships", u"ActiveUserId", [](TEloClient& e) { e.GetUserMemberships(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::EloClientRig rig;
    rig.Attach();
    rig.client->Answer(c.hung, NoAnswer{});
    EXPECT_THROW(c.operation(rig.elo), os::AutomationTimeout);
    const std::vector<String> members = rig.client->Members();
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(members.back(), c.hung);
    EXPECT_EQ(rig.client->CallsOf(c.hung).size(), 1u);
  }
}

// Attaching to a client that does not answer the probe is no "start ELO" refusal.
TEST(ClientNoAnswer, StartPassesItOn) {
  fakes::EloClientRig rig;
  fakes::LogIn(rig.registry, fakes::kProfessionalOptions);
  const auto client = rig.automation.Register(u"Elo.professional");
  client->Answer(u"GetEntryId", NoAnswer{});
  EXPECT_THROW(rig.elo.Start(), os::AutomationTimeout);
  EXPECT_EQ(client->Members(), std::vector<String>{u"GetEntryId"});
}

}  // namespace
}  // namespace qn
