// The output core: codes per emulation, colour transitions, the session
// clock, and the ends of a session.
#include <gtest/gtest.h>

#include "door/output/output.h"
#include "tests/support/door_fixture.h"

namespace zm {
namespace {

using testing::DoorFixture;
using testing::DoorOptions;
using testing::Emu;
using testing::EndsSession;

const std::string ESC = "\x1b";

TEST(SetColor, TransitionsPerEmulation) {
  struct Case {
    const char* emulation;
    int from_fg, from_bg, fg, bg;
    std::string want;
  };
  const Case cases[] = {
      {"1", 14, 1, 7, 1, ESC + "[0m" + ESC + "[37m" + ESC + "[44m"},
      {"1", 7, 0, 15, 0, ESC + "[1m" + ESC + "[37m"},
      {"1", 7, 0, 7, 0, ""},
      {"1", 4, 0, 7, 0, ESC + "[37m"},               // dim to grey: no reset
      {"1", 8, 0, 7, 0, ESC + "[0m" + ESC + "[37m"},  // bright to grey: reset first
      {"1", 7, 0, 8, 0, ESC + "[1m" + ESC + "[30m"},  // grey to the first bright colour
      {"1", 7, 0, 4, 9, ESC + "[31m" + ESC + "[44m"},  // background 9 shows as 1
      {"2", 7, 0, 15, 1, std::string{22, 1, 31}},
      {"2", 15, 1, 15, 1, ""},
      {"0", 7, 0, 15, 1, ""},
  };
  for (const Case& c : cases) {
    DoorFixture f(Emu(c.emulation));
    ASSERT_TRUE(f.Open());
    SetColor(f.door, c.from_fg, c.from_bg);
    f.TakeSent();
    SetColor(f.door, c.fg, c.bg);
    EXPECT_EQ(f.TakeSent(), c.want) << c.emulation << " " << c.fg << "," << c.bg;
  }
}

TEST(MoveCursor, CodesPerEmulation) {
  DoorFixture ansi(Emu("1"));
  ASSERT_TRUE(ansi.Open());
  MoveCursor(ansi.door, 5, 10);
  EXPECT_EQ(ansi.TakeSent(), ESC + "[5;10H");

  DoorFixture avt(Emu("2"));
  ASSERT_TRUE(avt.Open());
  MoveCursor(avt.door, 5, 10);
  EXPECT_EQ(avt.TakeSent(), (std::string{22, 8, 5, 10}));

  // ASCII pushes the cursor forward from row 3, column 1: two line ends,
  // then one blank more than the column difference.
  DoorFixture ascii(Emu("0"));
  ASSERT_TRUE(ascii.Open());
  SendText(ascii.door, "\r\n\r\n");
  ascii.TakeSent();
  MoveCursor(ascii.door, 5, 10);
  EXPECT_EQ(ascii.TakeSent(), "\r\n\r\n" + std::string(10, ' '));
  // Up sends nothing; left on the same row backs up with backspaces, which
  // the local screen takes as a move (its own backspace would erase), and
  // to the first column with a carriage return.
  SendText(ascii.door, "abc");
  ascii.TakeSent();
  MoveCursor(ascii.door, 1, 1);
  EXPECT_EQ(ascii.TakeSent(), "");
  MoveCursor(ascii.door, 5, 12);
  EXPECT_EQ(ascii.TakeSent(), "\b\b");
  EXPECT_EQ(CursorCol(ascii.door), 12);
  EXPECT_EQ(ascii.Row(5).substr(10, 3), "abc");
  MoveCursor(ascii.door, 5, 1);
  EXPECT_EQ(ascii.TakeSent(), "\r");
  EXPECT_EQ(CursorCol(ascii.door), 1);
}

TEST(ClearScreen, CodesAndLocalColour) {
  struct Case { const char* emulation; std::string codes; uint8_t attr; };
  const Case cases[] = {{"0", "\f", 3}, {"1", ESC + "[0m" + ESC + "[2J", 7}, {"2", "\f", 3}};
  for (const Case& c : cases) {
    DoorFixture f(Emu(c.emulation));
    ASSERT_TRUE(f.Open());
    SendText(f.door, "abc");
    f.TakeSent();
    ClearScreen(f.door);
    EXPECT_EQ(f.TakeSent(), c.codes);
    EXPECT_EQ(CurrentAttribute(f.door), c.attr) << c.emulation;
    EXPECT_EQ(CursorRow(f.door), 1);
    EXPECT_EQ(CursorCol(f.door), 1);
    EXPECT_EQ(f.fake.screen.At(1, 1).ch, ' ');
  }
}

TEST(SendText, EmptyTextSendsNothingButPlacesTheCursor) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  SendText(f.door, "ab");
  f.fake.screen.cursor_col = 40;
  f.TakeSent();
  SendText(f.door, "");
  EXPECT_EQ(f.TakeSent(), "");
  EXPECT_EQ(f.fake.screen.cursor_col, 3);
  SendLine(f.door, "");
  EXPECT_EQ(f.TakeSent(), "\r\n");
}

TEST(OpenDoor, LocalModeSendsNothingAndExitHomesTheCursor) {
  DoorOptions o;
  o.port = "0";
  DoorFixture f(o);
  ASSERT_TRUE(f.Open());
  EXPECT_TRUE(f.session.LocalMode);
  EXPECT_EQ(f.session.LinkKind, -1);
  EXPECT_EQ(f.fake.link, nullptr);  // no port opened
  SendText(f.door, "hello");
  EXPECT_EQ(f.Row(1).substr(0, 5), "hello");
  HangUp(f.door);  // notice only
  EXPECT_NE(f.Row(25).find("Hanging Up..."), std::string::npos);
  EXPECT_TRUE(EndsSession([&] { ExitToBBS(f.door); }));
  EXPECT_EQ(f.fake.screen.cursor_row, 1);
  EXPECT_EQ(f.fake.screen.cursor_col, 1);
  EXPECT_EQ(f.Row(25).find("Returning"), std::string::npos);
}

TEST(OpenDoor, RemoteExitResetsColoursAndShowsTheNotice) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  EXPECT_FALSE(f.session.LocalMode);
  EXPECT_EQ(f.session.LinkKind, 1);  // no FOSSIL driver on Linux
  EXPECT_EQ(f.door.messages[CallerSpeed], "2400 Baud");  // nothing appended
  EXPECT_EQ(f.fake.last_request.port, 1);
  EXPECT_TRUE(EndsSession([&] { ExitToBBS(f.door); }));
  EXPECT_EQ(f.TakeSent(), ESC + "[0m");
  EXPECT_EQ(f.Row(25), std::string(28, ' ') + "  Returning to BBS..." + std::string(31, ' '));
  EXPECT_EQ(f.fake.screen.At(25, 1).attr, 27);
  EXPECT_EQ(f.fake.link->closes, 1);

