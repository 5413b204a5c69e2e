// Time as the door sees it: BIOS ticks since local midnight, the date and
// time texts, and the waits. The fake clock of the tests moves only when a
// wait or the test moves it.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace zm {

// 1,573,040 ticks a day, about 18.2 a second.
inline constexpr uint32_t kTicksPerDay = 1573040;

class Clock {
 public:
  virtual ~Clock() = default;

  // Ticks since local midnight: floor(ms since midnight * 1573040 /
  // 86400000). Wraps at midnight.
  virtual uint32_t BiosTicks() = 0;
  // "mm-dd-yyyy" and "hh:mm:ss" (24-hour), local time.
  virtual std::string DateText() = 0;
  virtual std::string TimeText() = 0;
  // Sleeps for the given time.
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
  // Blocks until one of `fds` (entries of -1 are skipped) has input or a
  // hang-up, or `max` has passed, or a signal arrives.
  virtual void WaitForInput(std::span<const int> fds,
                            std::chrono::milliseconds max) = 0;
};

}  // namespace zm
