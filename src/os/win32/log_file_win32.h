#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "os/clock.h"
#include "os/log_file.h"

namespace qn::os::win32 {

// Log files through the Win32 API.
class Win32LogFiles : public LogFiles {
 public:
  String ExpandVariables(const String& path) override;
  // Throws FileError for a folder.
  std::optional<std::uint64_t> SizeOf(const String& path) override;
  void Rename(const String& from, const String& to) override;
  // Opens the file for appending only (FILE_APPEND_DATA): each write lands at the
  // end as one piece, whoever else appends at the same time. Devices and pipes are
  // refused, so that a log never blocks or talks to another program.
  void Append(const String& path, std::string_view bytes) override;
};

// The system's time zone rules, as Windows applies them to a UTC time.
class Win32TimeZone : public TimeZone {
 public:
  std::chrono::minutes UtcOffset(std::chrono::system_clock::time_point at) override;
};

// What the diagnostic log works with besides the registry, as both programs use it.
struct Win32LogServices {
  Win32LogFiles files;
  Win32TimeZone zone;
  SystemClock clock;
};

}  // namespace qn::os::win32
