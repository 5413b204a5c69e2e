// Key input and supervision on the fake clock: inactivity warning and
// hang-up, midnight, console before link, Alt keys, the caller's cursor
// sequences, carrier loss.
#include <gtest/gtest.h>

#include "door/input/keys.h"
#include "door/output/output.h"
#include "tests/support/door_fixture.h"

namespace zm {
namespace {

using testing::DoorFixture;
using testing::DoorOptions;
using testing::EndsSession;

const std::string kWarning = "**** Warning - User inactivity timeout in 30 seconds.";
const std::string kHangup = "**** User inactivity timeout, Hanging Up...";

TEST(Inactivity, WarnsAfter91AndHangsUpAfter121ClockSeconds) {
  DoorFixture f;
  // Align on a clock-second edge so elapsed seconds are whole.
  f.fake.clock.SetTicks(18 * 40000);
  ASSERT_TRUE(f.Open());
  const uint64_t start = f.fake.clock.elapsed_ticks();
  int warned_at = -1;
  for (int s = 1; s <= 130; ++s) {
    f.fake.clock.At(uint64_t(s) * 18, [&, s] {
      if (warned_at < 0 && f.fake.link->sent.find(kWarning) != std::string::npos) warned_at = s;
    });
  }
  EXPECT_TRUE(EndsSession([&] { WaitKey(f.door); }));
  uint64_t seconds = (f.fake.clock.elapsed_ticks() - start) / 18;
  // The warning shows in the clock second after 91 have passed (strictly more
  // than 90), the hang-up notice after 121, then the 3-second pause and DTR.
  EXPECT_EQ(warned_at, 92);
  std::string sent = f.fake.link->sent;
  size_t w = sent.find(kWarning);
  ASSERT_NE(w, std::string::npos);
  EXPECT_EQ(sent.substr(0, w), "\x07\x1b[31m\r\n\r\n");
  EXPECT_NE(sent.find(kHangup, w), std::string::npos);
  EXPECT_GE(seconds, 121u + 3);
  EXPECT_LE(seconds, 121u + 3 + 4);
  EXPECT_EQ(sent.find(kWarning, w + 1), std::string::npos);  // once per wait
}

TEST(Inactivity, KeyAfterTheWarningRestartsTheWindow) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.clock.At(18 * 100, [&] { f.fake.link->Receive("a"); });
  EXPECT_EQ(WaitKey(f.door), "a");
  EXPECT_NE(f.TakeSent().find(kWarning), std::string::npos);
  // A new wait: 95 seconds without a key is only a warning again.
  f.fake.clock.At(18 * 95, [&] { f.fake.link->Receive("b"); });
  EXPECT_EQ(WaitKey(f.door), "b");
  std::string sent = f.TakeSent();
  EXPECT_NE(sent.find(kWarning), std::string::npos);
  EXPECT_EQ(sent.find(kHangup), std::string::npos);
}

TEST(Inactivity, LimitBelowThirtyWarnsInTheFirstRound) {
  DoorFixture f;
  f.door.startup_settings[InactivitySeconds] = 10;
  ASSERT_TRUE(f.Open());
  f.fake.clock.At(3, [&] { f.fake.link->Receive("k"); });
  EXPECT_EQ(WaitKey(f.door), "k");
  EXPECT_NE(f.TakeSent().find(kWarning), std::string::npos);
}

TEST(Inactivity, WaitAcrossMidnightCountsCorrectly) {
  DoorFixture f;
  f.fake.clock.SetTicks(kTicksPerDay - 18 * 50);
  ASSERT_TRUE(f.Open());
  // 80 seconds later, past midnight: no warning yet.
  f.fake.clock.At(18 * 80, [&] { f.fake.link->Receive("z"); });
  EXPECT_EQ(WaitKey(f.door), "z");
  EXPECT_EQ(f.TakeSent().find(kWarning), std::string::npos);
}

TEST(Inactivity, BusyLoopWithoutIdleRelease) {
  DoorOptions o;
  o.idle_release = 0;
  DoorFixture f(o);
  ASSERT_TRUE(f.Open());
  f.fake.clock.set_auto_advance(1);
  EXPECT_TRUE(EndsSession([&] { WaitKey(f.door); }));
  EXPECT_EQ(f.fake.clock.waits, 0);  // never gave the processor back
  EXPECT_NE(f.fake.link->sent.find(kHangup), std::string::npos);
}

// A door waiting for a key sleeps until something is due (the inactivity
// warning or hang-up, the time-left field's next minute, the end of the
// time), not once a second, and still tells the caller in the clock second
// it always did.
TEST(Inactivity, AWaitingDoorWakesOnlyWhenSomethingIsDue) {
  struct Case {
    const char* name;
    const char* minutes;
    int16_t inactivity;
    std::string notice;
    int notice_in;  // the clock second of the wait (from 0) the notice is sent in
    int most_waits;
  };
  const Case cases[] = {
      // Warning after 91 seconds, the hang-up after 121, the field's
      // minutes at 60 and 120, then the pauses of the hang-up.
      {"inactivity", "180", 120, kHangup, 121, 10},
      // Two minutes, counted from the clock second before the door opened:
      // up after 119 seconds of the wait, with no inactivity warning.
      {"time limit", "2", 300, "**** Time Limit Exceeded.", 119, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorOptions o;
    o.minutes = c.minutes;
    DoorFixture f(o);
    f.door.startup_settings[InactivitySeconds] = c.inactivity;
    f.fake.clock.SetTicks(18 * 40000);
    ASSERT_TRUE(f.Open());
    const uint64_t start = f.fake.clock.elapsed_ticks();
    int sent_in = -1;
    f.fake.clock.set_probe([&] {
      if (sent_in < 0 && f.fake.link->sent.find(c.notice) != std::string::npos) {
        sent_in = int((f.fake.clock.elapsed_ticks() - start - 1) / 18);
      }
    });
    const int waits = f.fake.clock.waits;
    EXPECT_TRUE(EndsSession([&] { WaitKey(f.door); }));
    EXPECT_EQ(sent_in, c.notice_in);
    EXPECT_LE(f.fake.clock.waits - waits, c.most_waits);
  }
}

TEST(ReadKey, ConsoleIsServedBeforeTheLink) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive("r");
  f.fake.console.Type("l");
  EXPECT_EQ(ReadKey(f.door), "l");
  EXPECT_EQ(ReadKey(f.door), "r");
  EXPECT_EQ(ReadKey(f.door), "");
  f.fake.console.Extended(59);  // F1
  EXPECT_EQ(WaitKey(f.door), (Text{'\0', char(59)}));
}

// A key that already waits is read without pushing out what is queued for
// the caller, so a display stopped by that key can still discard it.
TEST(WaitKey, AWaitingKeyIsReadWithoutFlushing) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive("3");
  const int flushes = f.fake.link->flushes;
  EXPECT_EQ(WaitKey(f.door), "3");
  EXPECT_EQ(f.fake.link->flushes, flushes);
  f.fake.clock.At(5, [&] { f.fake.link->Receive("4"); });
  EXPECT_EQ(WaitKey(f.door), "4");
  EXPECT_GT(f.fake.link->flushes, flushes);  // a real wait flushes first
}

