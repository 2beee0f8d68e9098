// The kill loop: a saver program saves Config.xml over and over through the
// configuration window's save path, and this test ends it at random moments. After every
// kill the file must hold the content from before the save that was under way or the
// content that save wrote, byte for byte, and the folder at most the one temporary file
// of that save, which the next save removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "config/dmxml.h"
#include "platform/platform.h"
#include "save_kill.h"
#include "saver_process.h"
#include "xml/xml_test_support.h"

namespace qn::savekill {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using xmltest::TempDir;

#if defined(_WIN32)
// Each kill starts a Windows process under Wine, about ten times the cost of the host's.
constexpr int kKills = 100;
#else
constexpr int kKills = 1000;
#endif

std::optional<std::string> ReadIfThere(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  return xmltest::ReadBytes(path);
}

// Saves the file at path with the user changed, as the saver does, and returns the bytes.
std::string SaveWithUser(const fs::path& path, StringView user) {
  const auto xml = testplatform::MakeXmlFactory();
  const auto files = testplatform::MakeFileSystem();
  TDMXML config(*xml, *files);
  config.Open(path.u16string());
  Getprogram(*config.XMLDoc).ELO().IX().SetUser(user);
  config.Save();
  return xmltest::ReadBytes(path);
}

// Sleeps through most of the span, where the system's timers are coarse enough, and
// spins through the last millisecond, so that the moment is as random as it was drawn.
void WaitFor(Clock::duration span) {
  const auto until = Clock::now() + span;
  if (span > std::chrono::milliseconds(2)) {
    std::this_thread::sleep_for(span - std::chrono::milliseconds(1));
  }
  while (Clock::now() < until) {
  }
}

std::string Describe(const std::optional<std::string>& file, const std::string& old,
                     const std::string& fresh) {
  if (!file) return "Config.xml is missing";
  const auto differs = [&](const std::string& other) {
    const auto end = std::min(file->size(), other.size());
    return std::mismatch(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(end),
                         other.begin())
               .first -
           file->begin();
  };
  return "Config.xml has " + std::to_string(file->size()) + " bytes (old " +
         std::to_string(old.size()) + ", new " + std::to_string(fresh.size()) +
         "), first difference to the old at " + std::to_string(differs(old)) + ", to the new at " +
         std::to_string(differs(fresh));
}

TEST(SaveKill, EveryKillLeavesTheOldOrTheNewFileAndNoTemporaryFiles) {
  // The two contents, as the save path writes them; each must come back unchanged from a
  // round through the other, or "old" and "new" would not be two fixed byte strings.
  TempDir scratch;
  const fs::path scratchFile = scratch.Path() / "Config.xml";
  xmltest::WriteBytes(scratchFile, InitialConfig());
  const std::string contentA = SaveWithUser(scratchFile, kUserA);
  const std::string contentB = SaveWithUser(scratchFile, kUserB);
  ASSERT_EQ(SaveWithUser(scratchFile, kUserA), contentA);
  ASSERT_NE(contentA, contentB);

  // Kills fall uniformly within a few saves after the saver has read the file.
  const auto span = [&] {
    const auto xml = testplatform::MakeXmlFactory();
    const auto files = testplatform::MakeFileSystem();
    TDMXML config(*xml, *files);
    config.Open(scratchFile.u16string());
    constexpr int kTimed = 5;
    const auto start = Clock::now();
    for (int i = 0; i < kTimed; ++i) {
      Getprogram(*config.XMLDoc).ELO().IX().SetUser(i % 2 == 0 ? kUserB : kUserA);
      config.Save();
    }
    return std::max<Clock::duration>((Clock::now() - start) * 3 / kTimed,
                                     std::chrono::microseconds(500));
  }();

  TempDir dir;
  const fs::path file = dir.Path() / "Config.xml";
  xmltest::WriteBytes(file, contentA);
  const auto seed = std::random_device{}();
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<Clock::rep> moment(0, span.count());

  int kills = 0, oldContent = 0, newContent = 0, anythingElse = 0, tempLeft = 0, crowded = 0;
  std::string current = contentA;
  while (kills < kKills) {
    SaverProcess process(dir.Path());
    const int opened = process.NextReport();
    ASSERT_NE(opened, -1) << "the saver ended before it had read Config.xml (kill " << kills << ")";
    EXPECT_EQ(opened, current == contentA ? kOpenedA : kOpenedB) << "kill " << kills;
    WaitFor(Clock::duration(moment(random)));
    std::string reports(1, static_cast<char>(opened)), ending;
    ASSERT_TRUE(process.Kill(reports, ending)) << "the saver ended by itself with " << ending;
    ++kills;

    // The last report says which save was under way, if any had begun.
    const char last = reports.back();
    const bool saving = last == kSavingA || last == kSavingB;
    const bool writesA = last == kSavingA;
    const bool heldA = saving ? !writesA : last == kOpenedA;
    const std::string& old = heldA ? contentA : contentB;
    const std::string& fresh = writesA ? contentA : contentB;

    const std::optional<std::string> found = ReadIfThere(file);
    if (found == old) {
      ++oldContent;
    } else if (saving && found == fresh) {
      ++newContent;
    } else {
      ++anythingElse;
      ADD_FAILURE() << "kill " << kills << " after the reports \"" << reports
                    << "\": " << Describe(found, old, fresh);
      break;
    }
    current = *found;

    std::vector<String> others = dir.Names();
    others.erase(std::find(others.begin(), others.end(), u"Config.xml"));
    if (!others.empty()) ++tempLeft;
    const bool onlyOneTemp =
        others.size() <= 1 && std::all_of(others.begin(), others.end(), [](const String& name) {
          return name.rfind(u".Config.xml.", 0) == 0;
        });
    if (!onlyOneTemp) {
      ++crowded;
      std::string names;
      for (const String& name : others) names += " " + Utf16ToUtf8Lenient(name);
      ADD_FAILURE() << "kill " << kills << " left" << names;
      break;
    }
  }

  // The next save that ends cleans up after the killed ones.
  SaveWithUser(file, current == contentA ? kUserB : kUserA);
  EXPECT_EQ(dir.Names(), std::vector<String>{u"Config.xml"});

  std::printf(
      "kills: %d, old content: %d, new content: %d, anything else: %d\n"
      "kills after which the killed save's temporary file was there: %d; after which more "
      "than that was: %d (seed %u, kills within %lld us)\n",
      kills, oldContent, newContent, anythingElse, tempLeft, crowded, seed,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(span).count()));
  EXPECT_EQ(kills, kKills);
  EXPECT_EQ(anythingElse, 0);
  EXPECT_EQ(crowded, 0);
}

}  // namespace
}  // namespace qn::savekill
