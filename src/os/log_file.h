#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "os/file_system.h"

namespace qn::os {

// The few file operations of an append-only log file. Each failure throws FileError.
class LogFiles {
 public:
  virtual ~LogFiles() = default;

  // The path with each %NAME% of a set environment variable replaced by its value;
  // references to unset variables stay as written.
  virtual String ExpandVariables(const String& path) = 0;
  // The size in bytes; nullopt when nothing exists at path.
  virtual std::optional<std::uint64_t> SizeOf(const String& path) = 0;
  // Renames the file, replacing a file that exists under the new name.
  virtual void Rename(const String& from, const String& to) = 0;
  // Appends the bytes at the end of the file with one write, so that lines of
  // processes appending at the same time do not mix. Creates the file, and its
  // folder when the folder's parent exists. Only a file on disk is written.
  virtual void Append(const String& path, std::string_view bytes) = 0;
};

}  // namespace qn::os
