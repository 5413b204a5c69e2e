// The real program launched as each kind of Linux BBS launches a native
// door: the caller's pty (cooked, as the BBS hands it over, the door its
// session's leader), plain pipes, an inherited socket (with /dev/null or a
// pty on stdin), a socket the door connects back to, a serial line, and the
// misconfigurations sysops make. In every row the caller sees the title,
// reaches the menu, plays a step of a turn where CR LF is one Enter, finds
// that ESC j, c, h, x, - and = do nothing, and hangs up the BBS's way: the
// door is gone soon after with exit code 0 and nothing left running. Each
// start leaves one line in zorvo.log saying which line it chose and why.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_process.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The carrier notice stays about a second; the bound leaves room for a
// loaded machine.
constexpr milliseconds kGoneWithin{4000};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Drop files as BBSes write them for native doors: LF line ends.
std::string Door32Sys(int comm, int handle) {
  return std::to_string(comm) + "\n" + std::to_string(handle) +
         "\n38400\nTest BBS for Linux\n3\nBert Baker\nBert\n50\n239\n1\n1\n";
}

std::string DoorSys(const std::string& port) {
  std::vector<std::string> lines(52, "0");
  lines[0] = port;
  lines[1] = "38400";
  lines[9] = "BERT BAKER";
  lines[14] = "50";
  lines[18] = "239";
  lines[19] = "GR";
  lines[20] = "25";
  lines[35] = "Bert";
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// DOOR.SYS as a BBS writes it with DOS line ends.
std::string DoorSysCrLf(const std::string& port) {
  std::string text = DoorSys(port), out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

std::string Dorinfo(const std::string& port, const std::string& graphics) {
  return "TEST BBS\nSYSOP\nNAME\n" + port + "\n38400 BAUD,N,8,1\n0\nBERT\nBAKER\nSPRINGFIELD\n" +
         graphics + "\n50\n239\n";
}

enum class HangUp { kClose, kSighupThenClose };

struct Profile {
  const char* name;
  CallerLine caller;
  const char* drop_name;          // file name in the node directory; "" none
  std::string drop;               // its contents
  std::vector<std::string> args;  // "{drop}" is the drop file's full path
  const char* config_line1;       // zorvo1.cfg line 1 ("{drop}"), or nullptr: no file
  const char* seventh = "";       // zorvo1.cfg line 7
  std::vector<std::pair<std::string, std::string>> env = {};
  const char* log_says = "";      // in the launch line of zorvo.log
  bool console_pty = false;
  bool console_led_by_door = true;
  int socket_fd = 3;
  int pty_rows = 25;
  bool stderr_on_caller_pty = false;
  bool caller_pty_led_by_door = true;
  HangUp hang_up = HangUp::kClose;
  // The door started through sh -c (see DoorRunOptions::launch_shell);
  // "{dir}" is the door directory.
  const char* launch_shell = "";
  // The one row whose terminal is the sysop's console: a modem.
  bool sysop_console = false;
  // Descriptors of sockets the BBS leaks into the door, read by nobody.
  std::vector<int> leaked = {};
  // In what the caller receives (an emulation's codes), when set.
  const char* caller_gets = nullptr;
};

void PrintTo(const Profile& p, std::ostream* os) { *os << p.name; }

std::vector<Profile> Profiles() {
  const std::vector<std::string> nd = {"-N", "1", "-D", "{drop}"};
  std::vector<Profile> p;
  // A pty per caller, cooked as handed over; DOOR32.SYS comm 0, handle -1.
  p.push_back({"PtyDoor32CommZero", CallerLine::kPty, "DOOR32.SYS", Door32Sys(0, -1), nd,
               nullptr, "", {{"TERM", "pc3"}, {"SBBSNODE", "/x/node1/"}}, "link STDIO"});
  p.back().hang_up = HangUp::kSighupThenClose;
  p.push_back({"PtyDoor32HandleZero", CallerLine::kPty, "DOOR32.SYS", Door32Sys(0, 0), nd, nullptr,
               "", {}, "link STDIO"});
  p.back().pty_rows = 24;
  // A pty at the caller's size; DOOR.SYS with COM1: and {node} {dropFilePath}.
  p.push_back({"PtyDoorSysCom1", CallerLine::kPty, "DOOR.SYS", DoorSys("COM1:"), {"1", "{drop}"},
               nullptr, "", {}, "link STDIO"});
  p.back().pty_rows = 24;
  p.back().stderr_on_caller_pty = true;
  p.back().hang_up = HangUp::kSighupThenClose;
  // door32.sys comm 2 with handle -1 for a door on stdio.
  p.push_back({"PtyDoor32CommTwoNoHandle", CallerLine::kPty, "door32.sys", Door32Sys(2, -1), nd,
               nullptr, "", {}, "link STDIO"});
  p.back().stderr_on_caller_pty = true;
  // The door run by a shell on the node's pty ("sh -c cd DIR && ./zorvo ..."):
  // the shell leads the session, the pty is still the caller's.
  p.push_back({"PtyUnderAShellDorinfo", CallerLine::kPty, "DORINFO1.DEF", Dorinfo("COM1", "1"), nd,
               nullptr, "", {}, "link STDIO"});
  p.back().caller_pty_led_by_door = false;
  p.back().stderr_on_caller_pty = true;
  p.push_back({"PtyUnderAShellDoorSysCom0", CallerLine::kPty, "door.sys", DoorSys("COM0"),
               nd, nullptr, "", {}, "link STDIO"});
  p.back().caller_pty_led_by_door = false;
  // DORINFO with COM0 (a local flag), no line 7.
  p.push_back({"PtyDorinfoCom0", CallerLine::kPty, "DORINFO1.DEF", Dorinfo("COM0", "1"), nd,
               nullptr, "", {}, "link STDIO"});
  // DOOR.SYS COM0: without line 7.
  p.push_back({"PtyDoorSysCom0", CallerLine::kPty, "DOOR.SYS", DoorSys("COM0:"), nd, nullptr, "",
               {}, "link STDIO"});
  // Plain pipes, the drop file in the door's own directory, zorvo 1.
  p.push_back({"PipesDoor32", CallerLine::kPipes, "DOOR32.SYS", Door32Sys(0, 0), {"1"}, "{drop}",
               "", {}, "link STDIO"});
  // An inherited socket named on DOOR32.SYS line 2, stdin/stdout /dev/null.
  p.push_back({"SocketDoor32CommTwo", CallerLine::kSocket, "DOOR32.SYS", Door32Sys(2, 7), nd,
               nullptr, "", {}, "link FD:7"});
  p.back().socket_fd = 7;
  p.push_back({"SocketDoor32CommZero", CallerLine::kSocket, "DOOR32.SYS", Door32Sys(0, 5), nd,
               nullptr, "", {}, "link FD:5"});
  p.back().socket_fd = 5;
  // A socket, and a pty of the BBS's on stdin at the same time.
  p.push_back({"SocketAndAPtyOnStdin", CallerLine::kSocket, "DOOR32.SYS", Door32Sys(2, 6), nd,
               nullptr, "", {}, "link FD:6"});
  p.back().socket_fd = 6;
  p.back().console_pty = true;
  // The door connects to the BBS; the pty it runs on is read by nobody.
  p.push_back({"ConnectBack", CallerLine::kConnectBack, "door32.sys", Door32Sys(2, -1),
               {"-N", "1", "-D", "{drop}", "--connect", "127.0.0.1:{port}"}, nullptr, "", {},
               "link FD:"});
  p.back().console_pty = true;
  // A modem on a serial line named by line 7; the sysop's terminal is the
  // console (its keys are the sysop's; the caller's are not).
  p.push_back({"SerialModem", CallerLine::kDevicePty, "DOOR.SYS", DoorSys("COM1:"), {"1"},
               "{drop}", "", {{"ZORVO_LINK", "{device}"}}, "link /dev/pts/"});
  p.back().console_pty = true;
  p.back().console_led_by_door = false;
  p.back().sysop_console = true;
  // Launch lines run by a shell that leads the door's terminal and does
  // not exec the door ("cd DIR && ./zorvo ..."), and launch scripts that
  // run it as a child: for every kind of caller line, that terminal stays
  // the BBS's, and nothing typed there reaches the sysop's keys or signals
  // the door.
  const char* and_and = "cd {dir} && {zorvo} {args}";
  const char* script = "{dir}/start-door.sh {args}";
  p.push_back({"ShellLeadsTheCallersPty", CallerLine::kPty, "DOOR32.SYS", Door32Sys(0, -1), nd,
               nullptr, "", {}, "link STDIO"});
  p.back().launch_shell = and_and;
  p.push_back({"ShellLeadsThePtyBesideASocket", CallerLine::kSocket, "DOOR32.SYS",
               Door32Sys(2, 3), nd, nullptr, "", {}, "link FD:3"});
  p.back().console_pty = true;
  p.back().launch_shell = and_and;
  p.push_back({"ScriptWithoutExecBesideASocket", CallerLine::kSocket, "DOOR32.SYS",
               Door32Sys(2, 3), nd, nullptr, "", {}, "link FD:3"});
  p.back().console_pty = true;
  p.back().launch_shell = script;
  p.push_back({"ShellLeadsThePtyConnectBack", CallerLine::kConnectBack, "door32.sys",
               Door32Sys(2, -1), {"-N", "1", "-D", "{drop}", "--connect", "127.0.0.1:{port}"},
               nullptr, "", {}, "link FD:"});
  p.back().console_pty = true;
  p.back().launch_shell = and_and;
  p.push_back({"ScriptWithoutExecOnTheCallersPty", CallerLine::kPty, "DOOR.SYS",
               DoorSys("COM1:"), nd, nullptr, "", {}, "link STDIO"});
  p.back().launch_shell = script;
  // As Magicka starts a door with stdio: exec'd directly on a pty it
  // leads, the node and the caller's raw socket number as arguments, that
  // socket inherited beside the pty, a 52-line DOOR.SYS with CR LF.
  p.push_back({"MagickaStdio", CallerLine::kPty, "door.sys", DoorSysCrLf("COM1:"),
               {"-N", "1", "-D", "{drop}"}, nullptr, "", {{"TERM", "xterm"}}, "link STDIO"});
  p.back().leaked = {4};
  p.back().pty_rows = 24;
  // As Magicka runs a door without stdio: through /bin/sh -c in the BBS's
  // session with no terminal, stdout a file, the caller's raw telnet
  // socket on fd 4 named by door32.sys, ZORVO_LINK=TELNET set by the
  // sysop's script.
  p.push_back({"MagickaSocket", CallerLine::kSocket, "door32.sys", Door32Sys(2, 4),
               {"-N", "1", "-D", "{drop}"}, nullptr, "", {{"ZORVO_LINK", "TELNET"}}, "TELNET"});
  p.back().socket_fd = 4;
  p.back().launch_shell = "cd {dir} && {zorvo} {args}";
  // As WWIV 5 runs a STDIO chain: "cd DIR && ./zorvo -N %N -D %R" through a
  // shell on a cooked 80x25 pty, its telnet daemon's listening socket and
  // the caller's raw socket leaked into the door, DOOR.SYS line 1 COM1.
  p.push_back({"WwivStdio", CallerLine::kPty, "door.sys", DoorSys("COM1"),
               {"-N", "1", "-D", "{drop}"}, nullptr, "", {}, "link STDIO"});
  p.back().launch_shell = and_and;
  p.back().leaked = {3, 4};
  // The node directory's own drop file, as a BBS that names it in SBBSNODE
  // starts "zorvo %#": on its pty, and with the caller on a socket.
  p.push_back({"NodeDirectoryDropFileOnAPty", CallerLine::kPty, "DOOR32.SYS", Door32Sys(0, -1),
               {"1"}, nullptr, "", {{"SBBSNODE", "{nodedir}/"}, {"SBBSNNUM", "1"}},
               "from SBBSNODE"});
  p.push_back({"NodeDirectoryDropFileSocket", CallerLine::kSocket, "DOOR32.SYS", Door32Sys(2, 3),
               {"1"}, nullptr, "", {{"SBBSNODE", "{nodedir}"}}, "link FD:3"});
  // A DORINFO whose graphics line 2 means ANSI, as the sysop says.
  p.push_back({"DorinfoRbbsCodes", CallerLine::kPty, "DORINFO1.DEF", Dorinfo("COM1", "2"),
               {"-N", "1", "-D", "{drop}", "--dorinfo=rbbs"}, nullptr, "", {}, "link STDIO"});
  p.back().caller_gets = "\x1b[";
  // Misconfigurations: the installed zorvo1.cfg as it is (line 1 empty,
  // no line 7) with the drop file on the command line.
  p.push_back({"InstalledConfigWithDropFile", CallerLine::kPty, "DOOR.SYS", DoorSys("COM1:"), nd,
               "", "", {}, "link STDIO"});
  // Line 7 STDIO with a drop file that reads as local.
  p.push_back({"StdioSettingLocalDropFile", CallerLine::kPty, "DOOR.SYS", DoorSys("COM0:"), {"1"},
               "{drop}", "STDIO", {}, "link STDIO"});
  p.push_back({"StdioSettingDoorSysLocal", CallerLine::kPty, "DOOR.SYS", DoorSys("LOCAL"), {"1"},
               "{drop}", "STDIO", {}, "link STDIO"});
  // ZORVO_LINK set but empty is not set: line 7 STDIO stands.
  p.push_back({"EmptyEnvironmentSetting", CallerLine::kPty, "DOOR32.SYS", Door32Sys(0, -1), {"1"},
               "{drop}", "STDIO", {{"ZORVO_LINK", ""}}, "the link setting says STDIO"});
  return p;
}

class BbsLaunch : public ::testing::TestWithParam<Profile> {};

TEST_P(BbsLaunch, CallerPlaysAndHangsUpAndNeverReachesTheSysopKeys) {
  const Profile& pr = GetParam();
  const std::string dir = MakeDoorDir(std::string("launch_") + pr.name, "", true);
  WriteDayWords(dir, "EASY", {"HARD", "HARDER"});
  fs::remove(fs::path(dir) / "zorvo1.cfg");
  const fs::path node_dir = fs::path(dir) / "node1";
  fs::create_directories(node_dir);
  const std::string drop = (node_dir / pr.drop_name).string();
  std::ofstream(drop, std::ios::binary) << pr.drop;
  auto fill = [&](const std::string& text) {
    return Fill(text, {{"{drop}", drop}, {"{nodedir}", node_dir.string()}, {"{dir}", dir}});
  };
  {
    // A launch script that runs the door as its child and passes on its
    // status, as a sysop writes one without "exec".
    std::ofstream script(dir + "/start-door.sh", std::ios::binary);
    script << "#!/bin/sh\ncd '" << dir << "' || exit 1\n'" << ZorvoBinary()
           << "' \"$@\"\nstatus=$?\nexit $status\n";
  }
  fs::permissions(dir + "/start-door.sh", fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
  if (pr.config_line1 != nullptr) {
    std::ofstream cfg(dir + "/zorvo1.cfg", std::ios::binary);
    cfg << fill(pr.config_line1) << "\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
    if (*pr.seventh) cfg << pr.seventh << "\r\n";
  }
  DoorRunOptions o;
  o.dir = dir;
  o.caller = pr.caller;
  o.default_link_env = false;
  o.console_pty = pr.console_pty;
  o.console_led_by_door = pr.console_led_by_door;
  o.socket_fd = pr.socket_fd;
  o.pty_rows = pr.pty_rows;
  o.bbs_pty_modes = true;
  o.stderr_on_caller_pty = pr.stderr_on_caller_pty;
  o.caller_pty_led_by_door = pr.caller_pty_led_by_door;
  o.env.clear();
  for (const auto& [key, value] : pr.env) o.env.emplace_back(key, fill(value));
  o.launch_shell = fill(pr.launch_shell);
  o.leaked_sockets = pr.leaked;
  o.args.clear();
  for (const std::string& a : pr.args) o.args.push_back(fill(a));

  DoorProcess door(o);
  ASSERT_TRUE(door.NextCaller("Press Any Key to Continue"))
      << door.stderr_bytes() << ReadFile(fs::path(dir) / "zorvo.log");
  bool titled = false;
  for (int row = 1; row <= 25 && !titled; ++row) {
    titled = door.caller_screen().RowText(row).find("Press Any Key to Continue") != std::string::npos;
  }
  EXPECT_TRUE(titled) << "the caller's terminal shows the title's prompt";
  door.SendCaller("x");
  ASSERT_TRUE(door.NextCaller("Your choice:"));

  // The sysop's keys, as a caller's terminal sends Alt or Meta, on the
  // caller's line and, where the door runs on one, on the BBS's pty.
  const size_t mark = door.caller_bytes().size();
  if (pr.caller_gets != nullptr) {
    EXPECT_NE(door.caller_bytes().find(pr.caller_gets), std::string::npos);
  }
  const bool bbs_pty = pr.console_pty && !pr.sysop_console;
  for (const char* key : {"\x1bj", "\x1b" "c", "\x1bh", "\x1bx", "\x1b-", "\x1b="}) {
    door.SendCaller(key);
    if (bbs_pty) door.SendConsole(key);
    door.Pump(milliseconds(150));
  }
  // Ctrl-C, Ctrl-\ and Ctrl-Z typed on a pty the door does not use raise
  // no signal in it (the caller's own pty is raw as the line).
  if (bbs_pty) {
    door.SendConsole("\x03\x1c\x1a");
    door.Pump(milliseconds(300));
  }
  door.Pump(milliseconds(800));
  EXPECT_TRUE(door.running()) << "Alt-X or Alt-H from the caller ended the door";
  EXPECT_EQ(ProcessesLeftBy(door.pid()), std::vector<pid_t>()) << "a shell was started";
  const std::string after = door.caller_bytes().substr(mark);
  for (const char* text : {"Chat", "Hanging Up", "DOS", "Returning"}) {
    EXPECT_EQ(after.find(text), std::string::npos) << text;
  }

  // A turn's first step: CR LF ends the alias once; the LF is no second
  // key that would pass the next prompt.
  door.SendCaller("1");
  ASSERT_TRUE(door.NextCaller("Please Select An Alias For This Game: "));
  door.SendCaller("Bb\r\n");
  ASSERT_TRUE(door.NextCaller("Press Any Key To Continue"));
  const size_t waiting = door.caller_bytes().size();
  door.Pump(milliseconds(600));
  EXPECT_EQ(door.caller_bytes().find("Press Any Key", waiting), std::string::npos)
      << "the LF passed the prompt";

  if (pr.hang_up == HangUp::kSighupThenClose) door.Signal(SIGHUP);
  door.HangUpCaller();
  const std::optional<int> status = door.Wait(kGoneWithin);
  // Through a launch shell the status is the shell's, which the hang-up of
  // its own pty ends as well.
  if (*pr.launch_shell == '\0') {
    EXPECT_EQ(status, 0);
  }
  EXPECT_TRUE(ProcessGone(door.pid(), kGoneWithin));
  EXPECT_EQ(ProcessesLeftBy(door.pid()), std::vector<pid_t>());

  const std::string log = ReadFile(fs::path(dir) / "zorvo.log");
  EXPECT_NE(log.find(pr.log_says), std::string::npos) << log;
  EXPECT_NE(log.find("node 1: "), std::string::npos) << log;
  EXPECT_NE(log.find(pr.sysop_console ? "console: the sysop's terminal" : "console: headless"),
            std::string::npos)
      << log;
  if (bbs_pty) {
    std::optional<termios> modes = door.ConsoleTermios();
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->c_lflag, door.console_termios_at_start().c_lflag)
        << "the BBS's pty has its modes back";
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, BbsLaunch, ::testing::ValuesIn(Profiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// Launches that give the door no line to a caller end at once, saying why
// on stderr (the BBS's log) and in zorvo.log, instead of a silent wait.
TEST(BbsLaunchRefused, EndsAtOnceWithALine) {
  struct Case {
    const char* name;
    CallerLine caller;
    bool console_pty;
    bool with_drop;      // a DOOR32.SYS comm 2 handle 9 (not open)
    const char* seventh;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      // zorvo 1 with a local configuration, on a pty the BBS made.
      {"local_config_on_a_bbs_pty", CallerLine::kPty, false, false, "", {"1"},
       "looks like a caller's"},
      {"local_config_no_terminal", CallerLine::kNone, false, false, "", {"1"},
       "a local game needs the sysop's terminal"},
      {"socket_handle_not_open", CallerLine::kNone, false, true, "", {"1"}, "no line to the caller"},
      {"stdio_setting_no_drop_file", CallerLine::kPty, false, false, "STDIO", {"1"},
       "no drop file to say who they are"},
      {"bad_command_line", CallerLine::kNone, false, false, "", {"-N", "x"}, "-N needs a node number"},
      {"connect_refused", CallerLine::kNone, false, true, "",
       {"-N", "1", "-D", "door32.sys", "--connect", "127.0.0.1:1"}, "--connect 127.0.0.1:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeDoorDir(std::string("refused_") + c.name,
                                        c.with_drop ? "DOOR32.SYS" : "", true, c.seventh);
    if (c.with_drop) std::ofstream(dir + "/door32.sys", std::ios::binary) << Door32Sys(2, 9);
    DoorRunOptions o;
    o.dir = dir;
    o.caller = c.caller;
    o.console_pty = c.console_pty;
    o.default_link_env = false;
    o.args = c.args;
    DoorProcess door(o);
    EXPECT_EQ(door.Wait(milliseconds(3000)), 0);
    EXPECT_NE(door.stderr_bytes().find(c.says), std::string::npos) << door.stderr_bytes();
    EXPECT_NE(ReadFile(fs::path(dir) / "zorvo.log").find(c.says), std::string::npos)
        << ReadFile(fs::path(dir) / "zorvo.log");
    EXPECT_EQ(door.caller_bytes().find("Press Any Key"), std::string::npos);
  }
}

// A launch that cannot start is seen: the caller gets one plain line (no
// path, no escape code) and the usual return, the reason goes to stderr (a
// pipe: the BBS's log) and to zorvo.log, the real cause first and the path
// as given.
TEST(BbsLaunchRefused, TheCallerIsToldAndTheSysopReadsWhy) {
  struct Case {
    const char* name;
    CallerLine caller;
    const char* drop;       // written in the node directory, "" none
    long drop_age_seconds;  // how long ago it was written
    const char* seventh;    // zorvo1.cfg line 7, or nullptr: no zorvo1.cfg
    std::vector<std::string> args;  // "{drop}": the drop file's path
    bool sbbsnode;
    const char* stderr_says;
    const char* log_starts;  // the launch line's first words after "node 1: "
    bool pauses;             // the 3-second pause of a start-up failure
  };
  const std::string door32_pty = "0\n-1\n38400\nBBS\n3\nBert Baker\nBert\n50\n239\n1\n1\n";
  const Case cases[] = {
      {"LOCAL beside a BBS's drop file", CallerLine::kPty, "DOOR32.SYS", 0, "LOCAL",
       {"-N", "1", "-D", "{drop}"}, true, "the link setting says LOCAL beside a drop file",
       "DOOR32.SYS", false},
      {"an hour-old drop file in SBBSNODE", CallerLine::kPty, "DOOR32.SYS", 3600, nullptr, {"1"},
       true, "an earlier call's", "no drop file", false},
      {"a missing drop file", CallerLine::kPty, "", 0, nullptr,
       {"-N", "1", "-D", "{nodedir}/Door32.Sys"}, false, "Not Found!",
       "the drop file {nodedir}/Door32.Sys is not there", true},
      {"a short DOOR32.SYS naming an open socket", CallerLine::kSocket, "DOOR32.SYS", 0, nullptr,
       {"-N", "1", "-D", "{drop}"}, false, "Input past end of file",
       "the drop file {drop} cannot be read", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeDoorDir(std::string("told_") + c.name, "", true,
                                        c.seventh ? c.seventh : "");
    if (!c.seventh) fs::remove(fs::path(dir) / "zorvo1.cfg");
    const fs::path node_dir = fs::path(dir) / "node1";
    fs::create_directories(node_dir);
    const std::string drop = (node_dir / (*c.drop ? c.drop : "none")).string();
    auto fill = [&](const std::string& text) {
      return Fill(text, {{"{drop}", drop}, {"{nodedir}", node_dir.string()}});
    };
    if (*c.drop) {
      const bool socket = c.caller == CallerLine::kSocket;
      std::ofstream(drop, std::ios::binary) << (socket ? std::string("2\n3\n") : door32_pty);
      fs::last_write_time(drop, fs::file_time_type::clock::now() -
                                    std::chrono::seconds(c.drop_age_seconds));
    }
    DoorRunOptions o;
    o.dir = dir;
    o.caller = c.caller;
    o.console_pty = false;  // stderr: a pipe, as a BBS that logs it
    o.default_link_env = false;
    if (c.sbbsnode) o.env = {{"SBBSNODE", node_dir.string() + "/"}};
    o.args.clear();
    for (const std::string& a : c.args) o.args.push_back(fill(a));
    const auto start = std::chrono::steady_clock::now();
    DoorProcess door(o);
    EXPECT_EQ(door.Wait(milliseconds(6000)), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.pauses) {
      EXPECT_GE(took, milliseconds(2900));
    } else {
      EXPECT_LT(took, milliseconds(2500));
    }
    door.Pump(milliseconds(100));
    // A pty's own output processing makes CR CR LF of a CR LF.
    std::string told = door.caller_bytes();
    for (size_t at; (at = told.find("\r\r\n")) != std::string::npos;) told.erase(at, 1);
    EXPECT_EQ(told, "\r\nZorvo Merla could not start. Please tell the sysop.\r\n");
    EXPECT_NE(door.stderr_bytes().find(c.stderr_says), std::string::npos) << door.stderr_bytes();
    const std::string log = ReadFile(fs::path(dir) / "zorvo.log");
    const size_t first = log.find("node 1: ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.compare(first + 8, fill(c.log_starts).size(), fill(c.log_starts)), 0) << log;
  }
}

// A sysop's own terminal still plays a local game, and its keys are the
// sysop's: the door is run by a shell, or with --local wherever it runs.
TEST(BbsLaunchLocal, SysopTerminalKeepsItsKeys) {
  for (bool by_shell : {true, false}) {
    SCOPED_TRACE(by_shell ? "from a shell" : "--local, the door leading its terminal");
    const std::string dir = MakeDoorDir(by_shell ? "local_shell" : "local_flag", "", true);
    DoorRunOptions o;
    o.dir = dir;
    o.caller = CallerLine::kNone;
    o.console_led_by_door = !by_shell;
    o.args = by_shell ? std::vector<std::string>{"1"} : std::vector<std::string>{"--local"};
    DoorProcess door(o);
    ASSERT_TRUE(door.WaitForConsoleRow(20, "Press Any Key to Continue"));
    door.SendConsole("x");
    for (int i = 0; i < 200 && !door.ConsoleShowed("Your choice:"); ++i) door.Pump(milliseconds(50));
    ASSERT_TRUE(door.ConsoleShowed("Your choice:"));
    door.SendConsole("\x1bx");  // Alt-X: back to the BBS at once
    EXPECT_EQ(door.Wait(milliseconds(3000)), 0);
    EXPECT_NE(ReadFile(fs::path(dir) / "zorvo.log").find("local game"), std::string::npos);
  }
}

TEST(BbsLaunchHelp, ListsEveryForm) {
  DoorRunOptions o;
  o.dir = MakeDoorDir("help");
  o.caller = CallerLine::kPipes;
  o.args = {"--help"};
  DoorProcess door(o);
  EXPECT_EQ(door.Wait(milliseconds(3000)), 0);
  for (const char* form : {"-N NODE -D DROPFILE", "--connect HOST:PORT", "--local", "NODE DROPFILE"}) {
    EXPECT_NE(door.caller_bytes().find(form), std::string::npos) << form;
  }
}

}  // namespace
}  // namespace zm::testing
