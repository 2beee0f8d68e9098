#pragma once

#include <cstddef>

#include "os/file_system.h"

namespace qn::os::win32 {

// Files through the Win32 API; paths are UTF-16 as the system takes them.
class Win32FileSystem : public FileSystem {
 public:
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
