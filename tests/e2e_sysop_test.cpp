// The sysop's keys on the real door: Alt typed at the console's terminal as
// ESC and the key in one write, as terminals send it. The time keys move
// the minutes on the status line, the chat carries both sides' text to both
// screens, the shell runs a command on the console and the door goes on,
// and the hang-up and exit keys end the session with exit code 0. After the
// chat and the shell the screen is the one they found.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/e2e.h"

namespace zm::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kAltC = "\x1b" "c", kAltJ = "\x1b" "j", kAltH = "\x1b" "h",
                  kAltX = "\x1b" "x", kAltMinus = "\x1b" "-", kAltEquals = "\x1b" "=";

void ToMenu(E2eSession& s) {
  ASSERT_TRUE(s.Await("Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
}

// The minutes after "Time:" on the console's status row (column 75 on).
int MinutesShown(const E2eSession& s) {
  const std::string row = s.ConsoleRow(25);
  EXPECT_EQ(row.substr(69, 5), "Time:") << row;
  return std::atoi(row.substr(74).c_str());
}

// Choice 3 and back: the main menu loop draws the status row again.
void RedrawMenu(E2eSession& s) {
  ASSERT_TRUE(s.Step(Side::kCaller, "3", "Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
}

// The colour a text was drawn in on a screen (low three bits: the PC colour).
int ColourOf(const E2eSession& s, Side side, const std::string& text) {
  auto at = s.Find(side, text);
  if (!at) return -1;
  const Cell cell = side == Side::kCaller ? s.CallerCell(at->first, at->second)
                                          : s.ConsoleCell(at->first, at->second);
  return cell.attr & 7;
}

TEST(SysopAtTheConsole, TimeKeysChatAndShellDuringOneSession) {
  CallerInfo caller;
  const std::string dir = MakeGameDir("sysop", caller);
  E2eSession s(dir, caller.emulation, {{"PS1", "e2e-shell> "}});
  ToMenu(s);
  if (HasFatalFailure()) return;

  // Time keys, early in the session (the minutes are whole ones here).
  const int minutes = MinutesShown(s);
  EXPECT_EQ(minutes, caller.minutes);
  s.Press(Side::kConsole, kAltMinus);
  RedrawMenu(s);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MinutesShown(s), minutes - 1);
  s.Press(Side::kConsole, kAltEquals);
  s.Press(Side::kConsole, kAltEquals);
  RedrawMenu(s);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MinutesShown(s), minutes + 1);

  // Chat, from the menu's wait. The hint is on the console only, so the
  // screens differ until the next screen clear.
  s.CompareScreens(false);
  ASSERT_TRUE(s.Step(Side::kConsole, kAltC, "Hello John Smith, this is the Sysop."));
  EXPECT_TRUE(s.CallerShows("Sysop Chat Mode Entered...")) << s.Dump();
  EXPECT_TRUE(s.ConsoleShows("Sysop Chat Mode Entered...")) << s.Dump();
  EXPECT_TRUE(s.ConsoleShows("\xfe ESC to End Chat Mode")) << s.Dump();
  EXPECT_FALSE(s.CallerShows("ESC to End Chat Mode")) << s.Dump();

  ASSERT_TRUE(s.Step(Side::kConsole, "hello caller\r", "hello caller"));
  ASSERT_TRUE(s.Step(Side::kCaller, "hi sysop", "hi sysop"));
  for (Side side : {Side::kCaller, Side::kConsole}) {
    const char* name = side == Side::kCaller ? "caller" : "console";
    EXPECT_EQ(ColourOf(s, side, "hello caller"), 3) << name << ": the sysop in cyan\n"
                                                    << s.Dump();
    EXPECT_EQ(ColourOf(s, side, "hi sysop"), 5) << name << ": the caller in magenta\n"
                                                << s.Dump();
  }
  // A caller's ESC does not end the chat; the sysop's does (a lone ESC).
  s.Press(Side::kCaller, "\x1b");
  EXPECT_EQ(s.StepBytes().find("Sysop Chat Mode Ended."), std::string::npos);
  ASSERT_TRUE(s.Step(Side::kConsole, "\x1b", "Sysop Chat Mode Ended."));
  // The notice is followed by the menu's screen again, on both sides.
  EXPECT_TRUE(s.CallerShows("Your choice:")) << s.Dump();
  EXPECT_TRUE(s.ConsoleShows("Your choice:")) << s.Dump();
  EXPECT_FALSE(s.ConsoleShows("hello caller")) << s.Dump();

  // The menu's wait goes on: the next choice is taken, and the screens are
  // the same again from its screen clear on.
  s.CompareScreens(true);
  RedrawMenu(s);
  if (HasFatalFailure()) return;

  // The shell runs on the console's terminal; the caller is told, waits,
  // and is told again when the sysop is back.
  s.CompareScreens(false);
  ASSERT_TRUE(s.Step(Side::kConsole, kAltJ, "The Sysop has shelled to DOS..."));
  ASSERT_TRUE(s.Await("Type EXIT to return to door", Side::kConsole));
  ASSERT_TRUE(s.Await("e2e-shell> ", Side::kConsole));
  ASSERT_TRUE(s.Step(Side::kConsole, "echo hi-from-$((6*7))\r", "hi-from-42", Side::kConsole));
  EXPECT_EQ(s.StepBytes().find("hi-from"), std::string::npos) << "the caller sees no shell";
  ASSERT_TRUE(s.Step(Side::kConsole, "exit\r",
                     "The Sysop has Returned from DOS, Thanks for Waiting!"));
  EXPECT_TRUE(s.ConsoleShows("Your choice:")) << s.Dump();
  EXPECT_FALSE(s.ConsoleShows("The Sysop has shelled to DOS...")) << s.Dump();
  s.CompareScreens(true);
  RedrawMenu(s);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MinutesShown(s), minutes + 1) << "the shell left the status row whole";

  ASSERT_TRUE(s.Step(Side::kCaller, "5", "You Are Now Returning To The BBS"));
  EXPECT_EQ(s.End(), 0);
}

// Alt-H drops the line (the caller's socket is shut down) and ends after
// the door's pause for the dropped line; Alt-X ends at once. Both exit 0.
TEST(SysopAtTheConsole, HangUpAndExitEndTheSession) {
  for (bool hang_up : {true, false}) {
    SCOPED_TRACE(hang_up ? "Alt-H" : "Alt-X");
    CallerInfo caller;
    const std::string dir = MakeGameDir(hang_up ? "alt_h" : "alt_x", caller);
    // The caller on a socket, the sysop at a watcher: a socket shows the
    // dropped line at once (a modem on a pty has no DTR to drop).
    E2eSession s(dir, caller.emulation, {}, ConsoleSide::kWatcher);
    ToMenu(s);
    if (HasFatalFailure()) return;
    s.console_process().SendConsole(hang_up ? kAltH : kAltX);
    const auto sent = Clock::now();
    std::optional<Clock::time_point> line_gone;
    while (s.door().running() && Clock::now() - sent < std::chrono::seconds(10)) {
      s.door().Pump(milliseconds(10));
      s.console_process().Pump(milliseconds(1));
      if (s.door().caller_eof() && !line_gone) line_gone = Clock::now();
    }
    const auto ended = Clock::now();
    // The door may be gone before its line's end was read.
    s.door().Pump(milliseconds(50));
    if (s.door().caller_eof() && !line_gone) line_gone = ended;
    EXPECT_EQ(s.End(), 0);
    ASSERT_TRUE(line_gone) << "the caller's line ends";
    // Alt-H drops the line, then pauses (DTR low for 55 ticks) before the
    // end; Alt-X ends at once, the line closing with the process.
    if (hang_up) {
      EXPECT_GE(ended - *line_gone, milliseconds(2000)) << "the line drops before the pause";
    } else {
      EXPECT_LT(ended - *line_gone, milliseconds(1000)) << "Alt-X ends without a pause";
    }
    EXPECT_EQ(s.console_process().ConsoleShowed("Hanging Up..."), hang_up);
    EXPECT_FALSE(ReadBytes(dir + "/ZORVO.Err"));
  }
}

}  // namespace
}  // namespace zm::testing
