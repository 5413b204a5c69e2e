// Supervision in real time on the real door: a caller who types nothing is
// warned with the bell after 91 clock seconds and hung up after 121; a
// caller with one minute is told the time is up after it. Each runs for a
// minute or two, so they stand apart from the other end-to-end tests and
// run beside them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/e2e.h"

namespace zm::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(Supervision, SilentCallerIsWarnedThenHungUp) {
  CallerInfo caller;
  const std::string dir = MakeGameDir("idle", caller);
  // The caller on a socket (the sysop at a watcher): the dropped line shows
  // there at once, where a modem on a pty has no DTR to drop.
  E2eSession s(dir, caller.emulation, {}, ConsoleSide::kWatcher);
  ASSERT_TRUE(s.Await("Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
  const auto waiting = Clock::now();  // the menu's key wait begins

  const std::string warning = "**** Warning - User inactivity timeout in 30 seconds.";
  ASSERT_TRUE(s.Await(warning, Side::kCaller, seconds(110)));
  const double warned = SecondsSince(waiting);
  EXPECT_GE(warned, 88);
  EXPECT_LE(warned, 100);
  const std::string sent = s.StepBytes();
  const size_t bell = sent.find('\a');
  EXPECT_NE(bell, std::string::npos) << "the caller's bell";
  EXPECT_LT(bell, sent.find(warning));
  EXPECT_TRUE(s.ConsoleShows(warning)) << s.Dump();

  ASSERT_TRUE(s.Await("**** User inactivity timeout, Hanging Up...", Side::kCaller, seconds(45)));
  const double hung_up = SecondsSince(waiting);
  EXPECT_GE(hung_up, 118);
  EXPECT_LE(hung_up, 130);
  EXPECT_EQ(s.End(seconds(15)), 0);
  EXPECT_TRUE(s.door().caller_eof());
}

TEST(Supervision, OneMinuteCallerIsToldTheTimeIsUp) {
  CallerInfo caller;
  caller.minutes = 1;
  const std::string dir = MakeGameDir("time_limit", caller);
  const auto start = Clock::now();
  E2eSession s(dir, caller.emulation);
  ASSERT_TRUE(s.Await("Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));

  ASSERT_TRUE(s.Await("**** Time Limit Exceeded. Call Back Tomorrow ****", Side::kCaller,
                      seconds(90)));
  const double over = SecondsSince(start);
  EXPECT_GE(over, 55);
  EXPECT_LE(over, 70);
  EXPECT_EQ(s.End(seconds(15)), 0);
  EXPECT_FALSE(ReadBytes(dir + "/ZORVO.Err"));
}

}  // namespace
}  // namespace zm::testing
