#pragma once

#include <cstddef>
#include <functional>

#include "os/file_system.h"

namespace qn::os::win32 {

// Called after each chunk written to the temporary file of ReplaceContent, with the bytes
// written so far. A hook that throws interrupts the save like a full disk would.
using WriteHook = std::function<void(std::size_t bytesWritten)>;

// Files through the Win32 API; paths are UTF-16 as the system takes them.
class Win32FileSystem : public FileSystem {
 public:
  // ReplaceContent writes in chunks of this size, calling the hook after each.
  static constexpr std::size_t kWriteChunk = 64 * 1024;

  explicit Win32FileSystem(WriteHook afterWrite = {});

  // True for an existing file, false for a folder or nothing.
  bool FileExists(const String& path) override;
  // Refuses devices and pipes: only a file on disk is read.
  std::string ReadFile(const String& path, std::size_t maxBytes) override;
  // Puts the new file in place with one rename, so a read-only file is not replaced.
  void ReplaceContent(const String& path, std::string_view content) override;

 private:
  WriteHook afterWrite_;
};

}  // namespace qn::os::win32
