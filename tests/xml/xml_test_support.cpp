#include "xml_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace qn::xmltest {

TempDir::TempDir() {
  const auto base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("qn_xml_test_" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be created");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

String TempDir::File(StringView name) const {
  return (path_ / std::filesystem::path(String(name))).u16string();
}

std::vector<String> TempDir::Names() const {
  std::vector<String> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().u16string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteSparse(const std::filesystem::path& path, std::string_view prefix, std::uintmax_t size) {
  // Seeking past the end and writing one byte works where resize_file does not (Wine).
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
  out.seekp(static_cast<std::streamoff>(size - 1));
  out.put(' ');
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

String TempNameOfConfig(StringView random) {
#if defined(_WIN32)
  return u".Config.xml." + String(random) + u".tmp";
#else
  return u".Config.xml." + String(random);
#endif
}

void ExpectSaveRefused(os::FileSystem& files, const TempDir& dir, StringView name) {
  const auto path = dir.Path() / std::filesystem::path(String(name));
  const std::string before = ReadBytes(path);
  const std::vector<String> names = dir.Names();
  try {
    files.ReplaceContent(dir.File(name), "<program><ELO/></program>");
    ADD_FAILURE() << "the file was replaced";
  } catch (const os::FileError& error) {
    EXPECT_NE(error.Message().find(name), String::npos) << Utf16ToUtf8Lenient(error.Message());
  }
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(dir.Names(), names);
}

String Outline(const os::XmlDocument& document, os::XmlNode node, bool keepWhitespace) {
  using os::XmlNodeKind;
  const String value = document.Value(node);
  switch (document.Kind(node)) {
    case XmlNodeKind::Element: {
      String out = u"<";
      if (const String uri = document.NamespaceUri(node); !uri.empty()) out += u"{" + uri + u"}";
      out += document.LocalName(node) + u">";
      for (const auto child : document.ChildNodes(node)) {
        out += Outline(document, child, keepWhitespace);
      }
      return out + u"</>";
    }
    case XmlNodeKind::Text:
      if (!keepWhitespace && Trim(value).empty()) return {};
      return u"\"" + value + u"\"";
    case XmlNodeKind::CData:
      return u"[CDATA[" + value + u"]]";
    case XmlNodeKind::Comment:
      return u"<!--" + value + u"-->";
    case XmlNodeKind::ProcessingInstruction:
      return u"<?" + document.LocalName(node) + u" " + value + u"?>";
    case XmlNodeKind::Other:
      return u"(other)";
    case XmlNodeKind::None:
      break;
  }
  return {};
}

String Outline(const os::XmlDocument& document, bool keepWhitespace) {
  String out;
  for (const auto node : document.ChildNodes(os::XmlNode::Null)) {
    out += Outline(document, node, keepWhitespace);
  }
  return out;
}

os::XmlNode ChildElement(const os::XmlDocument& document, os::XmlNode parent, StringView name) {
  for (const auto child : ChildElements(document, parent)) {
    if (document.LocalName(child) == name) return child;
  }
  return os::XmlNode::Null;
}

std::vector<os::XmlNode> ChildElements(const os::XmlDocument& document, os::XmlNode parent) {
  std::vector<os::XmlNode> elements;
  for (const auto child : document.ChildNodes(parent)) {
    if (document.Kind(child) == os::XmlNodeKind::Element) elements.push_back(child);
  }
  return elements;
}

String ElementText(const os::XmlDocument& document, os::XmlNode element) {
  const auto children = document.ChildNodes(element);
  return children.empty() ? String() : document.Value(children.front());
}

}  // namespace qn::xmltest
