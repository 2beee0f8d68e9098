#pragma once

#include <cstddef>

#include "os/file_system.h"

namespace qn::os::host {

// Files on a POSIX system; paths are UTF-16 here and UTF-8 on disk.
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(WriteHook afterWrite = {});

  // True for an existing regular file (or a link to one).
  bool FileExists(const String& path) override;
  // Refuses anything but a regular file.
  std::string ReadFile(const String& path, std::size_t maxBytes) override;
  // Keeps the permission bits of the file it replaces.
  void ReplaceContent(const String& path, std::string_view content) override;

 private:
  WriteHook afterWrite_;
};

}  // namespace qn::os::host
