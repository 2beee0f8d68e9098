#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "xml_test_support.h"

namespace qn::xmltest {
namespace {

using os::FileError;

std::string AllBytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return out;
}

std::string Utf8(const String& text) { return Utf16ToUtf8Lenient(text); }

class FileSystemTest : public ::testing::Test {
 protected:
  String Config() const { return dir_.File(u"Config.xml"); }

  TempDir dir_;
  std::unique_ptr<os::FileSystem> files_ = MakeFileSystem();
};

TEST_F(FileSystemTest, ReplaceFileCreatesAndReplacesWithExactBytes) {
  EXPECT_FALSE(files_->FileExists(Config()));
  const std::string first = AllBytes(200000);  // every byte value, NULs included
  files_->ReplaceContent(Config(), first);
  EXPECT_TRUE(files_->FileExists(Config()));
  EXPECT_EQ(files_->ReadFile(Config(), first.size()), first);

  const std::string second = "<program/>\n";
  files_->ReplaceContent(Config(), second);
  EXPECT_EQ(ReadBytes(dir_.Path() / "Config.xml"), second);

  files_->ReplaceContent(Config(), "");
  EXPECT_EQ(files_->ReadFile(Config(), 10), "");
  EXPECT_EQ(dir_.Names(), std::vector<String>{u"Config.xml"});
}

// The user may protect the configuration by taking every write permission away (on
// Windows: the read-only attribute); a save must not quietly replace the file all the
// same. A rename over it would, and on Linux the tests run as root, whom permissions
// deny nothing.
TEST_F(FileSystemTest, ReadOnlyFileIsNotReplaced) {
  namespace fs = std::filesystem;
  const auto path = dir_.Path() / "Config.xml";
  WriteBytes(path, "<?xml version=\"1.0\"?>\n<program>\n  <ELO/>\n</program>\n");
  constexpr auto kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(path, kWrite, fs::perm_options::remove);
  ASSERT_EQ(fs::status(path).permissions() & kWrite, fs::perms::none);

  ExpectSaveRefused(*files_, dir_, u"Config.xml");
  EXPECT_EQ(fs::status(path).permissions() & kWrite, fs::perms::none);
  // Windows deletes no read-only file, so the folder could not be removed.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(FileSystemTest, NonAsciiNamesWork) {
  const String name = u"Gr\u00F6\u00DFe \u2713 \u65E5\u672C.xml";
  files_->ReplaceContent(dir_.File(name), "<a/>");
  EXPECT_TRUE(files_->FileExists(dir_.File(name)));
  EXPECT_EQ(files_->ReadFile(dir_.File(name), 100), "<a/>");
  EXPECT_EQ(dir_.Names(), std::vector<String>{name});
}

TEST_F(FileSystemTest, FileExistsOnlyForFiles) {
  std::filesystem::create_directory(dir_.Path() / "folder");
  EXPECT_FALSE(files_->FileExists(dir_.File(u"folder")));
  EXPECT_FALSE(files_->FileExists(dir_.File(u"missing.xml")));
  EXPECT_FALSE(files_->FileExists(dir_.File(u"missing/Config.xml")));
}

TEST_F(FileSystemTest, ReadFileFailuresNameTheFile) {
  std::filesystem::create_directory(dir_.Path() / "folder");
  for (const StringView name : {u"missing.xml", u"folder"}) {
    try {
      files_->ReadFile(dir_.File(name), 1000);
      ADD_FAILURE() << "read " << Utf8(String(name));
    } catch (const FileError& error) {
      EXPECT_NE(error.Message().find(name), String::npos) << Utf8(error.Message());
    }
  }
}

TEST_F(FileSystemTest, ReadFileRefusesFilesOverTheLimit) {
  WriteBytes(dir_.Path() / "Config.xml", std::string(1000, 'x'));
  EXPECT_EQ(files_->ReadFile(Config(), 1000).size(), 1000u);
  EXPECT_THROW(files_->ReadFile(Config(), 999), FileError);
  EXPECT_THROW(files_->ReadFile(Config(), 0), FileError);
}

TEST_F(FileSystemTest, HugeFileIsRefusedWithoutReadingIt) {
  const auto path = dir_.Path() / "huge.xml";
  WriteSparse(path, "<a>", 50u * 1024u * 1024u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(files_->ReadFile(dir_.File(u"huge.xml"), 8u * 1024u * 1024u), FileError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(FileSystemTest, HookSeesTheProgressOfTheWrite) {
  std::vector<std::size_t> progress;
  const auto files = MakeFileSystem([&](std::size_t written) { progress.push_back(written); });
  const std::string content = AllBytes(1024 * 1024);
  files->ReplaceContent(Config(), content);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), content.size());
  EXPECT_EQ(ReadBytes(dir_.Path() / "Config.xml"), content);
}

struct InterruptCase {
  const char* name;
  bool hasOriginal;
};

void PrintTo(const InterruptCase& test, std::ostream* out) { *out << test.name; }

class InterruptedSaveTest : public FileSystemTest,
                            public ::testing::WithParamInterface<InterruptCase> {};

// A save that dies halfway (full disk, crash) leaves the old file byte for byte and
// nothing else in the folder.
TEST_P(InterruptedSaveTest, LeavesTheOldFileAndNoTemporaryFile) {
  const std::string original = "<?xml version=\"1.0\"?>\n<program>\n  <ELO/>\n</program>\n";
  if (GetParam().hasOriginal) WriteBytes(dir_.Path() / "Config.xml", original);
  const auto before = dir_.Names();

  std::size_t interruptedAt = 0;
  const auto files = MakeFileSystem([&](std::size_t written) {
    interruptedAt = written;
    throw std::runtime_error("Auf dem Datentr\xC3\xA4ger ist kein Platz mehr.");
  });
  const std::string content = AllBytes(1024 * 1024);
  EXPECT_THROW(files->ReplaceContent(Config(), content), FileError);

  EXPECT_GT(interruptedAt, 0u);
  EXPECT_LT(interruptedAt, content.size());
  EXPECT_EQ(dir_.Names(), before);
  if (GetParam().hasOriginal) {
    EXPECT_EQ(ReadBytes(dir_.Path() / "Config.xml"), original);
  }
}

INSTANTIATE_TEST_SUITE_P(Saves, InterruptedSaveTest,
                         ::testing::Values(InterruptCase{"ReplacingAFile", true},
                                           InterruptCase{"CreatingAFile", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// A save that was killed leaves its temporary file; the next save of the same file
// removes it, and nothing that only looks alike.
TEST_F(FileSystemTest, ASaveRemovesTheTemporaryFilesOfKilledSavesOfTheSameFile) {
  namespace fs = std::filesystem;
  WriteBytes(dir_.Path() / "Config.xml", "<program/>");
  WriteBytes(dir_.Path() / fs::path(TempNameOfConfig(u"k1ll3dsav3")), "<pro");
  WriteBytes(dir_.Path() / fs::path(TempNameOfConfig(u"0123456789")), "");
  const std::vector<String> kept = {
      TempNameOfConfig(u"k1ll3d"),      // not a random part a save makes
      TempNameOfConfig(u"K1LL3DC4S3"),  // nor this
      u".Config.xml.backup",
      u".Other.xml." + TempNameOfConfig(u"k1ll3dsav3").substr(12),  // another file's
      u"Config.xml.tmp",
  };
  for (const String& name : kept) WriteBytes(dir_.Path() / fs::path(name), "keep");
  fs::create_directory(dir_.Path() / fs::path(TempNameOfConfig(u"f0ld3rf0ld")));

  files_->ReplaceContent(Config(), "<program><ELO/></program>");

  std::vector<String> expected = kept;
  expected.push_back(u"Config.xml");
  expected.push_back(TempNameOfConfig(u"f0ld3rf0ld"));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir_.Names(), expected);
  for (const String& name : kept) EXPECT_EQ(ReadBytes(dir_.Path() / fs::path(name)), "keep");
  EXPECT_EQ(ReadBytes(dir_.Path() / "Config.xml"), "<program><ELO/></program>");
}

struct UnwritableCase {
  const char* name;
  const char16_t* target;  // below the test folder
};

void PrintTo(const UnwritableCase& test, std::ostream* out) { *out << test.name; }

class UnwritableTargetTest : public FileSystemTest,
                             public ::testing::WithParamInterface<UnwritableCase> {};

// Tests run as root on Linux, where permissions deny nothing: these paths fail for
// everybody.
TEST_P(UnwritableTargetTest, FailsNamingTheFileAndLeavesNothingBehind) {
  WriteBytes(dir_.Path() / "file", "not a folder");
  std::filesystem::create_directory(dir_.Path() / "folder");
  WriteBytes(dir_.Path() / "folder" / "inside.txt", "keep");
  const auto before = dir_.Names();

  const String target = dir_.File(GetParam().target);
  try {
    files_->ReplaceContent(target, "<program/>");
    ADD_FAILURE() << "wrote " << Utf8(target);
  } catch (const FileError& error) {
    const String fileName = std::filesystem::path(target).filename().u16string();
    EXPECT_NE(error.Message().find(fileName), String::npos) << Utf8(error.Message());
  }
  EXPECT_EQ(dir_.Names(), before);
  EXPECT_EQ(ReadBytes(dir_.Path() / "file"), "not a folder");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path() / "folder"));
  EXPECT_EQ(ReadBytes(dir_.Path() / "folder" / "inside.txt"), "keep");
}

INSTANTIATE_TEST_SUITE_P(Targets, UnwritableTargetTest,
                         ::testing::Values(UnwritableCase{"FolderMissing", u"missing/Config.xml"},
                                           UnwritableCase{"FolderIsAFile", u"file/Config.xml"},
                                           UnwritableCase{"TargetIsAFolder", u"folder"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qn::xmltest
