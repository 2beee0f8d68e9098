#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "os/file_system.h"
#include "os/xml.h"
#include "os/xml_reader.h"
#include "platform/platform.h"

// The XML and file-system suite runs against the interfaces only, with the
// implementations of each build (tests/platform).
namespace qn::xmltest {

using os::WriteHook;
using testplatform::MakeFileSystem;
using testplatform::MakeXmlFactory;
using testplatform::MakeXmlReaderFactory;

// A new empty folder in the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The full path of an entry, as the interfaces take it.
  String File(StringView name) const;
  // The names of the entries, sorted.
  std::vector<String> Names() const;

 private:
  std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);
// A file of the given size that starts with prefix, written sparsely (cheap to make).
void WriteSparse(const std::filesystem::path& path, std::string_view prefix, std::uintmax_t size);

// The name a save of Config.xml gives its temporary file, with this random part.
String TempNameOfConfig(StringView random);

// Expects saving over the entry name of dir to fail with a FileError that names it, and
// the entry and everything else in the folder to stay exactly as they were.
void ExpectSaveRefused(os::FileSystem& files, const TempDir& dir, StringView name);

// A layout-free outline of a node and everything below it, for comparing documents
// as XML: names with namespaces, texts, CDATA, comments and processing instructions.
// Whitespace-only texts are left out unless keepWhitespace is set.
String Outline(const os::XmlDocument& document, os::XmlNode node, bool keepWhitespace = false);
// The outline of all top-level nodes.
String Outline(const os::XmlDocument& document, bool keepWhitespace = false);

// The first child element with that local name, or the null node.
os::XmlNode ChildElement(const os::XmlDocument& document, os::XmlNode parent, StringView name);
// The child elements only, in order.
std::vector<os::XmlNode> ChildElements(const os::XmlDocument& document, os::XmlNode parent);
// The value of the element's only child node; empty when it has none.
String ElementText(const os::XmlDocument& document, os::XmlNode element);

}  // namespace qn::xmltest
