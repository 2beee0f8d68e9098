#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/text.h"

namespace qn::os {

// Raised when a file cannot be read or written; the message names the file and
// the system's reason.
class FileError : public Error {
 public:
  using Error::Error;
};

// Called by an implementation after each chunk of at most kWriteChunk bytes it
// writes to the temporary file of ReplaceContent, with the bytes written so far. A
// hook that throws interrupts the save as a crash or a full disk would (for tests).
using WriteHook = std::function<void(std::size_t bytesWritten)>;
inline constexpr std::size_t kWriteChunk = 64 * 1024;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual bool FileExists(const String& path) = 0;
  // The whole content; throws FileError when the file cannot be read or is larger
  // than maxBytes (checked before reading it).
  virtual std::string ReadFile(const String& path, std::size_t maxBytes) = 0;
  // Writes the content to a temporary file in the same folder, flushes it to disk
  // and only then puts it in place of path. On any failure FileError is raised, the
  // temporary file is removed and the old file is left exactly as it was. A save that
  // is killed leaves the old or the new file, and at most its temporary file (named
  // ".<file name>.<random>", on Windows with ".tmp" added), which the next save of the
  // same file removes.
  virtual void ReplaceContent(const String& path, std::string_view content) = 0;
};

}  // namespace qn::os
