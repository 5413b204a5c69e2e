// The real program on each kind of caller's line a Linux BBS hands it: the
// caller's pty on stdin/stdout (DOOR.SYS and the node's STDIO setting), an
// inherited socket named by DOOR32.SYS, and the same socket with the door
// speaking telnet. Bytes pass both ways as each link promises; the drop
// file's path is matched without regard to case; a missing or unknown drop
// file ends the program with its own message.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/launch.h"
#include "platform/telnet.h"
#include "tests/support/door_process.h"
#include "tests/support/e2e.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Title art with byte 255 (twice in a row too) and a lone LF: a raw link
// sends it as it stands, a telnet link doubles each 255.
const std::string kArt = "\x1b[0mZORVO\xff" "MERLA\nLF-ALONE\xff\xff" "END";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(uint8_t(c)));
  return text;
}

// The alias field of the first score record, without its padding.
std::string StoredAlias(const std::string& dir) {
  const std::string raw = ReadFile(fs::path(dir) / "score.dat");
  if (raw.size() < 81) return "(no record)";
  std::string alias = raw.substr(25, 25);
  return alias.substr(0, alias.find_last_not_of(' ') + 1);
}

std::string StoredScore(const std::string& dir) {
  const std::string raw = ReadFile(fs::path(dir) / "score.dat");
  if (raw.size() < 81) return "(no record)";
  std::string score = raw.substr(50, 10);
  return score.substr(0, score.find_last_not_of(' ') + 1);
}

// A DOOR.SYS of 52 lines for John Smith on COM1 at 38400, security 100,
// 60 minutes, ANSI graphics.
void WriteDoorSys(const fs::path& path) {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[1] = "38400";
  lines[2] = "8";
  lines[3] = "1";
  for (int i = 4; i < 8; ++i) lines[size_t(i)] = "Y";
  lines[9] = "JOHN SMITH";
  lines[10] = "Springfield";
  lines[14] = "100";
  lines[17] = "3600";
  lines[18] = "60";
  lines[19] = "GR";
  lines[20] = "23";
  lines[21] = "N";
  lines[25] = "1";
  lines[35] = "JS";
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
}

void WriteConfig(const std::string& dir, const std::string& drop_path,
                 const std::string& seventh_line) {
  std::ofstream cfg(dir + "/zorvo1.cfg", std::ios::binary);
  cfg << drop_path << "\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
  if (!seventh_line.empty()) cfg << seventh_line << "\r\n";
}

std::string LinkDoorDir(const std::string& name) {
  const std::string dir = MakeDoorDir(name, "", true);
  std::ofstream(dir + "/ZORVO.ANS", std::ios::binary) << kArt;
  WriteDayWords(dir, "EASY", {"HARD", "HARDER"});
  return dir;
}

void ExpectSameModes(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
}

void RunInParallel(const std::vector<std::function<void()>>& cases) {
  std::vector<std::thread> threads;
  for (const auto& c : cases) threads.emplace_back(c);
  for (std::thread& t : threads) t.join();
}

// ---- The caller's pty on stdin/stdout ----

// DOOR.SYS from a BBS that runs native doors on the caller's pty. The node
// configuration names it in capitals (as DOS BBSes write paths), and the
// door finds the lower-case file.
TEST(StdioLinkProcess, DoorSysOnTheCallersPtyInRawMode) {
  const std::string dir = LinkDoorDir("stdio");
  fs::create_directories(dir + "/node1");
  WriteDoorSys(dir + "/node1/door.sys");
  WriteConfig(dir, Upper(dir + "/node1/door.sys"), "STDIO");
  {
    DoorRunOptions o;
    o.dir = dir;
    o.caller = CallerLine::kPty;
    o.default_link_env = false;  // the seventh line says STDIO
    DoorProcess door(o);
    ASSERT_TRUE(door.NextCaller("Press Any Key to Continue")) << door.stderr_bytes();
    // The art went out untouched: no CR before the lone LF, 255 as 255.
    EXPECT_NE(door.caller_bytes().find(kArt), std::string::npos);

    std::optional<termios> raw = door.CallerTermios();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw->c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0u);
    EXPECT_EQ(raw->c_oflag & OPOST, 0u);
    EXPECT_EQ(raw->c_cflag & CSIZE, tcflag_t(CS8));

    door.SendCaller("x");
    ASSERT_TRUE(door.NextCaller("Your choice:"));
    door.SendCaller("1");
    ASSERT_TRUE(door.NextCaller("Please Select An Alias For This Game: "));
    // LF is a key like any other (the alias drops it), byte 255 reaches the
    // game, and CR alone ends the field.
    door.SendCaller("AB\nc\xff" "d\r");
    ASSERT_TRUE(door.NextCaller("Press Any Key To Continue"));
    EXPECT_EQ(StoredAlias(dir), "ABC\xff" "D");

    door.Signal(SIGTERM);
    EXPECT_EQ(door.Wait(), 0);
    std::optional<termios> after = door.CallerTermios();
    ASSERT_TRUE(after);
    ExpectSameModes(*after, door.caller_termios_at_start());
  }
  fs::remove_all(dir);
}