  DoorFixture ascii(Emu("0"));
  ASSERT_TRUE(ascii.Open());
  EXPECT_TRUE(EndsSession([&] { ExitToBBS(ascii.door); }));
  EXPECT_EQ(ascii.TakeSent(), "");  // ASCII callers get no reset
}

TEST(SessionClock, TimeAllowedFromMinutes) {
  DoorOptions o;
  o.minutes = " 45";
  DoorFixture f(o);
  ASSERT_TRUE(f.Open());
  EXPECT_EQ(f.session.TimeAllowed, 2700);
  EXPECT_EQ(MinutesLeft(f.door), 45);

  DoorOptions none;
  none.minutes = "";
  DoorFixture g(none);
  EXPECT_FALSE(g.Open());  // no time: ends at the first clock check
  EXPECT_NE(g.fake.link->sent.find("**** Time Limit Exceeded. Call Back Tomorrow ****"),
            std::string::npos);
}

TEST(SessionClock, MinutesBeyondSixteenBitsAreHeldAtTheLimit) {
  struct Case { const char* minutes; int32_t seconds; bool ends; };
  const Case cases[] = {{"99999999999", 32767 * 60, false}, {"-99999999999", -32768 * 60, true}};
  for (const Case& c : cases) {
    DoorOptions o;
    o.minutes = c.minutes;
    DoorFixture f(o);
    EXPECT_EQ(f.Open(), !c.ends) << c.minutes;
    EXPECT_EQ(f.session.TimeAllowed, c.seconds) << c.minutes;
  }
}

TEST(SessionClock, LowTimeWarningOnceThenTimeOut) {
  DoorOptions o;
  o.minutes = "3";
  DoorFixture f(o);
  ASSERT_TRUE(f.Open());
  f.fake.clock.Advance(18 * 58);  // 121 seconds left (the start mark is one second back)
  SendText(f.door, "");
  EXPECT_EQ(f.TakeSent(), "");
  f.fake.clock.Advance(18 * 2);  // 119 left
  SendText(f.door, "");
  EXPECT_EQ(f.TakeSent(),
            "\x07\r\n" + ESC + "[31m\r\n**** Warning: Less than 2 minutes remaining this call.\r\n\r\n");
  SendText(f.door, "");
  EXPECT_EQ(f.TakeSent(), "");  // once
  f.fake.clock.Advance(18 * 118);
  SendText(f.door, "");
  EXPECT_EQ(f.TakeSent(), "");
  f.fake.clock.Advance(18);  // remaining reaches 0
  EXPECT_TRUE(EndsSession([&] { SendText(f.door, "x"); }));
  std::string sent = f.TakeSent();
  EXPECT_NE(sent.find("\x07" + ESC + "[31m\r\n\r\n**** Time Limit Exceeded"), std::string::npos);
  EXPECT_EQ(f.fake.screen.At(24, 70).ch, 'E');  // "Exceeded  " on the status row
  EXPECT_EQ(f.fake.link->dtr_log, (std::vector<bool>{false, true}));  // hung up
}

TEST(SessionClock, RunsOnPastMidnight) {
  DoorOptions o;
  o.minutes = "10";
  DoorFixture f(o);
  f.fake.clock.SetTicks(kTicksPerDay - 18 * 60);  // a minute before midnight
  ASSERT_TRUE(f.Open());
  f.fake.clock.Advance(18 * 120);  // two minutes later, past midnight
  SendText(f.door, "");
  EXPECT_FALSE(f.door.closing);
  f.fake.clock.Advance(18 * 480);
  EXPECT_TRUE(EndsSession([&] { SendText(f.door, ""); }));
}

TEST(StatusMessage, CentredOnTheLastRow) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  ShowStatusMessage(f.door, "No Carrier, Communication Lost.");
  EXPECT_EQ(f.Row(25).find("No Carrier"), size_t((80 - 31) / 2 - 1));
  // The emulator's cursor and colour are untouched by status writes.
  EXPECT_EQ(CursorRow(f.door), 1);
}

}  // namespace
}  // namespace zm
