// The sysop's status row: the template and its values at their columns and
// colours, the "Local Mode" rule, row 25 on the local screen only, both
// screens cleared, the cursor home.
#include <gtest/gtest.h>

#include "door/input/status_line.h"
#include "door/output/output.h"
#include "door/session/multitasker.h"
#include "door/session/startup.h"
#include "door/session/drop_file.h"
#include "tests/support/door_fixture.h"

namespace zm {
namespace {

using testing::DoorFixture;
using testing::DoorOptions;

const std::string ESC = "\x1b";

std::string Pad(std::string s, size_t n, char fill = ' ') {
  s.resize(n, fill);
  return s;
}

TEST(DrawStatusLine, LocalModeRow) {
  DoorOptions o;
  o.port = "0";
  o.emulation = "2";
  DoorFixture f(o);
  // The local-mode values as the start-up sets them without a drop file.
  f.session.DropFilePath = "";
  ReadDropFile(f.door);
  f.session.Multitasker = DetectMultitasker(f.door);
  f.session.MultitaskerName = MultitaskerName(f.session.Multitasker);
  BuildDoorTables(f.door);
  ASSERT_TRUE(f.Open());
  SendText(f.door, "caller text");
  DrawStatusLine(f.door);

  const std::string env = f.session.MultitaskerName;
  const std::string row =
      " User:" + Pad("Unknown ", 24, '*') + "  Baud:" + Pad("Local Mode", 12) + "Sec:" +
      Pad("32768", 5) + "Env:" + Pad(env, 7) + "Time:" + Pad("180", 6);
  EXPECT_EQ(f.Row(25), row);

  // Colours: 11 on 1 for the template, 14 on 1 for the values, 15 on 1 for
  // the bar beyond it.
  const ScreenBuffer& s = f.fake.screen;
  for (int col : {1, 2, 31, 33, 50, 59, 70}) EXPECT_EQ(s.At(25, col).attr, 0x1B) << col;
  for (int col : {7, 14, 38, 54, 63, 75, 77}) EXPECT_EQ(s.At(25, col).attr, 0x1E) << col;
  for (int col : {15, 30}) EXPECT_EQ(s.At(25, col), (Cell{'*', 0x1B})) << col;
  for (int col : {78, 80}) EXPECT_EQ(s.At(25, col), (Cell{' ', 0x1F})) << col;

  // The user area was cleared, the cursor is home, row 24 is untouched.
  EXPECT_EQ(f.Row(1), std::string(80, ' '));
  EXPECT_EQ(s.cursor_row, 1);
  EXPECT_EQ(s.cursor_col, 1);
  EXPECT_EQ(CursorRow(f.door), 1);
  EXPECT_EQ(CursorCol(f.door), 1);
  EXPECT_EQ(f.Row(24), std::string(80, ' '));
}

TEST(DrawStatusLine, CallerSeesOnlyTheClear) {
  struct Case { const char* emulation; std::string sent; uint8_t attr; };
  const Case cases[] = {
      {"1", ESC + "[0m" + ESC + "[0m" + ESC + "[2J", 7},
      {"2", ESC + "[0m\f", 3},
      {"0", "\f", 3},
  };
  for (const Case& c : cases) {
    DoorOptions o;
    o.emulation = c.emulation;
    DoorFixture f(o);
    ASSERT_TRUE(f.Open());
    SetColor(f.door, 14, 1);
    f.TakeSent();
    DrawStatusLine(f.door);
    EXPECT_EQ(f.TakeSent(), c.sent) << c.emulation;
    // The emulator keeps the colour the caller's terminal now shows.
    EXPECT_EQ(CurrentAttribute(f.door), c.attr) << c.emulation;
    EXPECT_EQ(f.Row(25).substr(6, 11), "John Smith ") << c.emulation;
  }
}

TEST(DrawStatusLine, SpeedField) {
  struct Case { const char* baud; const char* port; const char* shown; };
  const Case cases[] = {
      {"2400 Baud", "1", "2400 Baud"},
      {"2400 Baud", "0", "Local Mode"},  // port 0 wins over a speed
      {"0 BAUD,N,8,1", "1", "Local Mode"},
      {"  19200", "2", "  19200"},
      {"Fast", "1", "Local Mode"},
      {"38400", " 3", "38400"},
  };
  for (const Case& c : cases) {
    SessionInfo s;
    s.BaudText = c.baud;
    s.ComPortText = c.port;
    EXPECT_EQ(StatusSpeedText(s), c.shown) << c.baud << "/" << c.port;
  }
}

TEST(DrawStatusLine, LongValuesRunOnWithoutScrolling) {
  DoorOptions o;
  o.user = "BARTHOLOMEW MAXIMILIAN OVERLONGNAME";
  o.baud = "115200 Baud Telnet";
  DoorFixture f(o);
  ASSERT_TRUE(f.Open());
  SendText(f.door, "top line");
  DrawStatusLine(f.door);
  // Each value is written over the template and over what ran into its
  // field: the name into "  Baud:", the speed into "Sec:".
  const std::string row = f.Row(25);
  EXPECT_EQ(row.substr(6, 31), "Bartholomew Maximilian Overlong");
  EXPECT_EQ(row.substr(37, 16), "115200 Baud Teln");
  EXPECT_EQ(row.substr(53, 3), "100");
  EXPECT_EQ(row.substr(74, 3), "180");
  EXPECT_EQ(f.Row(24), std::string(80, ' '));
}

TEST(DrawStatusLine, TimeUsedUpEndsTheSession) {
  DoorOptions o;
  o.minutes = "1";
  DoorFixture f(o);
  ASSERT_TRUE(f.Open());
  f.fake.clock.Advance(18 * 61);
  EXPECT_TRUE(testing::EndsSession([&] { DrawStatusLine(f.door); }));
}

}  // namespace
}  // namespace zm
