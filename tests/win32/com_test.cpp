#include "os/win32/com.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace qn::os::win32 {
namespace {

// Each case runs on a fresh thread, so COM state cannot leak from one case into another.
void OnNewThread(const std::function<void()>& body) { std::thread(body).join(); }

// True when COM is still initialised on this thread (the probe balances its own call).
bool ComInitialised() {
  const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(result)) ::CoUninitialize();
  return result == S_FALSE;
}

TEST(ComApartment, StartsAndUninitialisesOnDestruction) {
  OnNewThread([] {
    {
      const ComApartment com;
      EXPECT_TRUE(com.Started());
      EXPECT_EQ(com.Result(), S_OK);
      EXPECT_TRUE(ComInitialised());
    }
    EXPECT_FALSE(ComInitialised());
  });
}

TEST(ComApartment, SecondInitialisationCountsAsStartedAndIsBalanced) {
  OnNewThread([] {
    {
      const ComApartment outer;
      {
        const ComApartment inner;
        EXPECT_TRUE(inner.Started());
        EXPECT_EQ(inner.Result(), S_FALSE);
      }
      EXPECT_TRUE(ComInitialised());
    }
    EXPECT_FALSE(ComInitialised());
  });
}

TEST(ComApartment, AbandonedApartmentStaysInitialised) {
  OnNewThread([] {
    {
      ComApartment com;
      ASSERT_TRUE(com.Started());
      com.Abandon();
    }
    EXPECT_TRUE(ComInitialised());
    ::CoUninitialize();
  });
}

TEST(ComApartment, OtherApartmentModeIsNotStartedAndNotUninitialised) {
  OnNewThread([] {
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      const ComApartment com;
      EXPECT_FALSE(com.Started());
      EXPECT_EQ(com.Result(), RPC_E_CHANGED_MODE);
    }
    // The multithreaded initialisation is still in force: one more call reports S_FALSE.
    const HRESULT again = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(again, S_FALSE);
    if (SUCCEEDED(again)) ::CoUninitialize();
    ::CoUninitialize();
  });
}

}  // namespace
}  // namespace qn::os::win32