TEST(ReadKey, LocalModeNeverAsksTheLink) {
  DoorOptions o;
  o.port = "0";
  DoorFixture f(o);
  ASSERT_TRUE(f.Open());
  EXPECT_EQ(KeyReady(f.door), 0);
  EXPECT_EQ(ReadKey(f.door), "");
}

TEST(SysopKeys, AltKeysNeverReachTheGame) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.console.Alt(30);  // Alt-A: not in the table, consumed
  f.fake.console.Type("x");
  EXPECT_EQ(WaitKey(f.door), "x");
  EXPECT_TRUE(f.fake.console.keys.empty());
  // Alt-X ends the session at once, without hanging up.
  f.fake.console.Alt(45);
  EXPECT_TRUE(EndsSession([&] { WaitKey(f.door); }));
  EXPECT_TRUE(f.fake.link->dtr_log.empty());
}

// The look for the caller's keys finds the line's end just before the door
// would wait: no wait begins (poll() would not wake for a hang-up already
// taken); the check after it ends the session.
TEST(SysopKeys, ALineFoundLostByTheKeyCheckIsNotWaitedOn) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  const int waits = f.fake.clock.waits;
  f.fake.link->on_input_check = [&] { f.fake.link->carrier_lost = true; };
  EXPECT_TRUE(EndsSession([&] { WaitKey(f.door); }));
  EXPECT_EQ(f.fake.clock.waits, waits);
}