// ---- An inherited socket ----

// DOOR32.SYS, comm type 2, and no link setting at all: the BBS speaks
// telnet itself, so every byte passes both ways unchanged.
TEST(SocketLinkProcess, Door32SocketPassesEveryByte) {
  const std::string dir = LinkDoorDir("door32_raw");
  WriteDoor32Sys(dir + "/door32.sys", 2, 3);
  WriteConfig(dir, dir + "/door32.sys", "");
  {
    DoorRunOptions o;
    o.dir = dir;
    o.caller = CallerLine::kSocket;
    o.default_link_env = false;
    DoorProcess door(o);
    ASSERT_TRUE(door.NextCaller("Press Any Key to Continue")) << door.console_bytes();
    EXPECT_NE(door.caller_bytes().find(kArt), std::string::npos);

    door.SendCaller("x");
    ASSERT_TRUE(door.NextCaller("Your choice:"));
    // The sysop's status row, on a watcher's terminal (beside a socket the
    // door is headless): the caller's name, speed and security from the
    // drop file.
    std::unique_ptr<DoorProcess> watcher = StartWatcher(door, dir);
    EXPECT_TRUE(watcher->WaitForConsoleRow(25, "User:John Smith"));
    EXPECT_TRUE(watcher->WaitForConsoleRow(25, "Baud:38400 Baud"));
    EXPECT_TRUE(watcher->WaitForConsoleRow(25, "Sec:100"));

    door.SendCaller("1");
    ASSERT_TRUE(door.NextCaller("Please Select An Alias For This Game: "));
    // IAC DO ECHO is no command here: 255 and 253 are characters of the
    // alias (byte 1, a control byte, is dropped from it).
    door.SendCaller("A\xff\xfd\x01" "B\r");
    ASSERT_TRUE(door.NextCaller("Press Any Key To Continue"));
    EXPECT_EQ(StoredAlias(dir), "A\xff\xfd" "B");
    door.HangUpCaller();
    EXPECT_EQ(door.Wait(), 0);
  }
  fs::remove_all(dir);
}

// The ways a node says the door speaks telnet on the socket itself.
struct TelnetForm {
  const char* name;
  bool door32;            // DOOR32.SYS names the socket; else DOOR.SYS on COM1
  const char* seventh;    // the node configuration's seventh line
  const char* link_env;   // ZORVO_LINK, or null
};

const TelnetForm kTelnetForms[] = {
    {"DOOR32.SYS and TELNET on the seventh line", true, "TELNET", nullptr},
    {"DOOR.SYS and FD:3 TELNET on the seventh line", false, "FD:3 TELNET", nullptr},
    {"DOOR.SYS and ZORVO_LINK=FD:3 TELNET", false, "", "FD:3 TELNET"},
};

void PlayTelnetTurn(const TelnetForm& form, int index) {
  const std::string dir = LinkDoorDir("telnet_" + std::to_string(index));
  if (form.door32) {
    WriteDoor32Sys(dir + "/door32.sys", 2, 3);
    WriteConfig(dir, dir + "/door32.sys", form.seventh);
  } else {
    WriteDoorSys(dir + "/door.sys");
    WriteConfig(dir, dir + "/door.sys", form.seventh);
  }
  {
    DoorRunOptions o;
    o.dir = dir;
    o.caller = CallerLine::kSocket;
    o.default_link_env = false;
    if (form.link_env) o.env.emplace_back("ZORVO_LINK", form.link_env);
    DoorProcess door(o);
    auto next = [&](const std::string& text) {
      return door.NextCaller(text) || (ADD_FAILURE() << form.name << ": no " << text, false);
    };
    if (!next("Press Any Key to Continue")) return;
    // On the wire every 255 of the art is doubled; the client's decoder
    // gives the art back as it was.
    std::string doubled;
    telnet::Encode(kArt, doubled);
    EXPECT_NE(door.caller_bytes().find(doubled), std::string::npos) << form.name;
    std::string decoded;
    telnet::Decoder decoder;
    decoder.Feed(door.caller_bytes(), decoded);
    EXPECT_NE(decoded.find(kArt), std::string::npos) << form.name;

    door.SendCaller("x");
    if (!next("Your choice:")) return;
    door.SendCaller("1");
    if (!next("Please Select An Alias For This Game: ")) return;
    // The client's option command and its CR LF never reach the game.
    door.SendCaller("AB\xff\xfd\x01" "CD\r\n");
    if (!next("Press Any Key To Continue")) return;
    EXPECT_EQ(StoredAlias(dir), "ABCD") << form.name;
    door.SendCaller("x");
    if (!next("Press Any Key to Continue")) return;
    door.SendCaller("x");
    // Each CR LF is one Enter: a LF left over would start the next entry
    // and spoil it, and the turn would never end.
    for (const char* entry : {"HARD\r\n", "HARDER\r\n", "\r\n"}) {
      if (!next("Make Antonyms For The Above Word: ")) return;
      door.SendCaller(entry);
    }
    if (!next("Words For This Session")) return;
    EXPECT_EQ(StoredScore(dir), " 100") << form.name;
    door.HangUpCaller();
    EXPECT_EQ(door.Wait(), 0) << form.name;
  }
  fs::remove_all(dir);
}

