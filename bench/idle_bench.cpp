// What a waiting door costs and how fast it answers, on the real Linux
// clock, a headless console and a socketpair for the caller's line:
//
//   1. CPU time and wake-ups of a door that waits 10 seconds for a key with
//      IdleRelease 1 (and, for comparison, 1 second with IdleRelease 0, the
//      pure polling loop);
//   2. CPU time of a chat in which nobody types;
//   3. key-to-echo latency: a byte written into the caller's end of the
//      socket until its echo from InputField is read back, p50/p99 over
//      1,000 keys.
//
// Prints figures; never fails on them.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "door/input/door.h"
#include "door/input/keys.h"
#include "door/input/line_input.h"
#include "door/input/sysop.h"
#include "door/session/open_door.h"
#include "door/session/startup.h"
#include "platform/linux/linux_platform.h"

namespace zm {
namespace {

using Clock = std::chrono::steady_clock;
namespace lp = linux_platform;

// The real clock, counting the waits that give the processor back.
class CountingClock final : public zm::Clock {
 public:
  uint32_t BiosTicks() override { return real_.BiosTicks(); }
  std::string DateText() override { return real_.DateText(); }
  std::string TimeText() override { return real_.TimeText(); }
  void Sleep(std::chrono::milliseconds d) override {
    ++sleeps;
    real_.Sleep(d);
  }
  void WaitForInput(std::span<const int> fds, std::chrono::milliseconds max) override {
    ++waits;
    real_.WaitForInput(fds, max);
  }
  std::atomic<long> waits{0};
  std::atomic<long> sleeps{0};

 private:
  lp::LinuxClock real_;
};

lp::ConsoleSetup HeadlessSetup() {
  lp::ConsoleSetup setup;
  setup.text_fd = -1;
  setup.log_path = "/dev/null";
  setup.headless = true;
  return setup;
}

// A door on the real platform whose caller is the far end of a socketpair.
struct RealDoor {
  explicit RealDoor(int16_t idle_release) : console(HeadlessSetup()), door(platform, session) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::perror("socketpair");
    door_fd = fds[0];
    caller_fd = fds[1];
    platform.open_link = [this](const LinkRequest&) {
      LinkSpec spec;
      spec.kind = LinkSpec::Kind::kFd;
      spec.fd = door_fd;
      return lp::OpenLinuxLink(spec);
    };
    session.UserName = "BENCH CALLER";
    session.BaudText = "38400";
    session.ComPortText = "1";
    session.EmulationText = "1";
    session.TimeLeftText = "180";
    door.startup_settings[IdleRelease] = idle_release;
    BuildDoorTables(door);
    OpenDoor(door);
    door.link->Flush();  // the cleared screen
    Drain();
  }
  // The door reads the screen when it is built, so the parts come first.
  Platform WithParts() {
    Platform p;
    p.screen = &screen;
    p.console = &console;
    p.clock = &clock;
    return p;
  }

  ~RealDoor() {
    if (caller_fd >= 0) close(caller_fd);
    close(door_fd);
  }

