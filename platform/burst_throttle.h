// The door polls its inputs between every 12 bytes of a display and in
// every round of a key wait. Checks that come in a tight burst are answered
// from what the last real check found, so a display does not cost a system
// call per piece; a check after the door has waited (slept, or blocked in a
// poll), or after a pause, always asks the system.
//
// The throttle reads no clock of its own: the caller passes the time it has
// (a coarse reading is enough), and the waits of the platform count
// themselves in a process-wide wait count that every throttle looks at.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>

namespace zm {

// The door's waits (sleeps, blocking polls), counted, and what the last one
// found: whatever can arrive meanwhile makes the next check of a source a
// real one, unless the wait polled that source and found nothing.
struct WaitLog {
  uint64_t count = 0;
  // Descriptors the last wait polled and their revents; -1: not known
  // (a sleep, or a wait on something else), every source may have input.
  int polled = -1;
  int fd[4] = {};
  short revents[4] = {};
};
inline WaitLog& LastWait() {
  static WaitLog log;
  return log;
}
inline uint64_t WaitCount() { return LastWait().count; }
// A wait of which nothing is known.
inline void NoteWait() {
  ++LastWait().count;
  LastWait().polled = -1;
}
// A wait that polled `n` descriptors with these results.
inline void NoteWaitFound(int n, const int* fds, const short* revents) {
  WaitLog& w = LastWait();
  ++w.count;
  w.polled = n <= 4 ? n : -1;
  for (int i = 0; i < n && i < 4; ++i) {
    w.fd[i] = fds[i];
    w.revents[i] = revents[i];
  }
}
// What the waits since wait count `seen` found on `fd`: 0 nothing (or no
// wait since), the revents of the one wait that polled it, or -1 when not
// known (several waits, or one that did not poll it).
inline int WaitFound(uint64_t seen, int fd) {
  const WaitLog& w = LastWait();
  if (w.count == seen) return 0;
  if (w.count != seen + 1 || w.polled < 0) return -1;
  for (int i = 0; i < w.polled; ++i) {
    if (w.fd[i] == fd) return w.revents[i];
  }
  return -1;
}

// steady_clock's time as of the last kernel tick (a few milliseconds at
// most behind): no system call and a few nanoseconds, for throttles and
// timers that count milliseconds.
inline std::chrono::steady_clock::time_point CoarseNow() {
  struct timespec ts;
#ifdef CLOCK_MONOTONIC_COARSE
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
  clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

class BurstThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  // A check this long after the last real one asks the system ...
  static constexpr std::chrono::milliseconds kWindow{1};
  // ... and so does every this-many-th check of a burst.
  static constexpr int kChecksPerReal = 128;

  // True when this check may be answered from the last real one: the door
  // has not waited since, less than kWindow has passed, and fewer than
  // kChecksPerReal checks have been answered so.
  bool Skip(Clock::time_point now) {
    if (waits_ == WaitCount() && now - last_ < kWindow && ++answered_ < kChecksPerReal) {
      return true;
    }
    waits_ = WaitCount();
    answered_ = 0;
    last_ = now;
    return false;
  }
  // The next check asks the system (after something changed the answer).
  void Reset() { last_ = Clock::time_point{}; }

 private:
  Clock::time_point last_{};
  uint64_t waits_ = 0;
  int answered_ = 0;
};

}  // namespace zm
