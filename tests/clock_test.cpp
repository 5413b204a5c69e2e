// The BIOS-style clock: ticks from local time of day, the date and time
// texts, and waits that end on input, hang-up, signal or time-out.
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/linux/linux_platform.h"

namespace zm::linux_platform {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TEST(TicksSinceMidnight, Table) {
  const std::pair<int64_t, uint32_t> cases[] = {
      {0, 0},
      {54, 0},              // one tick is 54.925 ms
      {55, 1},
      {1000, 18},           // 18.2 a second
      {60'000, 1092},
      {3'600'000, 65543},
      {43'200'000, 786520},  // noon: half a day
      {86'399'999, 1573039},
      {86'400'999, 1573039},  // a leap second stays in the day's last tick
      {-5, 0},
  };
  for (const auto& [ms, ticks] : cases) {
    EXPECT_EQ(TicksSinceMidnight(std::chrono::milliseconds(ms)), ticks) << ms << " ms";
  }
}

// `text` has the shape of `form`: 'd' a digit, anything else itself.
bool HasShape(const std::string& text, std::string_view form) {
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == 'd' ? !std::isdigit(uint8_t(text[i])) : text[i] != form[i]) return false;
  }
  return true;
}

// Runs the test body in a fixed zone 5:30 east of UTC, so local time is
// known without asking localtime.
class ZoneTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    if (tz) old_tz_ = tz;
    had_tz_ = tz != nullptr;
    setenv("TZ", "ZMT-05:30", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static int64_t LocalMsOfDay() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t ms = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000 + 19'800'000;
    return ms % 86'400'000;
  }

  std::string old_tz_;
  bool had_tz_ = false;
};

TEST_F(ZoneTest, BiosTicksCountFromLocalMidnight) {
  LinuxClock clock;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int64_t before = LocalMsOfDay();
    const uint32_t ticks = clock.BiosTicks();
    const int64_t after = LocalMsOfDay();
    if (after < before) continue;  // midnight passed in between
    EXPECT_GE(ticks, TicksSinceMidnight(std::chrono::milliseconds(before)));
    EXPECT_LE(ticks, TicksSinceMidnight(std::chrono::milliseconds(after)));
    return;
  }
  FAIL() << "midnight kept passing";
}

TEST_F(ZoneTest, DateAndTimeTexts) {
  LinuxClock clock;
  const std::string date = clock.DateText();
  const std::string time = clock.TimeText();
  ASSERT_TRUE(HasShape(date, "dd-dd-dddd")) << date;
  ASSERT_TRUE(HasShape(time, "dd:dd:dd")) << time;
  EXPECT_LE(std::stoi(date.substr(0, 2)), 12) << "month first";
  EXPECT_LE(std::stoi(time.substr(0, 2)), 23) << "24-hour clock";

  // The time text is the local one: within a few seconds of UTC + 5:30.
  const int64_t local_s = LocalMsOfDay() / 1000;
  const int64_t shown_s = std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 +
                          std::stoi(time.substr(6, 2));
  const int64_t diff = (local_s - shown_s + 86400) % 86400;
  EXPECT_TRUE(diff <= 2 || diff >= 86398) << time << " vs local second " << local_s;

  // The date text is the local date too.
  const time_t now = ::time(nullptr) + 19'800;
  tm utc_shifted;
  gmtime_r(&now, &utc_shifted);
  char expected[16];
  strftime(expected, sizeof expected, "%m-%d-%Y", &utc_shifted);
  if (LocalMsOfDay() > 5000) {
    EXPECT_EQ(date, expected);  // unless the day just turned
  }
}

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fd), 0); }
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) close(f);
    }
  }
  int fd[2] = {-1, -1};
};

std::chrono::milliseconds Elapsed(SteadyClock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since);
}

TEST(WaitForInput, EndsOnInputHangupOrTimeout) {
  LinuxClock clock;
  {
    Pipe p;
    ASSERT_EQ(write(p.fd[1], "k", 1), 1);
    const int fds[] = {-1, p.fd[0]};
    const auto start = SteadyClock::now();
    clock.WaitForInput(fds, 10s);
    EXPECT_LT(Elapsed(start), 5s) << "input waiting";
  }
  {
    Pipe p;
    close(p.fd[1]);
    p.fd[1] = -1;
    const int fds[] = {p.fd[0]};
    const auto start = SteadyClock::now();
    clock.WaitForInput(fds, 10s);
    EXPECT_LT(Elapsed(start), 5s) << "hang-up";
  }
  {
    Pipe p;
    const int fds[] = {-1, p.fd[0], -1};
    const auto start = SteadyClock::now();
    clock.WaitForInput(fds, 60ms);
    EXPECT_GE(Elapsed(start), 50ms) << "nothing came: the whole time";
  }
  {
    const auto start = SteadyClock::now();
    clock.WaitForInput({}, 30ms);
    EXPECT_GE(Elapsed(start), 25ms) << "no descriptors: a plain wait";
  }
}

void OnAlarm(int) {}

// A SIGALRM handler without SA_RESTART, fired once after `after`.
struct Alarm {
  explicit Alarm(std::chrono::milliseconds after) {
    struct sigaction sa = {};
    sa.sa_handler = OnAlarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &old);
    itimerval t = {};
    t.it_value.tv_sec = after.count() / 1000;
    t.it_value.tv_usec = (after.count() % 1000) * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
  }
  ~Alarm() {
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
  }
  struct sigaction old = {};
};

TEST(WaitForInput, ASignalEndsTheWait) {
  LinuxClock clock;
  Pipe p;
  const int fds[] = {p.fd[0]};
  Alarm alarm(50ms);
  const auto start = SteadyClock::now();
  clock.WaitForInput(fds, 10s);
  EXPECT_LT(Elapsed(start), 5s);
}

TEST(Sleep, LastsItsTimeThroughASignal) {
  LinuxClock clock;
  Alarm alarm(20ms);
  const auto start = SteadyClock::now();
  clock.Sleep(120ms);
  EXPECT_GE(Elapsed(start), 115ms);
  const auto again = SteadyClock::now();
  clock.Sleep(0ms);
  clock.Sleep(-5ms);
  EXPECT_LT(Elapsed(again), 1s);
}

}  // namespace
}  // namespace zm::linux_platform
