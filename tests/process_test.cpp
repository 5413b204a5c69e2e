// The real program as a BBS starts it: start-up failures, and the caller
// hanging up while the door waits.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/support/door_process.h"

namespace zm::testing {
namespace {

// The door is gone soon after the caller: its own notice stays 18 ticks
// (about a second), and a BBS kills a door that lingers a few seconds after
// the hang-up. The bound leaves room for a loaded machine.
constexpr std::chrono::milliseconds kGoneWithin{2500};

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(StartupFailure, NoNodeIdOnAHeadlessConsole) {
  std::string dir = MakeDoorDir("noarg");
  DoorRunOptions o;
  o.dir = dir;
  o.args = {};
  o.caller = CallerLine::kNone;
  o.console_pty = false;
  auto start = Clock::now();
  DoorProcess door(o);
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_GE(Clock::now() - start, milliseconds(2900));  // the 3-second pause
  EXPECT_EQ(door.stderr_bytes(), "\n\nERROR:  Node Number Not Specified!\n\n");
  EXPECT_FALSE(fs::exists(fs::path(dir) / "show.dat"));
}

TEST(StartupFailure, MissingNodeConfigurationOnAConsolePty) {
  std::string dir = MakeDoorDir("nocfg");
  DoorRunOptions o;
  o.dir = dir;
  o.args = {"3 "};  // the trailing blank stays in the file name
  o.caller = CallerLine::kNone;
  DoorProcess door(o);
  EXPECT_TRUE(door.WaitForConsole("ERROR:  zorvo3 .cfg Not Found!"));
  EXPECT_EQ(door.Wait(), 0);
  // Light red on the sysop's terminal, and the two bells.
  const std::string& out = door.console_bytes();
  size_t text = out.find("ERROR:");
  EXPECT_NE(out.rfind("91", text), std::string::npos);
  EXPECT_GE(std::count(out.begin(), out.end(), '\a'), 2);
}

// The caller hangs up while the door waits for a key: the door is gone
// within about a second (the notice stays for 18 ticks), with exit code 0.
TEST(HangUp, CallerClosesTheSocketAtAKeyWait) {
  std::string dir = MakeDoorDir("hangup", "", true, "");
  // A drop file for a remote caller on port 1.
  std::ofstream(dir + "/door32.sys") << "2\r\n3\r\n38400\r\nTest BBS\r\n1\r\nJohn Smith\r\nJS\r\n"
                                        "100\r\n60\r\n1\r\n1\r\n";
  std::ofstream(dir + "/zorvo1.cfg", std::ios::binary)
      << dir << "/door32.sys\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
  for (bool by_signal : {false, true}) {
    DoorRunOptions o;
    o.dir = dir;
    DoorProcess door(o);
    ASSERT_TRUE(door.WaitForCaller("Press Any Key to Continue")) << door.console_bytes();
    auto start = Clock::now();
    if (by_signal) {
      door.Signal(SIGHUP);
    } else {
      door.HangUpCaller();
    }
    EXPECT_EQ(door.Wait(milliseconds(3000)), 0);
    EXPECT_LT(Clock::now() - start, kGoneWithin) << (by_signal ? "SIGHUP" : "closed");
    EXPECT_NE(door.console_bytes().find("No Carrier, Communication Lost."), std::string::npos);
  }
}

// Nothing the caller sends acts as a sysop key: ESC x, ESC h and ESC j
// reach the game as plain bytes, and the session goes on.
TEST(CallerKeys, EscapeLettersAreNoSysopKeys) {
  std::string dir = MakeDoorDir("callerkeys", "", true);
  std::ofstream(dir + "/door32.sys") << "2\r\n3\r\n38400\r\nTest BBS\r\n1\r\nJohn Smith\r\nJS\r\n"
                                        "100\r\n60\r\n1\r\n1\r\n";
  std::ofstream(dir + "/zorvo1.cfg", std::ios::binary)
      << dir << "/door32.sys\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
  DoorRunOptions o;
  o.dir = dir;
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitForCaller("Press Any Key to Continue"));
  door.SendCaller(" ");
  ASSERT_TRUE(door.WaitForCaller("Your choice"));
  for (const char* keys : {"\x1bx", "\x1bh", "\x1bj", "\x1b" "c"}) {
    door.SendCaller(keys);
    door.Pump(std::chrono::milliseconds(300));
    EXPECT_TRUE(door.running()) << keys + 1;
  }
  EXPECT_EQ(door.caller_bytes().find("Hanging Up"), std::string::npos);
  EXPECT_EQ(door.caller_bytes().find("Sysop Chat Mode"), std::string::npos);
  door.SendCaller("5");
  EXPECT_TRUE(door.WaitForCaller("Thank You For Playing Zorvo Merla"));
  EXPECT_EQ(door.Wait(), 0);
}

}  // namespace
}  // namespace zm::testing
