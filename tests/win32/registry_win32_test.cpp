#include "os/win32/registry_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/win32/unique_handle.h"
#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

using Bytes = std::vector<std::uint8_t>;

String ScratchName() {
  return FromUtf8("qn_win32_tests_" + std::to_string(::GetCurrentProcessId()));
}

Bytes Utf16Bytes(std::u16string_view text) {
  Bytes bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

// The bytes RegSetValueExW stores for a string written with its terminating NUL.
Bytes Terminated(std::u16string_view text) {
  Bytes bytes = Utf16Bytes(text);
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

struct RawValue {
  DWORD type = REG_NONE;
  Bytes data;
};

// Works on the registry with the plain API, independent of the code under test, below a
// scratch key that the fixture creates and removes.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = u"Software\\" + ScratchName();
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, ToWide(path_).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, scratch_.put(), nullptr),
              ERROR_SUCCESS);
  }

  void TearDown() override {
    scratch_.reset();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, ToWide(path_).c_str());
  }

  void SetRaw(const String& name, DWORD type, const Bytes& data) {
    ASSERT_EQ(
        ::RegSetValueExW(scratch_.get(), ToWide(name).c_str(), 0, type,
                         data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size())),
        ERROR_SUCCESS);
  }

  // The exact stored bytes (RegGetValueW would add a missing terminator).
  RawValue GetRaw(const String& subKey, const String& name) {
    RawValue value;
    unique_hkey key;
    EXPECT_EQ(::RegOpenKeyExW(scratch_.get(), ToWide(subKey).c_str(), 0, KEY_READ, key.put()),
              ERROR_SUCCESS);
    value.data.resize(64 * 1024);
    auto size = static_cast<DWORD>(value.data.size());
    const LSTATUS status = ::RegQueryValueExW(key.get(), ToWide(name).c_str(), nullptr, &value.type,
                                              value.data.data(), &size);
    EXPECT_EQ(status, ERROR_SUCCESS);
    value.data.resize(status == ERROR_SUCCESS ? size : 0);
    return value;
  }

  bool RawKeyExists(const String& subKey) {
    unique_hkey key;
    return ::RegOpenKeyExW(scratch_.get(), ToWide(subKey).c_str(), 0, KEY_READ, key.put()) ==
           ERROR_SUCCESS;
  }

  std::unique_ptr<RegistryKey> Scratch() {
    auto key = registry_.OpenKey(RegistryRoot::CurrentUser, path_, RegistryAccess::ReadWrite);
    EXPECT_NE(key, nullptr);
    return key;
  }

  Win32Registry registry_;
  String path_;
  unique_hkey scratch_;
};

TEST_F(RegistryTest, WrittenStringsAreStoredAsTerminatedRegSzAndReadBack) {
  const String cases[] = {
      u"", u"URL:qnMondrel (Quillon for Mondrel)", u"Umlaute äöü ß, Euro € und \U0001F600",
      String(5000, u'x'),  // beyond the first read buffer
  };
  auto key = Scratch();
  ASSERT_NE(key, nullptr);
  for (const String& text : cases) {
    SCOPED_TRACE(testing::Message() << "length " << text.size());
    key->WriteString(u"Value", text);
    const RawValue raw = GetRaw(u"", u"Value");
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw.data, Terminated(text));
    EXPECT_EQ(key->ReadString(u"Value"), text);
  }
}

TEST_F(RegistryTest, DefaultValueIsTheEmptyName) {
  auto key = Scratch();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadString(u""), std::nullopt);
  const String command = u"\"C:\\Programme\\qn_Mondrel.exe\" \"%1\"";
  key->WriteString(u"", command);
  EXPECT_EQ(GetRaw(u"", u"").data, Terminated(command));
  EXPECT_EQ(key->ReadString(u""), command);
}

