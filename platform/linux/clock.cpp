// The BIOS-style clock on Linux: ticks since local midnight, the local date
// and time texts, and waits that cost no processor time.
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/burst_throttle.h"
#include "platform/linux/linux_platform.h"

namespace zm::linux_platform {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;

struct LocalNow {
  struct tm tm = {};
  int64_t ms = 0;  // milliseconds within the second
};

LocalNow Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  LocalNow now;
  const time_t seconds = ts.tv_sec;
  localtime_r(&seconds, &now.tm);
  now.ms = ts.tv_nsec / 1'000'000;
  return now;
}

std::string Format(const char* format, int a, int b, int c) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

uint32_t TicksSinceMidnight(std::chrono::milliseconds since_midnight) {
  int64_t ms = since_midnight.count();
  if (ms < 0) ms = 0;
  const uint64_t ticks = uint64_t(ms) * kTicksPerDay / uint64_t(kMsPerDay);
  return ticks >= kTicksPerDay ? kTicksPerDay - 1 : uint32_t(ticks);
}

uint32_t LinuxClock::BiosTicks() {
  // Read after every piece of a display: the coarse clock costs no system
  // call, and its few milliseconds of lag are nothing against a 55 ms tick.
  const auto steady = CoarseNow();
  if (!started_) {
    const LocalNow now = Now();
    start_ms_of_day_ =
        (int64_t(now.tm.tm_hour) * 3600 + now.tm.tm_min * 60 + now.tm.tm_sec) * 1000 + now.ms;
    start_ = steady;
    started_ = true;
  }
  const int64_t run =
      std::chrono::duration_cast<std::chrono::milliseconds>(steady - start_).count();
  return TicksSinceMidnight(std::chrono::milliseconds((start_ms_of_day_ + run) % kMsPerDay));
}

std::string LinuxClock::DateText() {
  const LocalNow now = Now();
  return Format("%02d-%02d-%04d", now.tm.tm_mon + 1, now.tm.tm_mday, now.tm.tm_year + 1900);
}

std::string LinuxClock::TimeText() {
  const LocalNow now = Now();
  return Format("%02d:%02d:%02d", now.tm.tm_hour, now.tm.tm_min, now.tm.tm_sec);
}

void LinuxClock::Sleep(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  NoteWait();
  struct timespec left;
  left.tv_sec = time_t(duration.count() / 1000);
  left.tv_nsec = long(duration.count() % 1000) * 1'000'000;
  // A signal does not cut the pause short: its flag is looked at by the
  // door's next poll, which follows every pause at once.
  while (nanosleep(&left, &left) < 0 && errno == EINTR) {
  }
}

void LinuxClock::WaitForInput(std::span<const int> fds, std::chrono::milliseconds max) {
  std::vector<pollfd> polled;
  polled.reserve(fds.size() + 1);
  for (int fd : fds) {
    // POLLRDHUP too: a check of the line may then take the answer as it is.
    if (fd >= 0) polled.push_back({fd, POLLIN | POLLRDHUP, 0});
  }
  const size_t sources = polled.size();
  // A signal wakes the wait even when it came before the wait began.
  if (SignalWakeFd() >= 0) polled.push_back({SignalWakeFd(), POLLIN, 0});
  const int64_t ms = max.count() < 0 ? 0 : max.count();
  const int timeout = ms > 0x7fffffff ? 0x7fffffff : int(ms);
  // EINTR (a signal) returns to the caller, which looks at the flags.
  const int ready = poll(polled.data(), polled.size(), timeout);
  if (sources < polled.size() && polled[sources].revents != 0) TakeSignalWakes();
  if (ready < 0 || sources > 4) {
    NoteWait();
    return;
  }
  // What it found spares the sources it found nothing on a check each.
  int fd[4];
  short revents[4];
  for (size_t i = 0; i < sources; ++i) {
    fd[i] = polled[i].fd;
    revents[i] = polled[i].revents;
  }
  NoteWaitFound(int(sources), fd, revents);
}

}  // namespace zm::linux_platform
