#pragma once

#include <vector>

#include "common/diagnostic_log.h"
#include "common/text.h"
#include "main/entry.h"
#include "os/registry.h"

namespace qn {

// What the arguments of a qn_Mondrel start ask for, read the way RunMondrel reads
// them: the job ("Install" without arguments, the option's own spelling for an
// option, "Link" for any other text) and, for a link, the GUID it carries (empty
// unless it is GUID-shaped).
struct MondrelStart {
  String job;
  bool link = false;
  String guid;
};
MondrelStart MondrelStartOf(const std::vector<String>& args);

// Runs RunMondrel and then writes its line to the diagnostic log. platform's dialogs
// must note what they show in shown (a RecordingDialogs).
EntryOutcome RunMondrelLogged(const std::vector<String>& args, EntryPlatform& platform,
                              const ShownMessages& shown, DiagnosticLog& log);

}  // namespace qn
