#include "os/win32/unique_handle.h"
#include "os/win32/unique_com.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qn::os::win32 {
namespace {

std::vector<int> closed;

struct FakeTraits {
  using type = int;
  static int invalid() noexcept { return -1; }
  static void close(int value) noexcept { closed.push_back(value); }
};
using unique_fake = unique_any<FakeTraits>;

TEST(UniqueAny, FreesEachValueExactlyOnce) {
  closed.clear();
  {
    unique_fake a(1);
    EXPECT_TRUE(a);
    *a.put() = 2;  // put() frees 1 before the out-parameter is written
    EXPECT_EQ(closed, std::vector<int>{1});

    unique_fake b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), 2);

    unique_fake c(3);
    c = std::move(b);  // frees 3, takes 2
    EXPECT_EQ(closed, (std::vector<int>{1, 3}));

    unique_fake d(4);
    EXPECT_EQ(d.release(), 4);  // handed on: not ours to free any more
    EXPECT_FALSE(d);

    unique_fake e(5);
    e.reset();
    e.reset(6);
  }
  EXPECT_EQ(closed, (std::vector<int>{1, 3, 5, 6, 2}));
}

TEST(UniqueAny, RealHandleIsClosed) {
  HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  HANDLE duplicate = nullptr;
  {
    const unique_handle event(raw);
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), event.get(), ::GetCurrentProcess(),
                                  &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
  }
  DWORD flags = 0;
  EXPECT_FALSE(::GetHandleInformation(raw, &flags));
  EXPECT_TRUE(::CloseHandle(duplicate));
}

// Counts references the way a COM object does.
class CountedObject final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }

  ULONG references = 0;
};

TEST(ComPtr, BalancesReferences) {
  CountedObject object;
  {
    com_ptr<IUnknown> first;
    *first.put() = &object;
    object.AddRef();  // what an API that fills an out-parameter does
    {
      const com_ptr<IUnknown> copy = first;
      EXPECT_EQ(object.references, 2u);
      const com_ptr<IUnknown> queried = first.query<IUnknown>();
      EXPECT_EQ(queried.get(), &object);
      EXPECT_EQ(object.references, 3u);
      const com_ptr<IUnknown> moved = std::move(first);
      EXPECT_FALSE(first);
      EXPECT_EQ(object.references, 3u);
      first = moved;
      EXPECT_EQ(object.references, 4u);
    }
    EXPECT_EQ(object.references, 1u);
    first.put();  // frees the old reference before the new one is written
    EXPECT_EQ(object.references, 0u);
  }
  EXPECT_EQ(object.references, 0u);
}

}  // namespace
}  // namespace qn::os::win32
