#include "main/start_log.h"

#include <exception>

#include "main/mondrel.h"

namespace qn {
namespace {

constexpr char16_t kProgram[] = u"qn_Mondrel";

}  // namespace

MondrelStart MondrelStartOf(const std::vector<String>& args) {
  if (args.empty()) return {u"Install", false, {}};
  const StringView first = args.front();
  if (const StringView option = OptionNamed(first); !option.empty()) {
    return {String(option), false, {}};
  }
  // An empty first argument starts no job at all.
  if (first.empty()) return {};
  MondrelStart start{u"Link", true, {}};
  if (String guid; TMondrel::IsDocLink(LinkTextFrom(args), guid) && TMondrel::IsGUID(guid)) {
    start.guid = guid;
  }
  return start;
}

EntryOutcome RunMondrelLogged(const std::vector<String>& args, EntryPlatform& platform,
                              const ShownMessages& shown, DiagnosticLog& log) {
  const EntryOutcome outcome = RunMondrel(args, platform);
  try {
    if (!log.File()) return outcome;
    const MondrelStart start = MondrelStartOf(args);
    StartRecord record{kProgram,
                       start.job,
                       {},
                       start.guid,
                       OutcomeOf(outcome == EntryOutcome::Failed, shown),
                       shown.Failures()};
    if (start.link) {
      try {
        record.displayMode = TMondrel::StoredDisplayMode(platform.mondrel.registry);
      } catch (const std::exception&) {
        record.displayMode = u"?";
      }
    }
    log.Write(record);
  } catch (const std::exception&) {
    // The log must never change what the program does.
  }
  return outcome;
}

}  // namespace qn
