#pragma once

#include <chrono>

namespace qn::os {

// The current time, injectable so that timing rules are tested exactly.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() = 0;
};

// The system's wall clock, the same on every platform.
class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
};

// The offset of local time from UTC at a moment (with daylight saving time where it
// applies then).
class TimeZone {
 public:
  virtual ~TimeZone() = default;
  virtual std::chrono::minutes UtcOffset(std::chrono::system_clock::time_point at) = 0;
};

}  // namespace qn::os