TEST_F(RegistryTest, StringDataIsReadWithoutItsTerminatorsWhateverItsShape) {
  struct Case {
    const char* what;
    DWORD type;
    Bytes data;
    String expected;
  };
  Bytes odd = Utf16Bytes(u"abc");
  odd.push_back('d');
  Bytes oddAfterNul = Utf16Bytes(std::u16string_view(u"abc\0", 4));
  oddAfterNul.push_back(0);
  const Case cases[] = {
      {"no terminating NUL", REG_SZ, Utf16Bytes(u"abc"), u"abc"},
      {"odd byte count", REG_SZ, odd, u"abc"},
      {"odd byte count after the NUL", REG_SZ, oddAfterNul, u"abc"},
      {"several NULs", REG_SZ, Utf16Bytes(std::u16string_view(u"abc\0\0\0", 6)), u"abc"},
      {"embedded NUL", REG_SZ, Utf16Bytes(std::u16string_view(u"a\0b\0", 4)), String(u"a\0b", 3)},
      {"no data at all", REG_SZ, Bytes{}, u""},
      {"only a NUL", REG_SZ, Bytes{0, 0}, u""},
      {"expandable, kept unexpanded", REG_EXPAND_SZ,
       Utf16Bytes(std::u16string_view(u"%SystemRoot%\\x\0", 15)), u"%SystemRoot%\\x"},
      {"expandable without NUL", REG_EXPAND_SZ, Utf16Bytes(u"%TEMP%"), u"%TEMP%"},
  };
  auto key = Scratch();
  ASSERT_NE(key, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRaw(u"Raw", c.type, c.data);
    EXPECT_EQ(key->ReadString(u"Raw"), c.expected);
    if (c.type == REG_SZ) {
      EXPECT_EQ(key->ReadPlainString(u"Raw"), c.expected);
    }
  }
}

TEST_F(RegistryTest, DwordsRoundTripAsRegDword) {
  auto key = Scratch();
  ASSERT_NE(key, nullptr);
  for (const std::uint32_t value : {0u, 2u, 0x80000000u, 0xFFFFFFFFu}) {
    key->WriteDword(u"EditFlags", value);
    const RawValue raw = GetRaw(u"", u"EditFlags");
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(raw.data.size(), 4u);
    EXPECT_EQ(key->ReadDword(u"EditFlags"), value);
  }
}

TEST_F(RegistryTest, AbsentValuesReadAsNothing) {
  auto key = Scratch();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadString(u"Missing"), std::nullopt);
  EXPECT_EQ(key->ReadPlainString(u"Missing"), std::nullopt);
  EXPECT_EQ(key->ReadDword(u"Missing"), std::nullopt);
  EXPECT_EQ(key->ReadString(u""), std::nullopt);
}

TEST_F(RegistryTest, ValuesOfAnotherTypeThrow) {
  enum class ReadAs { String, PlainString, Dword };
  struct Case {
    const char* what;
    DWORD type;
    Bytes data;
    ReadAs read;
  };
  const Case cases[] = {
      {"DWORD as string", REG_DWORD, {1, 0, 0, 0}, ReadAs::String},
      {"binary as string", REG_BINARY, Utf16Bytes(u"1"), ReadAs::String},
      {"multi-string as string", REG_MULTI_SZ, Utf16Bytes(std::u16string_view(u"a\0\0", 3)),
       ReadAs::String},
      {"expandable as plain string", REG_EXPAND_SZ, Utf16Bytes(std::u16string_view(u"anna\0", 5)),
       ReadAs::PlainString},
      {"DWORD as plain string", REG_DWORD, {1, 0, 0, 0}, ReadAs::PlainString},
      {"string as DWORD", REG_SZ, Utf16Bytes(std::u16string_view(u"1\0", 2)), ReadAs::Dword},
      {"four binary bytes as DWORD", REG_BINARY, {1, 0, 0, 0}, ReadAs::Dword},
      {"QWORD as DWORD", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, ReadAs::Dword},
      {"short DWORD", REG_DWORD, {1, 0}, ReadAs::Dword},
  };
  auto key = Scratch();
  ASSERT_NE(key, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRaw(u"useFATClient", c.type, c.data);
    try {
      switch (c.read) {
        case ReadAs::String:
          key->ReadString(u"useFATClient");
          break;
        case ReadAs::PlainString:
          key->ReadPlainString(u"useFATClient");
          break;
        case ReadAs::Dword:
          key->ReadDword(u"useFATClient");
          break;
      }
      ADD_FAILURE() << "no RegistryError";
    } catch (const RegistryError& error) {
      EXPECT_EQ(error.Message(),
                u"Der Registry-Wert \"useFATClient\" im Schlüssel "
                u"\"HKEY_CURRENT_USER\\" +
                    path_ + u"\" hat nicht den erwarteten Typ.");
    }
  }
}