  // Reads what the caller's end has received within `wait`.
  std::string Drain(std::chrono::milliseconds wait = std::chrono::milliseconds(50)) {
    std::string got;
    pollfd p{caller_fd, POLLIN, 0};
    while (poll(&p, 1, int(wait.count())) > 0) {
      char buf[4096];
      ssize_t n = read(caller_fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }

  ScreenBuffer screen;
  lp::LinuxConsole console;
  CountingClock clock;
  Platform platform = WithParts();
  SessionInfo session;
  Door door;
  int door_fd = -1;
  int caller_fd = -1;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long ContextSwitches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw + u.ru_nivcsw;
}

// A door waits `seconds` in WaitKey until the caller's key arrives.
void MeasureIdle(int16_t idle_release, std::chrono::milliseconds wait) {
  RealDoor d(idle_release);
  std::thread caller([&] {
    std::this_thread::sleep_for(wait);
    if (write(d.caller_fd, "k", 1) != 1) std::perror("write");
  });
  const long waits0 = d.clock.waits;
  const long switches0 = ContextSwitches();
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  Text key = WaitKey(d.door);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;
  const long switches = ContextSwitches() - switches0;
  const long waits = d.clock.waits - waits0;
  caller.join();
  std::printf(
      "idle wait, IdleRelease %d: %.2f s waited (key %s), CPU %.4f s = %.4f%% of a core, "
      "%ld releases (%.2f/s, %.0f us CPU each), %ld context switches (%.2f/s)\n",
      idle_release, wall, key == "k" ? "ok" : "wrong", cpu, 100.0 * cpu / wall, waits,
      double(waits) / wall, waits > 0 ? cpu * 1e6 / double(waits) : 0.0, switches,
      double(switches) / wall);
}

// A chat in which nobody types, until the caller hangs up.
void MeasureChatIdle(std::chrono::milliseconds wait) {
  RealDoor d(1);
  std::thread caller([&] {
    std::this_thread::sleep_for(wait);
    close(d.caller_fd);
    d.caller_fd = -1;
  });
  const long waits0 = d.clock.waits;
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  bool ended = false;
  try {
    SysopChat(d.door);
  } catch (const SessionEnded&) {
    ended = true;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;
  const long waits = d.clock.waits - waits0;
  caller.join();
  std::printf("idle chat: %.2f s (%s), CPU %.4f s = %.4f%% of a core, %ld releases (%.2f/s)\n",
              wall, ended ? "ended by the hang-up" : "returned", cpu, 100.0 * cpu / wall, waits,
              double(waits) / wall);
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
  return v[i];
}

// Reads from the caller's end until `expected` has arrived (or 1 s passed).
bool ReadExactly(int fd, const std::string& expected) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  while (got.size() < expected.size()) {
    if (poll(&p, 1, 1000) <= 0) return false;
    char buf[64];
    ssize_t n = read(fd, buf, std::min(sizeof buf, expected.size() - got.size()));
    if (n <= 0) return false;
    got.append(buf, size_t(n));
  }
  return got == expected;
}

// The caller types into an InputField: a letter (echoed as itself), then a
// backspace (echoed as BS blank BS), 500 times each.
void MeasureEcho(int16_t idle_release) {
  RealDoor d(idle_release);
  std::thread door_thread([&] {
    Text result;
    int16_t length = 10;
    try {
      InputField(d.door, "", result, 15, 1, length);
    } catch (const SessionEnded&) {
    }
  });
  // The painted field comes first.
  if (!ReadExactly(d.caller_fd, "\x1b[1m\x1b[37m\x1b[44m" + std::string(10, ' ') + "\x1b[10D")) {
    std::printf("echo: the field did not arrive as expected\n");
  }
  std::vector<double> us;
  int lost = 0;
  for (int i = 0; i < 1000; ++i) {
    const bool letter = i % 2 == 0;
    const char key = letter ? 'a' : '\b';
    const auto t0 = Clock::now();
    if (write(d.caller_fd, &key, 1) != 1) break;
    if (!ReadExactly(d.caller_fd, letter ? "a" : "\b \b")) {
      ++lost;
      continue;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  if (write(d.caller_fd, "\r", 1) != 1) std::perror("write");
  door_thread.join();
  std::printf(
      "key to echo, IdleRelease %d: %zu keys, p50 %.0f us, p99 %.0f us, max %.0f us, "
      "%d without echo\n",
      idle_release, us.size(), Percentile(us, 0.50), Percentile(us, 0.99),
      us.empty() ? 0.0 : *std::max_element(us.begin(), us.end()), lost);
}

}  // namespace
}  // namespace zm

int main() {
  zm::MeasureIdle(1, std::chrono::seconds(10));
  zm::MeasureIdle(0, std::chrono::seconds(1));
  zm::MeasureChatIdle(std::chrono::seconds(3));
  zm::MeasureEcho(1);
  zm::MeasureEcho(0);
  return 0;
}
