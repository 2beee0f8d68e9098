#include "os/win32/xml_input.h"

#include <limits>
#include <optional>
#include <string>

#include "os/win32/wide.h"

namespace qn::os::win32 {
namespace {

// The bytes read as code units of 1, 2 or 4 bytes in the order the byte order mark or
// the first "<" shows. Markup is ASCII, so this reads it in every encoding that keeps
// the ASCII values (UTF-8, the ISO-8859 and Windows code pages) and in UTF-16 and UCS-4.
// Whatever else the parser decodes, it checks itself.
class CodeUnits {
 public:
  explicit CodeUnits(std::string_view bytes) : bytes_(bytes) {
    using namespace std::string_view_literals;
    const auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
    if (starts("\x00\x00\xFE\xFF"sv) || starts("\x00\x00\x00<"sv)) {
      width_ = 4;
    } else if (starts("\xFF\xFE\x00\x00"sv) || starts("<\x00\x00\x00"sv)) {
      width_ = 4;
      littleEndian_ = true;
    } else if (starts("\xFE\xFF"sv) || starts("\x00<"sv)) {
      width_ = 2;
    } else if (starts("\xFF\xFE"sv) || starts("<\x00"sv)) {
      width_ = 2;
      littleEndian_ = true;
    }
    if (starts("\xEF\xBB\xBF"sv)) {
      bytes_.remove_prefix(3);
    } else if (At(0) == 0xFEFF) {
      bytes_.remove_prefix(width_);
    }
  }

  std::size_t Size() const { return bytes_.size() / width_; }

  // The unit at index, or -1 past the end.
  long At(std::size_t index) const {
    if (index >= Size()) return -1;
    unsigned long value = 0;
    for (std::size_t i = 0; i < width_; ++i) {
      const std::size_t offset = index * width_ + (littleEndian_ ? width_ - 1 - i : i);
      value = (value << 8) | static_cast<unsigned char>(bytes_[offset]);
    }
    return static_cast<long>(value & 0x7FFFFFFF);
  }

  bool Matches(std::size_t index, std::string_view ascii, bool ignoreCase = false) const {
    const auto upper = [ignoreCase](long c) {
      return ignoreCase && c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
    };
    for (std::size_t i = 0; i < ascii.size(); ++i) {
      if (upper(At(index + i)) != upper(ascii[i])) return false;
    }
    return true;
  }

 private:
  std::string_view bytes_;  // after the byte order mark
  std::size_t width_ = 1;
  bool littleEndian_ = false;
};

// A place in the input for messages: line and column, both counted from 1.
struct Position {
  long line = 1;
  long column = 1;
};

// Walks the code units and keeps count of lines and columns.
class Cursor {
 public:
  explicit Cursor(const CodeUnits& units) : units_(units) {}

  long Unit() const { return units_.At(at_); }
  bool Matches(std::string_view ascii, bool ignoreCase = false) const {
    return units_.Matches(at_, ascii, ignoreCase);
  }
  const Position& Where() const { return where_; }

  void Advance(std::size_t count = 1) {
    for (; count > 0 && Unit() >= 0; --count, ++at_) {
      if (Unit() == '\n') {
        ++where_.line;
        where_.column = 1;
      } else {
        ++where_.column;
      }
    }
  }

  void SkipPast(std::string_view end) {
    while (Unit() >= 0 && !Matches(end)) Advance();
    Advance(end.size());
  }

 private:
  const CodeUnits& units_;
  std::size_t at_ = 0;
  Position where_;
};

// Looks through the declaration, comments and processing instructions before the root
// element for a DOCTYPE. A DOCTYPE anywhere else is not well-formed and fails the parse.
std::optional<Position> FindDoctype(const CodeUnits& units) {
  Cursor cursor(units);
  for (;;) {
    const long unit = cursor.Unit();
    if (unit == ' ' || unit == '\t' || unit == '\r' || unit == '\n') {
      cursor.Advance();
    } else if (cursor.Matches("<?")) {
      cursor.SkipPast("?>");
    } else if (cursor.Matches("<!--")) {
      cursor.Advance(4);
      cursor.SkipPast("-->");
    } else if (cursor.Matches("<!DOCTYPE", true)) {
      return cursor.Where();
    } else {
      return std::nullopt;
    }
  }
}

// U+0000 is no XML character in any encoding. Wine's MSXML takes it for the end of the
// input and accepts whatever came before.
std::optional<Position> FindNul(const CodeUnits& units) {
  std::size_t index = 0;
  while (index < units.Size() && units.At(index) != 0) ++index;
  if (index == units.Size()) return std::nullopt;
  Cursor cursor(units);
  cursor.Advance(index);
  return cursor.Where();
}

}  // namespace

XmlError OutOfMemory() {
  return XmlError(u"Für das XML-Dokument ist nicht genug Speicher vorhanden.");
}

XmlError ComFailure(StringView what, HRESULT result) {
  return XmlError(String(what) + u": " + SystemMessage(static_cast<DWORD>(result)));
}

void Check(HRESULT result, StringView what) {
  if (result == E_OUTOFMEMORY) throw OutOfMemory();
  if (FAILED(result)) throw ComFailure(what, result);
}

void CheckXmlInput(std::string_view bytes, const XmlLimits& limits) {
  CheckXmlSize(bytes, limits, static_cast<std::size_t>(std::numeric_limits<LONG>::max()));
  const CodeUnits units(bytes);
  if (const auto doctype = FindDoctype(units)) {
    throw XmlError(XmlReadFailure(doctype->line, doctype->column, kNoDtd));
  }
  if (const auto nul = FindNul(units)) {
    throw XmlError(
        XmlReadFailure(nul->line, nul->column, u"Das Zeichen U+0000 ist in XML nicht erlaubt."));
  }
}

}  // namespace qn::os::win32
