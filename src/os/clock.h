#pragma once

#include <chrono>

namespace qn::os {

// The current time, injectable so that timing rules are tested exactly.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() = 0;
};

}  // namespace qn::os