TEST(SocketLinkProcess, TelnetSpokenByTheDoor) {
  std::vector<std::function<void()>> cases;
  for (const TelnetForm& form : kTelnetForms) {
    const int index = int(&form - kTelnetForms);
    cases.push_back([&form, index] { PlayTelnetTurn(form, index); });
  }
  RunInParallel(cases);
}

// ---- A drop file that is missing or not understood ----

struct DropProblem {
  const char* name;
  // Makes the files in `dir`; returns the path for line 1 of the node
  // configuration (the door reads it upper-cased).
  std::string (*make)(const std::string& dir);
  bool not_found;  // failure 3; else failure 4
};

std::string Missing(const std::string& dir) { return dir + "/node1/door.sys"; }

std::string UnknownKind(const std::string& dir) {
  std::ofstream(dir + "/caller.txt") << "JOHN SMITH\r\n";
  return dir + "/caller.txt";
}

// A name with a wildcard that matches two drop files.
std::string TwoMatches(const std::string& dir) {
  WriteDoorSys(dir + "/door.sys");
  WriteDoorSys(dir + "/node2door.sys");
  return dir + "/*door.sys";
}

const DropProblem kDropProblems[] = {
    {"missing drop file", Missing, true},
    {"drop file of no known kind", UnknownKind, false},
    {"drop file name matching two files", TwoMatches, false},
};

void StartWithDropProblem(const DropProblem& p, bool console_pty, int index) {
  const std::string what = std::string(p.name) + (console_pty ? " on a console pty" : " headless");
  const std::string dir = MakeDoorDir("drop_" + std::to_string(index) + (console_pty ? "_pty" : ""));
  const std::string shown = Upper(p.make(dir));
  WriteConfig(dir, shown, "");
  DoorRunOptions o;
  o.dir = dir;
  o.console_pty = console_pty;
  const auto start = Clock::now();
  {
    DoorProcess door(o);
    EXPECT_EQ(door.Wait(), 0) << what;
    const auto took = Clock::now() - start;
    const std::string line = p.not_found ? "ERROR:  " + shown + " Not Found!"
                                         : "ERROR: " + shown + " not found or BBS type not recognized";
    if (p.not_found) {
      EXPECT_GE(took, milliseconds(2900)) << what << ": the 3-second pause";
    } else {
      EXPECT_LT(took, milliseconds(2500)) << what << ": no pause";
    }
    // A caller on the socket is told, in one plain line, that the door
    // could not start; beside the sysop's terminal the caller is a modem's,
    // and the console says it all.
    EXPECT_EQ(door.caller_bytes(),
              console_pty ? std::string() : std::string(linux_platform::kCannotStartLine))
        << what;
    const std::string& out = door.console_bytes();
    // The sysop's terminal gets the lines again once the door's screen is
    // gone, so they stay readable.
    const size_t left = out.rfind("\x1b[?1049l");
    const std::string after = left == std::string::npos ? "" : out.substr(left);
    const auto bells = std::count(out.begin(), out.end(), '\a');
    if (!console_pty) {
      // The local console's lines, as they stand.
      EXPECT_EQ(door.stderr_bytes(), p.not_found ? "\n\n" + line + "\n\n" : "\n" + line + "\n")
          << what;
    } else if (p.not_found) {
      EXPECT_TRUE(door.ConsoleShowed(line)) << what;
      EXPECT_NE(after.find(line), std::string::npos) << what;
      EXPECT_EQ(bells, 2) << what;
      // Light red: the bright red of the terminal's palette.
      EXPECT_NE(out.find("\x1b[91"), std::string::npos) << what;
    } else {
      EXPECT_NE(after.find(line), std::string::npos) << what;
      EXPECT_EQ(bells, 0) << what;
      EXPECT_EQ(out.find("\x1b[91"), std::string::npos) << what;
    }
  }
  fs::remove_all(dir);
}

TEST(DropFileProcess, MissingOrUnknownEndsAtOnceWithItsMessage) {
  std::vector<std::function<void()>> cases;
  for (const DropProblem& p : kDropProblems) {
    const int index = int(&p - kDropProblems);
    for (bool pty : {true, false}) cases.push_back([&p, pty, index] { StartWithDropProblem(p, pty, index); });
  }
  RunInParallel(cases);
}

}  // namespace
}  // namespace zm::testing