TEST(SysopKeys, CarrierLossEndsTheSession) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  std::string shown;  // the status row while the door pauses after the loss
  f.fake.clock.At(40, [&] {
    f.fake.link->carrier_lost = true;
    f.fake.clock.At(10, [&] { shown = f.Row(25); });
  });
  EXPECT_TRUE(EndsSession([&] { WaitKey(f.door); }));
  EXPECT_NE(shown.find("No Carrier, Communication Lost."), std::string::npos);
  EXPECT_TRUE(f.fake.link->dtr_log.empty());  // no hang-up: the carrier is gone

  DoorFixture unwatched;
  unwatched.door.startup_settings[WatchCarrier] = 0;
  ASSERT_TRUE(unwatched.Open());
  unwatched.fake.link->carrier_lost = true;
  unwatched.fake.link->Receive("q");
  EXPECT_EQ(WaitKey(unwatched.door), "q");
}

TEST(ReadKeyTranslated, CallerCursorSequences) {
  struct Case { std::string bytes; Text key; std::string left; };
  const Case cases[] = {
      {"\x1b[A", kKeyUp, ""},      {"\x1b[B", kKeyDown, ""},
      {"\x1b[C", kKeyRight, ""},   {"\x1b[D", kKeyLeft, ""},
      {"\x1b[H", kKeyHome, ""},    {"\x1b[K", kKeyEnd, ""},
      {"\x1b[Z", "", ""},          // all three consumed
      {"\x1bxy", "y", ""},         // the x is lost; y is the next key
      {"\x1b[1;5A", kKeyUp, ""},  // Ctrl-Up: the modifier is dropped
      {"\x1bOB", kKeyDown, ""},   // the application-mode form
      {"\x1b[4~", kKeyEnd, ""},   {"\x1b[F", kKeyEnd, ""},
      {"\x1b[1~", kKeyHome, ""},
      {"q", "q", ""},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    ASSERT_TRUE(f.Open());
    f.fake.link->Receive(c.bytes);
    EXPECT_EQ(ReadKeyTranslated(f.door), c.key) << c.bytes;
    EXPECT_EQ(std::string(f.fake.link->input.begin(), f.fake.link->input.end()), c.left);
  }
  // A lone ESC gives no key after at most one tick.
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive("\x1b");
  uint64_t before = f.fake.clock.elapsed_ticks();
  EXPECT_EQ(ReadKeyTranslated(f.door), "");
  EXPECT_LE(f.fake.clock.elapsed_ticks() - before, 1u);
  // A local function key is dropped; a local cursor key passes.
  f.fake.console.Extended(60);
  EXPECT_EQ(ReadKeyTranslated(f.door), "");
  f.fake.console.Extended(72);
  EXPECT_EQ(ReadKeyTranslated(f.door), kKeyUp);
}

TEST(FlushInput, DiscardsBothSides) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive("abc");
  f.fake.console.Type("de");
  FlushInput(f.door);
  EXPECT_EQ(KeyReady(f.door), 0);
}

}  // namespace
}  // namespace zm