TEST_F(RegistryTest, RefusedWritesThrowWithTheSystemMessage) {
  auto key = registry_.OpenKey(RegistryRoot::CurrentUser, path_, RegistryAccess::Read);
  ASSERT_NE(key, nullptr);
  const String prefix = u"\" im Schlüssel \"HKEY_CURRENT_USER\\" + path_ +
                        u"\" konnte nicht geschrieben werden.\r\n" +
                        SystemMessage(ERROR_ACCESS_DENIED);
  try {
    key->WriteDword(u"EditFlags", 2);
    ADD_FAILURE() << "no RegistryError";
  } catch (const RegistryError& error) {
    EXPECT_EQ(error.Message(), u"Der Registry-Wert \"EditFlags" + prefix);
  }
  try {
    key->WriteString(u"", u"x");
    ADD_FAILURE() << "no RegistryError";
  } catch (const RegistryError& error) {
    EXPECT_EQ(error.Message(), u"Der Registry-Wert \"(Standard)" + prefix);
  }
  unique_hkey raw;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, ToWide(path_).c_str(), 0, KEY_READ, raw.put()),
            ERROR_SUCCESS);
  DWORD values = 1;
  ASSERT_EQ(::RegQueryInfoKeyW(raw.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &values, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 0u);
}

TEST_F(RegistryTest, OpenKeyFindsOnlyExistingKeys) {
  EXPECT_EQ(
      registry_.OpenKey(RegistryRoot::CurrentUser, path_ + u"\\Missing", RegistryAccess::Read),
      nullptr);
  EXPECT_EQ(
      registry_.OpenKey(RegistryRoot::CurrentUser, path_ + u"\\Missing", RegistryAccess::ReadWrite),
      nullptr);
  EXPECT_FALSE(RawKeyExists(u"Missing"));
  EXPECT_NE(registry_.OpenKey(RegistryRoot::CurrentUser, path_, RegistryAccess::Read), nullptr);
}

TEST_F(RegistryTest, CreateKeyCreatesMissingParentsAndOpensExistingKeys) {
  auto created = registry_.CreateKey(RegistryRoot::CurrentUser, path_ + u"\\shell\\open\\command");
  ASSERT_NE(created, nullptr);
  created->WriteString(u"", u"cmd");
  EXPECT_TRUE(RawKeyExists(u"shell\\open"));
  EXPECT_EQ(GetRaw(u"shell\\open\\command", u"").data, Terminated(u"cmd"));

  auto again = registry_.CreateKey(RegistryRoot::CurrentUser, path_ + u"\\shell\\open\\command");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ReadString(u""), u"cmd");
}

