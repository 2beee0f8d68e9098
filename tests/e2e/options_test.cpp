// The display-mode options and the empty argument: silent jobs, seen in the registry.
#include "e2e_support.h"

namespace qn::e2e {
namespace {

using OptionsE2E = E2ETest;

TEST_F(OptionsE2E, DisplayModeOptionsStoreTheirDigitSilently) {
  const struct {
    const wchar_t* arguments;
    const wchar_t* stored;
  } cases[] = {
      {L"useFATClient", L"1"},   {L"useJAVAClient", L"2"},         {L"useBrowser", L"0"},
      {L"-USEJAVACLIENT", L"2"}, {L"-usefatclient ignored", L"1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.arguments));

    const tools::RunResult result = RunMondrel(c.arguments);

    ASSERT_TRUE(ShowedNothing(result));
    const std::optional<tools::RegValue> value =
        tools::ReadValue(HKEY_CURRENT_USER, kDisplayModeKey, L"useFATClient");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value->Text(), c.stored);
    EXPECT_TRUE(value->IsTerminatedString()) << tools::ToUtf8(tools::FormatData(*value));
  }
  // The mode is all these options write: no protocol registration on the way.
  const RegistrySnapshot after = TakeSnapshot();
  EXPECT_FALSE(after.machineClasses || after.userClasses || after.machineWarn || after.userWarn)
      << tools::ToUtf8(Describe(after));
}

TEST_F(OptionsE2E, EmptyFirstArgumentDoesNothingAtAll) {
  // Registered first, so that a removal slipping through would show.
  ASSERT_TRUE(EndedCleanly(RunMondrel(L"QuietInstall")));
  for (const wchar_t* arguments : {L"\"\"", L"\"\" Uninstall", L"\"\" \"qnMondrel://x%20(y)\""}) {
    SCOPED_TRACE(Narrow(arguments));
    const RegistrySnapshot before = TakeSnapshot();

    const tools::RunResult result = RunMondrel(arguments);

    ASSERT_TRUE(ShowedNothing(result));
    EXPECT_EQ(TakeSnapshot(), before) << tools::ToUtf8(Describe(TakeSnapshot()));
  }
}

}  // namespace
}  // namespace qn::e2e
