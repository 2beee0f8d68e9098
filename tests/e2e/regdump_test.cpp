// Known answers for the registry reader that the tests and the demo rely on: exact types,
// sizes and data, including the forms that Wine's own "reg query" blurs.
#include <cstring>

#include "e2e_support.h"
#include "os/win32/unique_handle.h"

namespace qn::e2e {
namespace {

constexpr const wchar_t* kScratch = L"Software\\Quillon Tests\\regdump";

void SetRaw(const std::wstring& path, const wchar_t* name, DWORD type, const void* data,
            DWORD size) {
  os::win32::unique_hkey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              key.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
}

class RegDump : public ::testing::Test {
 protected:
  void SetUp() override { DeleteTree(HKEY_CURRENT_USER, kScratch); }
  void TearDown() override { DeleteTree(HKEY_CURRENT_USER, L"Software\\Quillon Tests"); }
};

TEST_F(RegDump, PrintsEachValueWithItsExactTypeSizeAndData) {
  const std::wstring key = kScratch;
  const DWORD dword = 2;
  const unsigned long long qword = 0x1122334455667788ull;
  const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
  SetRaw(key, nullptr, REG_SZ, L"URL:x", 12);
  SetRaw(key, L"Empty", REG_SZ, L"", 2);
  SetRaw(key, L"Lines", REG_SZ, L"a\r\n\"b\"", 14);
  SetRaw(key, L"Expand", REG_EXPAND_SZ, L"%TEMP%", 14);
  SetRaw(key, L"Multi", REG_MULTI_SZ, L"one\0two\0", 18);
  SetRaw(key, L"Flags", REG_DWORD, &dword, 4);
  SetRaw(key, L"Big", REG_QWORD, &qword, 8);
  SetRaw(key, L"Bytes", REG_BINARY, bytes, 3);
  SetRaw(key, L"Nothing", REG_NONE, nullptr, 0);
  SetRaw(key + L"\\shell\\open", L"Verb", REG_SZ, L"\u00fc", 4);

  std::optional<tools::RegKey> tree = tools::ReadTree(HKEY_CURRENT_USER, key);
  ASSERT_TRUE(tree.has_value());
  tree->name = L"HKCU\\x";
  std::wstring printed = tools::FormatTree(*tree);

  // Sorted by name, so the output is the same whatever order the registry keeps.
  const std::wstring expected =
      L"HKCU\\x\n"
      L"  (Default) REG_SZ 12 bytes: \"URL:x\"\n"
      L"  \"Big\" REG_QWORD 8 bytes: 1234605616436508552 (0x1122334455667788)\n"
      L"  \"Bytes\" REG_BINARY 3 bytes: bytes 00 AB FF\n"
      L"  \"Empty\" REG_SZ 2 bytes: \"\"\n"
      L"  \"Expand\" REG_EXPAND_SZ 14 bytes: \"%TEMP%\"\n"
      L"  \"Flags\" REG_DWORD 4 bytes: 2 (0x00000002)\n"
      L"  \"Lines\" REG_SZ 14 bytes: \"a\\r\\n\\\"b\\\"\"\n"
      L"  \"Multi\" REG_MULTI_SZ 18 bytes: [\"one\", \"two\"]\n"
      L"  \"Nothing\" REG_NONE 0 bytes: bytes (no data)\n"
      L"HKCU\\x\\shell\n"
      L"HKCU\\x\\shell\\open\n"
      L"  \"Verb\" REG_SZ 4 bytes: \"\u00fc\"\n";
  EXPECT_EQ(printed, expected) << tools::ToUtf8(printed);

  EXPECT_TRUE(tree->FindValue(L"empty")->IsTerminatedString());
  EXPECT_EQ(tree->FindValue(L"FLAGS")->Dword(), 2u);
  EXPECT_EQ(tree->FindValue(L"Big")->Dword(), std::nullopt);
  ASSERT_NE(tree->FindKey(L"Shell\\Open"), nullptr);
  EXPECT_EQ(tree->FindKey(L"shell\\open")->FindValue(L"Verb")->Text(), L"\u00fc");
  EXPECT_EQ(tree->FindKey(L"shell\\missing"), nullptr);
}

// Wine's RegSetValueExW adds a missing terminator, so malformed strings are built here.
TEST(RegDumpFormat, ShowsStringsThatAreNotProperlyTerminated) {
  const auto value = [](DWORD type, std::vector<std::uint8_t> data) {
    return tools::RegValue{L"v", type, std::move(data)};
  };
  const tools::RegValue unterminated = value(REG_SZ, {'a', 0, 'b', 0});
  EXPECT_EQ(tools::FormatData(unterminated), L"\"ab\" (no terminating NUL)");
  EXPECT_FALSE(unterminated.IsTerminatedString());
  EXPECT_EQ(unterminated.Text(), L"ab");

  const tools::RegValue twoNuls = value(REG_SZ, {'a', 0, 0, 0, 0, 0});
  EXPECT_EQ(tools::FormatData(twoNuls), L"\"a\\x00\"");
  EXPECT_FALSE(twoNuls.IsTerminatedString());

  EXPECT_EQ(tools::FormatData(value(REG_SZ, {'a', 0, 0})), L"odd size, bytes 61 00 00");
  EXPECT_EQ(tools::FormatData(value(REG_DWORD, {1, 0})), L"bytes 01 00");
  EXPECT_EQ(tools::FormatData(value(0x1234, {})), L"bytes (no data)");
  EXPECT_EQ(tools::TypeName(0x1234), L"type 0x00001234");
}

TEST_F(RegDump, TellsAMissingKeyOrValueFromAnEmptyOne) {
  EXPECT_EQ(tools::ReadTree(HKEY_CURRENT_USER, kScratch), std::nullopt);
  EXPECT_FALSE(tools::KeyExists(HKEY_CURRENT_USER, kScratch));
  EXPECT_EQ(tools::ReadValue(HKEY_CURRENT_USER, kScratch, L""), std::nullopt);

  SetRaw(kScratch, L"Empty", REG_SZ, L"", 2);
  EXPECT_TRUE(tools::KeyExists(HKEY_CURRENT_USER, kScratch));
  EXPECT_EQ(tools::ReadValue(HKEY_CURRENT_USER, kScratch, L"Other"), std::nullopt);
  const std::optional<tools::RegValue> empty =
      tools::ReadValue(HKEY_CURRENT_USER, kScratch, L"Empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(empty->data.size(), 2u);
}

TEST(RegDumpLocation, AcceptsShortAndLongRootNamesInAnyCase) {
  const struct {
    const wchar_t* text;
    HKEY root;
    const wchar_t* path;
  } cases[] = {
      {L"HKCR\\qnMondrel", HKEY_CLASSES_ROOT, L"qnMondrel"},
      {L"hkey_current_user\\Software\\x\\", HKEY_CURRENT_USER, L"Software\\x"},
      {L"HKLM", HKEY_LOCAL_MACHINE, L""},
      {L"HKU\\\\.DEFAULT", HKEY_USERS, L".DEFAULT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    const std::optional<tools::RegLocation> location = tools::ParseLocation(c.text);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->root, c.root);
    EXPECT_EQ(location->path, c.path);
  }
  EXPECT_EQ(tools::ParseLocation(L"HKXY\\Software"), std::nullopt);
  EXPECT_EQ(tools::ParseLocation(L""), std::nullopt);
}

}  // namespace
}  // namespace qn::e2e
