#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "os/file_system.h"
#include "os/xml.h"

namespace qn::fakes {

// Files held in memory, by exact path.
class FakeFileSystem : public os::FileSystem {
 public:
  bool FileExists(const String& path) override { return files.count(path) != 0; }
  std::string ReadFile(const String& path, std::size_t maxBytes) override {
    const auto file = files.find(path);
    if (file == files.end()) throw os::FileError(u"Die Datei \"" + path + u"\" fehlt.");
    if (file->second.size() > maxBytes)
      throw os::FileError(u"Die Datei \"" + path + u"\" ist zu groß.");
    return file->second;
  }
  void ReplaceContent(const String& path, std::string_view content) override {
    if (readOnly.count(path) != 0) {
      throw os::FileError(u"Die Datei \"" + path + u"\" ist schreibgeschützt.");
    }
    ++replaced;
    files[path] = std::string(content);
  }

  std::map<String, std::string> files;
  std::set<String> readOnly;  // ReplaceContent refuses these and leaves them as they are
  int replaced = 0;           // successful ReplaceContent calls
};

// For tests that never parse XML: creating a document fails, as it does on a
// machine whose XML parser is missing.
class UnavailableXmlFactory : public os::XmlFactory {
 public:
  std::unique_ptr<os::XmlDocument> CreateDocument(const os::XmlLimits&) override {
    throw os::XmlError(u"Kein XML-Parser in diesem Test.");
  }
};

}  // namespace qn::fakes