TEST_F(RegistryTest, TrailingBackslashIsIgnoredEverywhere) {
  const String withSlash = path_ + u"\\Sub\\";
  auto created = registry_.CreateKey(RegistryRoot::CurrentUser, withSlash);
  ASSERT_NE(created, nullptr);
  created->WriteDword(u"n", 7);
  EXPECT_EQ(GetRaw(u"Sub", u"n").data, (Bytes{7, 0, 0, 0}));

  EXPECT_TRUE(registry_.KeyExists(RegistryRoot::CurrentUser, withSlash));
  auto opened = registry_.OpenKey(RegistryRoot::CurrentUser, withSlash, RegistryAccess::Read);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->ReadDword(u"n"), 7u);

  created.reset();
  opened.reset();
  EXPECT_TRUE(registry_.DeleteTree(RegistryRoot::CurrentUser, withSlash));
  EXPECT_FALSE(RawKeyExists(u"Sub"));
}

TEST_F(RegistryTest, KeyExistsTellsPresentFromMissing) {
  EXPECT_TRUE(registry_.KeyExists(RegistryRoot::CurrentUser, path_));
  EXPECT_FALSE(registry_.KeyExists(RegistryRoot::CurrentUser, path_ + u"\\Missing"));
  EXPECT_FALSE(registry_.KeyExists(RegistryRoot::CurrentUser, path_ + u"\\Missing\\Deeper"));
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyWithValuesAndSubKeysOnly) {
  for (const String sub : {u"Tree\\a\\b\\c", u"Tree\\d", u"Sibling"}) {
    auto key = registry_.CreateKey(RegistryRoot::CurrentUser, path_ + u"\\" + sub);
    ASSERT_NE(key, nullptr);
    key->WriteString(u"", sub);
    key->WriteDword(u"n", 1);
  }
  EXPECT_TRUE(registry_.DeleteTree(RegistryRoot::CurrentUser, path_ + u"\\Tree"));
  EXPECT_FALSE(RawKeyExists(u"Tree"));
  EXPECT_TRUE(RawKeyExists(u"Sibling"));
  EXPECT_FALSE(registry_.DeleteTree(RegistryRoot::CurrentUser, path_ + u"\\Tree"));
  EXPECT_FALSE(registry_.DeleteTree(RegistryRoot::CurrentUser, path_ + u"\\Missing"));
}

TEST_F(RegistryTest, DeleteTreeRefusesToEmptyAWholeRoot) {
  EXPECT_FALSE(registry_.DeleteTree(RegistryRoot::CurrentUser, u""));
  EXPECT_FALSE(registry_.DeleteTree(RegistryRoot::CurrentUser, u"\\"));
  EXPECT_TRUE(registry_.KeyExists(RegistryRoot::CurrentUser, path_));
}

TEST(Win32RegistryClassesRoot, RoundTripBelowAScratchName) {
  Win32Registry registry;
  const String name = ScratchName() + u"_protocol\\";
  ASSERT_FALSE(registry.KeyExists(RegistryRoot::ClassesRoot, name));
  {
    auto key = registry.CreateKey(RegistryRoot::ClassesRoot, name + u"shell\\open\\command");
    ASSERT_NE(key, nullptr);
    key->WriteString(u"", u"\"C:\\qn_Mondrel.exe\" \"%1\"");
  }
  {
    auto key = registry.OpenKey(RegistryRoot::ClassesRoot, name, RegistryAccess::ReadWrite);
    ASSERT_NE(key, nullptr);
    key->WriteString(u"URL Protocol", u"");
    key->WriteDword(u"EditFlags", 2);
    EXPECT_EQ(key->ReadString(u"URL Protocol"), u"");
    EXPECT_EQ(key->ReadDword(u"EditFlags"), 2u);
  }
  auto command = registry.OpenKey(RegistryRoot::ClassesRoot, name + u"shell\\open\\command",
                                  RegistryAccess::Read);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->ReadString(u""), u"\"C:\\qn_Mondrel.exe\" \"%1\"");
  command.reset();

  EXPECT_TRUE(registry.DeleteTree(RegistryRoot::ClassesRoot, name));
  EXPECT_FALSE(registry.KeyExists(RegistryRoot::ClassesRoot, name));
}

}  // namespace
}  // namespace qn::os::win32
