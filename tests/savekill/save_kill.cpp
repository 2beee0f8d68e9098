/*
 * Builds the kill loop's starting file and runs its save loop, which keeps one document open and
 * announces each save on stdout.
 */
#include "save_kill.h"

#include <cstdio>
#include <exception>

#include "common/error.h"
#include "config/config.h"
#include "config/dmxml.h"
#include "platform/platform.h"

namespace qn::savekill {
namespace {

void Report(char byte) {
  std::fputc(byte, stdout);
  // Flushed at once, because a killed process loses what stdio still buffers.
  std::fflush(stdout);
}

}  // namespace

std::string InitialConfig() {
  std::string note;
  // Stops after the first whole line that brings the note to 71680 bytes or more.
  for (int line = 0; note.size() < 70 * 1024; ++line) {
    note += "      Zeile " + std::to_string(line) + ": Protokoll der Anmeldung am Indexserver\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<program>\n  <ELO>\n    <IX>\n"
         "      <User>" +
         Utf16ToUtf8Lenient(kUserA) +
         "</User>\n      <Password></Password>\n"
         "      <WSDL>http://127.0.0.1:8080/ix-demo/ix?wsdl</WSDL>\n    </IX>\n    <Notes>\n" +
         note + "    </Notes>\n  </ELO>\n</program>\n";
}

void SaveUntilKilled(const std::filesystem::path& folder) {
  try {
    const auto xml = testplatform::MakeXmlFactory();
    const auto files = testplatform::MakeFileSystem();
    TDMXML config(*xml, *files);
    config.Open((folder / "Config.xml").u16string());
    const IXMLIXType ix = Getprogram(*config.XMLDoc).ELO().IX();
    bool holdsA = ix.User() == kUserA;
    Report(holdsA ? kOpenedA : kOpenedB);
    for (;;) {
      // A file opened with user A thus gives the reports a, B, A, B and so on.
      holdsA = !holdsA;
      ix.SetUser(holdsA ? kUserA : kUserB);
      // Reported before the save: a kill in between leaves the old content, which the driver
      // accepts, while the reverse order could leave new content unannounced.
      Report(holdsA ? kSavingA : kSavingB);
      config.Save();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "the saver stopped: %s\n", Utf16ToUtf8Lenient(MessageOf(error)).c_str());
  }
}

}  // namespace qn::savekill
