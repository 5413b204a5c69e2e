// The door polls its inputs between every 12 bytes of a display and in
// every round of a key wait. Checks that come in a tight burst are answered
// from what the last real check found, so a display does not cost a system
// call per piece; a check after a pause always asks the system.
#pragma once

#include <chrono>

namespace zm {

class BurstThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  // Checks closer together than this count as one burst ...
  static constexpr std::chrono::microseconds kWindow{100};
  // ... whose first few are real checks.
  static constexpr int kRealChecksPerBurst = 8;

  // True when this check may be answered from the last real one.
  bool Skip(Clock::time_point now) {
    if (now - last_ < kWindow) {
      if (++burst_ > kRealChecksPerBurst) return true;
    } else {
      burst_ = 0;
    }
    last_ = now;
    return false;
  }
  // The next check asks the system (after something changed the answer).
  void Reset() {
    burst_ = 0;
    last_ = Clock::time_point{};
  }

 private:
  Clock::time_point last_{};
  int burst_ = 0;
};

}  // namespace zm
