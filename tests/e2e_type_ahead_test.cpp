// The real door with keys typed ahead of the screens: a stopped display
// never costs the caller a byte of an earlier screen, so the caller's
// screen and the sysop's stay the same (every step compares them).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/e2e.h"

namespace zm::testing {
namespace {

const std::string kAltJ = "\x1b" "j";

// "4" then "S" at once at the menu: the menu stops, the help's screen is
// cleared and its header shown on both sides, "S" stops the help, and the
// help's prompt stands under what was shown on both screens.
TEST(TypeAhead, HelpStoppedAtOnceFromTheMenu) {
  for (Emulation e : {Emulation::kAnsi, Emulation::kAscii}) {
    SCOPED_TRACE(EmulationName(e));
    CallerInfo caller;
    caller.emulation = e;
    const std::string dir = MakeGameDir(std::string("ahead_help_") + EmulationName(e), caller);
    E2eSession s(dir, e);
    ASSERT_TRUE(s.Await("Press Any Key to Continue"));
    ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
    ASSERT_TRUE(s.Step(Side::kCaller, "4S", "Press Any Key to Continue"));
    EXPECT_TRUE(s.CallerShows("Press S to Stop or P to Pause")) << s.Dump();
    EXPECT_FALSE(s.CallerShows("Your choice:")) << "the help's clear reached the caller\n"
                                                << s.Dump();
    if (e == Emulation::kAscii) {
      EXPECT_EQ(s.StepBytes().find('\x1b'), std::string::npos) << "no escape to ASCII";
    }
    ASSERT_TRUE(s.Step(Side::kCaller, " ", "Your choice:"));
    ASSERT_TRUE(s.Step(Side::kCaller, "5", "You Are Now Returning To The BBS"));
    EXPECT_EQ(s.End(), 0);
  }
}

// Keys typed while the title is still being sent (the title's display
// throws them away, or its prompt takes one): the title's prompt arrives,
// and the screens are the same whatever came of the keys.
TEST(TypeAhead, KeysDuringTheTitle) {
  CallerInfo caller;
  const std::string dir = MakeGameDir("ahead_title", caller);
  E2eSession s(dir, caller.emulation);
  s.door().SendCaller("xx");
  ASSERT_TRUE(s.Await("Press Any Key to Continue"));
  s.Quiesce();
  ASSERT_TRUE(s.ScreensMatch("after the title"));
  if (!s.CallerShows("Your choice:")) {
    ASSERT_TRUE(s.Step(Side::kCaller, " ", "Your choice:"));
  }
  ASSERT_TRUE(s.Step(Side::kCaller, "5", "You Are Now Returning To The BBS"));
  EXPECT_EQ(s.End(), 0);
}

// A key the caller presses while the sysop is in the shell: the sysop's
// return notice still reaches the caller, before the key's screen.
TEST(TypeAhead, KeyDuringTheShell) {
  CallerInfo caller;
  const std::string dir = MakeGameDir("ahead_shell", caller);
  E2eSession s(dir, caller.emulation, {{"PS1", "e2e-shell> "}});
  ASSERT_TRUE(s.Await("Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
  s.CompareScreens(false);
  ASSERT_TRUE(s.Step(Side::kConsole, kAltJ, "The Sysop has shelled to DOS..."));
  ASSERT_TRUE(s.Await("e2e-shell> ", Side::kConsole));
  // The shell's header is in view on the console when the shell starts.
  EXPECT_TRUE(s.ConsoleShows("Sysop DOS Shell Function:")) << s.Dump();
  EXPECT_TRUE(s.ConsoleShows("Type EXIT to return to door")) << s.Dump();
  s.door().SendCaller("2");
  ASSERT_TRUE(s.Step(Side::kConsole, "exit\r", "No Scores Available"));
  EXPECT_NE(s.StepBytes().find("The Sysop has Returned from DOS, Thanks for Waiting!"),
            std::string::npos)
      << s.Dump();
  EXPECT_TRUE(s.CallerShows("No Scores Available")) << s.Dump();
  s.CompareScreens(true);
  ASSERT_TRUE(s.Step(Side::kCaller, " ", "Your choice:"));
  ASSERT_TRUE(s.Step(Side::kCaller, "5", "You Are Now Returning To The BBS"));
  EXPECT_EQ(s.End(), 0);
}

}  // namespace
}  // namespace zm::testing
