#pragma once

#include <array>
#include <vector>

#include "common/text.h"
#include "main/mondrel.h"
#include "os/environment.h"
#include "os/report_dialogs.h"

namespace qn {

// What one start of qn_Mondrel works with; owned by the caller (wWinMain or a test).
struct EntryPlatform {
  MondrelPlatform mondrel;  // its dialogs also show the outcome of each job
  os::Environment& environment;
  os::ReportDialogs& reports;  // the self-check's report
};

enum class EntryOutcome {
  Completed,  // the job ran; its outcome has been reported as the job requires
  Failed,     // an exception reached the boundary and was shown in an error dialog
};

// Runs one start after COM is up: builds the handler, dispatches on the first
// argument (args excludes the program name) and shows the outcome. Never throws an
// exception derived from std::exception.
EntryOutcome RunMondrel(const std::vector<String>& args, EntryPlatform& platform);

// The options the first argument selects a job with, in their own spelling.
inline constexpr std::array<StringView, 9> kOptions{
    u"QuietInstall", u"Uninstall",     u"QuietUninstall", u"CopyLinkWindows", u"CopyLinkJava",
    u"useFATClient", u"useJAVAClient", u"useBrowser",     u"SelfCheck"};
// The option of kOptions that `first` names, with or without a leading "-" and ignoring
// the case of ASCII letters; empty when it names none (then it is a link, or nothing).
StringView OptionNamed(StringView first);

// The command Windows runs for a link: the quoted executable, a blank and "%1" quoted.
String ExecuteStrFor(StringView exePath);
// All arguments joined with blanks, trailing blanks and controls removed, and
// URL-decoded when the text contains "%20(".
String LinkTextFrom(const std::vector<String>& args);

}  // namespace qn
