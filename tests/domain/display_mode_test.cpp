#include <gtest/gtest.h>

#include "fakes/fake_registry.h"
#include "fakes/mondrel_platform.h"
#include "main/mondrel.h"

namespace qn {
namespace {

using fakes::FakeRegistry;
using fakes::RegistryData;
using os::RegistryRoot;

constexpr char16_t kKey[] = u"Software\\korvane-systems\\Quillon Mondrel";

TEST(DisplayMode, StoresOneDigitTextsAndReadsThemBack) {
  struct Case {
    std::u16string mode;
    std::u16string stored;
  };
  for (const Case& c : {Case{u"Windows", u"1"}, Case{u"Java", u"2"}, Case{u"Browser", u"0"}}) {
    FakeRegistry registry;
    TMondrel mondrel(u"Config.xml", fakes::WithoutConfig(registry));
    mondrel.SetDisplayMode(c.mode);
    EXPECT_EQ(registry.Get(RegistryRoot::CurrentUser, kKey, u"useFATClient"),
              RegistryData(c.stored));
    EXPECT_EQ(mondrel.GetDisplayMode(), c.mode);
  }
}

TEST(DisplayMode, OnlyTheExactModeNamesAreStored) {
  FakeRegistry registry;
  TMondrel mondrel(u"Config.xml", fakes::WithoutConfig(registry));
  mondrel.SetDisplayMode(u"Java");
  for (const std::u16string other : {u"java", u"WINDOWS", u"", u"Browser "}) {
    mondrel.SetDisplayMode(other);
  }
  EXPECT_EQ(registry.Get(RegistryRoot::CurrentUser, kKey, u"useFATClient"), RegistryData(u"2"));
}

TEST(DisplayMode, AnythingButOneOrTwoMeansBrowser) {
  struct Case {
    const char* what;
    std::optional<RegistryData> stored;
    std::u16string mode;
  };
  const Case cases[] = {
      {"no key", std::nullopt, u"Browser"},
      {"zero", RegistryData(u"0"), u"Browser"},
      {"three", RegistryData(u"3"), u"Browser"},
      {"empty", RegistryData(u""), u"Browser"},
      {"blank after digit", RegistryData(u"1 "), u"Browser"},
      {"one", RegistryData(u"1"), u"Windows"},
      {"two", RegistryData(u"2"), u"Java"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry registry;
    if (c.stored) registry.Put(RegistryRoot::CurrentUser, kKey, u"useFATClient", *c.stored);
    TMondrel mondrel(u"Config.xml", fakes::WithoutConfig(registry));
    EXPECT_EQ(mondrel.GetDisplayMode(), c.mode);
  }

  FakeRegistry keyWithoutValue;
  keyWithoutValue.Put(RegistryRoot::CurrentUser, kKey, u"other", u"1");
  TMondrel mondrel(u"Config.xml", fakes::WithoutConfig(keyWithoutValue));
  EXPECT_EQ(mondrel.GetDisplayMode(), u"Browser");
}

TEST(DisplayMode, UnreadableOrUnwritableSettings) {
  FakeRegistry wrongType;
  wrongType.Put(RegistryRoot::CurrentUser, kKey, u"useFATClient", 1u);
  TMondrel reader(u"Config.xml", fakes::WithoutConfig(wrongType));
  EXPECT_THROW(reader.GetDisplayMode(), os::RegistryError);

  FakeRegistry refused;
  refused.RefuseRoot(RegistryRoot::CurrentUser);
  TMondrel quiet(u"Config.xml", fakes::WithoutConfig(refused));
  EXPECT_NO_THROW(quiet.SetDisplayMode(u"Java"));  // a key that cannot be opened is ignored
  EXPECT_EQ(quiet.GetDisplayMode(), u"Browser");

  FakeRegistry readOnly;
  readOnly.Put(RegistryRoot::CurrentUser, kKey, u"useFATClient", u"1");
  readOnly.RefuseWrites(RegistryRoot::CurrentUser);
  TMondrel reading(u"Config.xml", fakes::WithoutConfig(readOnly));
  EXPECT_NO_THROW(reading.SetDisplayMode(u"Java"));  // the key does not open for writing
  EXPECT_EQ(reading.GetDisplayMode(), u"Windows");

  FakeRegistry failing;
  failing.Put(RegistryRoot::CurrentUser, kKey, u"useFATClient", u"1");
  failing.FailValueWrites(RegistryRoot::CurrentUser);
  TMondrel writer(u"Config.xml", fakes::WithoutConfig(failing));
  EXPECT_THROW(writer.SetDisplayMode(u"Java"), os::RegistryError);
  EXPECT_EQ(writer.GetDisplayMode(), u"Windows");
}

}  // namespace
}  // namespace qn
