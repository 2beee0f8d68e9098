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

}  // namespace qn::os
