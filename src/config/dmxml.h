#pragma once

#include <memory>

#include "common/text.h"
#include "os/file_system.h"
#include "os/xml.h"

namespace qn {

// Holds the parsed Config.xml (XMLDoc) and the path it came from.
class TDMXML {
 public:
  // Config.xml is small; anything near this size is not a configuration file.
  static constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

  TDMXML(os::XmlFactory& factory, os::FileSystem& files);

  // Reads and parses the file; raises FileError or XmlError (XMLDoc is then empty).
  void Open(const String& fileName);
  // Writes the whole document back to the file it was opened from; the old file
  // stays as it was when that fails, and the document keeps its edits.
  void Save();

  const String& FileName() const { return FFileName; }

  std::unique_ptr<os::XmlDocument> XMLDoc;

 private:
  os::FileSystem& FFiles;
  String FFileName;
};

// "<folder of exePath>\Config.xml": both programs keep Config.xml beside the executable.
String ConfigPathFor(StringView exePath);

}  // namespace qn
