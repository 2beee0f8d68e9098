// Test entry of every Windows test executable (run under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#if defined(__i386__)
namespace {

void WINAPI IgnoreDebugString(LPCSTR) {}

}  // namespace

// GoogleTest hands every failure to OutputDebugStringA, which raises an exception for a
// debugger to catch. Where Wine runs on an emulated i386 CPU (qemu-i386), dispatching
// that exception brings the whole test program down at the first failure, so no later
// test runs and no summary appears. The import slot the linker would otherwise take from
// kernel32 is defined here instead, pointing at a function that does nothing.
extern "C" {
extern decltype(&IgnoreDebugString)
    const qn_OutputDebugStringA_import __asm__("__imp__OutputDebugStringA@4");
decltype(&IgnoreDebugString) const qn_OutputDebugStringA_import = IgnoreDebugString;
}
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  // The whole program is one test to CTest: a skipped case would pass unseen inside it.
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  // A filter that selects nothing (a renamed suite, a typing error) would pass unseen.
  if (result == 0 && unit.test_to_run_count() == 0) {
    std::printf("the filter \"%s\" selects no test; an empty run counts as a failure here\n",
                GTEST_FLAG_GET(filter).c_str());
    result = 1;
  }
  if (result == 0 && unit.skipped_test_count() > 0) {
    std::printf("%d test(s) skipped; a skip counts as a failure here\n", unit.skipped_test_count());
    result = 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(__i386__)
  // Where the CPU is emulated (wine-run sets QN_EMULATED_CPU), ending the process here,
  // without the DLLs' detach handlers, keeps qemu-i386 out of the shutdown of WinHTTP's
  // connection pool, which races with the thread that keeps it and often faults there
  // after every test has passed. A native run exits normally, so a fault at shutdown
  // shows.
  wchar_t emulated[2] = {};
  if (::GetEnvironmentVariableW(L"QN_EMULATED_CPU", emulated, 2) == 1 && emulated[0] == L'1') {
    std::printf("the CPU is emulated: ending without the DLLs' detach handlers\n");
    std::fflush(stdout);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(result));
  }
#endif
  return result;
}
