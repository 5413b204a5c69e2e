// How the door finds its caller: the link setting's words, the command
// line, and the decision table over what a BBS gives the door.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "door/session/command_line.h"
#include "platform/linux/launch.h"

namespace zm::linux_platform {
namespace {

using Line = LinkSetting::Line;
using Kind = LinkSpec::Kind;
using Outcome = LaunchPlan::Outcome;

TEST(ParseLinkSetting, Words) {
  struct Case {
    std::string text;
    bool ok;
    Line line = Line::kAuto;
    int fd = -1;
    std::string device = "";
    bool telnet = false;
    LinkSpec::Charset charset = LinkSpec::Charset::kDetect;
    LinkSpec::Screen screen = LinkSpec::Screen::kDetect;
  };
  using C = LinkSpec::Charset;
  using S = LinkSpec::Screen;
  const Case cases[] = {
      {"", true},
      {"  \r", true},
      {"STDIO", true, Line::kStdio},
      {"  stdio \r\n", true, Line::kStdio},
      {"STDIO TELNET", true, Line::kStdio, -1, "", true},
      {"FD:3", true, Line::kFd, 3},
      {"fd:0", true, Line::kFd, 0},
      {"FD:12\ttelnet", true, Line::kFd, 12, "", true},
      {"/dev/ttyUSB0", true, Line::kDevice, -1, "/dev/ttyUSB0"},
      {"/dev/TELNET", true, Line::kDevice, -1, "/dev/TELNET"},
      {"LOCAL", true, Line::kLocal},
      {"TELNET", true, Line::kAuto, -1, "", true},  // the door chooses the line
      {"utf8", true, Line::kAuto, -1, "", false, C::kUtf8},
      {"STDIO UTF-8 XTERM", true, Line::kStdio, -1, "", false, C::kUtf8, S::kXterm},
      {"CP437 BBS FD:4", true, Line::kFd, 4, "", false, C::kCp437, S::kBbs},
      {"FD:abc", false},
      {"FD:-1", false},
      {"FD:", false},
      {"FD:99999999999", false},
      {"FD:3 TELNET EXTRA", false},
      {"STDIO FD:3", false},
      {"/dev/ttyS0 TELNET", false},
      {"LOCAL TELNET", false},
      {"COM1", false},
      {"ttyS0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    std::string error;
    std::optional<LinkSetting> s = ParseLinkSetting(c.text, &error);
    ASSERT_EQ(s.has_value(), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find("link setting"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(s->line, c.line);
    EXPECT_EQ(s->fd, c.fd);
    EXPECT_EQ(s->device, c.device);
    EXPECT_EQ(s->telnet, c.telnet);
    EXPECT_EQ(s->charset, c.charset);
    EXPECT_EQ(s->screen, c.screen);
  }
}

TEST(ParseLinkSetting, DorinfoCodes) {
  // The RBBS codes of DORINFO's graphics line, said beside a line or alone.
  for (const char* text : {"DORINFO=RBBS", "stdio dorinfo=rbbs"}) {
    std::optional<LinkSetting> s = ParseLinkSetting(text);
    ASSERT_TRUE(s) << text;
    EXPECT_TRUE(s->dorinfo_rbbs) << text;
  }
  EXPECT_FALSE(ParseLinkSetting("STDIO")->dorinfo_rbbs);
  EXPECT_FALSE(ParseLinkSetting("DORINFO=AVT"));
}

// ---- The decision table ----

constexpr FdKind kTty = FdKind::kTerminal;
constexpr FdKind kSock = FdKind::kSocket;
constexpr FdKind kPipe = FdKind::kPipe;
constexpr FdKind kNull = FdKind::kNull;
constexpr FdKind kShut = FdKind::kClosed;

struct Given {
  std::string name;
  std::string setting = "";
  bool drop = true;
  int port = 1;
  int comm = -1;
  long handle = -1;
  FdKind handle_kind = kShut;
  FdKind in = kTty, out = kTty;
  bool sysop_terminal = false;
  bool bbs_env = false;
  bool local_asked = false;
  int connect_fd = -1;
  bool line_is_terminal = false;  // the chosen FD/device is the console's terminal
  bool inherited_socket = false;
  std::string drop_search_problem = "";
};

struct Expected {
  Outcome outcome;
  Kind kind = Kind::kInert;
  int fd = -1;
  std::string device = "";
  bool console = false;
  bool telnet = false;
};

LaunchFacts FactsOf(const Given& g) {
  LaunchFacts f;
  f.setting = *ParseLinkSetting(g.setting);
  f.drop_file = g.drop;
  f.drop_kind = g.comm >= 0 ? "DOOR32.SYS" : "DOOR.SYS";
  f.port = g.port;
  f.door32_comm = g.comm;
  f.door32_handle = g.handle;
  f.handle_kind = g.handle_kind;
  f.in = g.in;
  f.out = g.out;
  f.sysop_terminal = g.sysop_terminal;
  // A terminal on stdin that no other process leads is the door's own.
  f.leads_session = g.in == kTty && !g.sysop_terminal;
  f.inherited_socket = g.inherited_socket;
  f.drop_search_problem = g.drop_search_problem;
  f.bbs_environment = g.bbs_env;
  f.local_asked = g.local_asked;
  f.connect_fd = g.connect_fd;
  f.connect_to = "127.0.0.1:5000";
  const bool same = g.line_is_terminal;
  f.same_as_terminal = [same](const LinkSpec&) { return same; };
  return f;
}

TEST(DecideLaunch, Table) {
  const std::pair<Given, Expected> rows[] = {
      // pty doors: the BBS's pty on stdin/stdout, whatever the drop file says.
      {{"pty door, DOOR32.SYS 0/0", "", true, 0, 0, 0, kTty}, {Outcome::kCaller, Kind::kStdio}},
      {{"pty door, DOOR32.SYS 0/-1", "", true, 0, 0, -1}, {Outcome::kCaller, Kind::kStdio}},
      {{"pty door, DOOR32.SYS 2/-1", "", true, 1, 2, -1}, {Outcome::kCaller, Kind::kStdio}},
      {{"pty door, DOOR.SYS COM1:", "", true, 1}, {Outcome::kCaller, Kind::kStdio}},
      {{"pty door, DOOR.SYS COM0:", "", true, 0}, {Outcome::kCaller, Kind::kStdio}},
      {{"pty door run from a shell", "", true, 1, -1, -1, kShut, kTty, kTty, true},
       {Outcome::kCaller, Kind::kStdio}},
      // pipes
      {{"pipe door, DOOR32.SYS 0/0", "", true, 0, 0, 0, kPipe, kPipe, kPipe},
       {Outcome::kCaller, Kind::kStdio}},
      // an inherited socket, whatever the comm type
      {{"socket, comm 2", "", true, 1, 2, 5, kSock, kNull, kNull},
       {Outcome::kCaller, Kind::kFd, 5}},
      {{"socket, comm 0", "", true, 0, 0, 5, kSock, kNull, kNull},
       {Outcome::kCaller, Kind::kFd, 5}},
      {{"socket and a pty of the BBS on stdin", "", true, 1, 2, 5, kSock},
       {Outcome::kCaller, Kind::kFd, 5}},
      // A shell that leads the terminal may be a BBS's launch shell or a
      // script that does not exec the door: beside a socket, headless.
      {{"socket, a shell leads the terminal", "", true, 1, 2, 5, kSock, kTty, kTty, true},
       {Outcome::kCaller, Kind::kFd, 5}},
      {{"socket with TELNET", "TELNET", true, 1, 2, 5, kSock, kNull, kNull},
       {Outcome::kCaller, Kind::kFd, 5, "", false, true}},
      {{"handle not open, nothing on stdio", "", true, 1, 2, 5, kShut, kNull, kNull},
       {Outcome::kRefuse}},
      // serial
      {{"modem on line 7", "/dev/ttyUSB0", true, 1, -1, -1, kShut, kTty, kTty, true},
       {Outcome::kCaller, Kind::kDevice, -1, "/dev/ttyUSB0", true}},
      {{"COM1, nothing else", "", true, 1, -1, -1, kShut, kNull, kNull},
       {Outcome::kCaller, Kind::kDevice, -1, "/dev/ttyS0"}},
      {{"COM3, stdin closed", "", true, 3, -1, -1, kShut, kShut, kShut},
       {Outcome::kCaller, Kind::kDevice, -1, "/dev/ttyS2"}},
      {{"DOOR32 serial handle", "", true, 1, 1, 7, kTty, kNull, kNull},
       {Outcome::kCaller, Kind::kFd, 7}},
      {{"line 7 names the caller's own pty", "/dev/pts/9", true, 1, -1, -1, kShut, kTty, kTty,
        true, false, false, -1, true},
       {Outcome::kCaller, Kind::kDevice, -1, "/dev/pts/9", false}},
      {{"line 7 device, the door leads its pty", "/dev/ttyS0", true, 1},
       {Outcome::kCaller, Kind::kDevice, -1, "/dev/ttyS0", false}},
      // the node's setting wins
      {{"STDIO over a socket handle", "STDIO", true, 1, 2, 5, kSock}, {Outcome::kCaller, Kind::kStdio}},
      {{"STDIO with a local port", "STDIO", true, 0}, {Outcome::kCaller, Kind::kStdio}},
      {{"FD:4", "FD:4", true, 1, 2, 5, kSock, kTty, kTty, true},
       {Outcome::kCaller, Kind::kFd, 4}},
      // connect-back
      {{"--connect, a pty nobody reads", "", true, 1, -1, -1, kShut, kTty, kTty, false, false,
        false, 9},
       {Outcome::kCaller, Kind::kFd, 9}},
      {{"--connect, a shell leads the pty", "", true, 1, -1, -1, kShut, kTty, kTty, true, false,
        false, 9},
       {Outcome::kCaller, Kind::kFd, 9}},
      // local games
      {{"no drop file at the sysop's shell", "", false, 0, -1, -1, kShut, kTty, kTty, true},
       {Outcome::kLocalGame, Kind::kInert, -1, "", true}},
      {{"no drop file, the door leads its pty", "", false}, {Outcome::kRefuse}},
      {{"no drop file, a BBS in the environment", "", false, 0, -1, -1, kShut, kTty, kTty, true,
        true},
       {Outcome::kRefuse}},
      {{"--local on a terminal the door leads", "", false, 0, -1, -1, kShut, kTty, kTty, false,
        false, true},
       {Outcome::kLocalGame, Kind::kInert, -1, "", true}},
      {{"LOCAL on line 7 with a drop file", "LOCAL", true, 1, -1, -1, kShut, kTty, kTty, true},
       {Outcome::kLocalGame, Kind::kInert, -1, "", true}},
      // ... but not where anything says a BBS started the door.
      {{"LOCAL beside a drop file and BBS variables", "LOCAL", true, 1, -1, -1, kShut, kTty,
        kTty, true, true},
       {Outcome::kRefuse}},
      {{"LOCAL beside a DOOR32.SYS socket", "LOCAL", true, 1, 2, 5, kSock, kTty, kTty, true},
       {Outcome::kRefuse}},
      {{"LOCAL beside a drop file, the door leads its pty", "LOCAL", true, 1}, {Outcome::kRefuse}},
      {{"LOCAL beside a drop file and an inherited socket", "LOCAL", true, 1, -1, -1, kShut, kTty,
        kTty, true, false, false, -1, false, true},
       {Outcome::kRefuse}},
      {{"LOCAL without a drop file, the door leads its pty", "LOCAL", false},
       {Outcome::kLocalGame, Kind::kInert, -1, "", true}},
      {{"no drop file, a shell leads, a socket inherited", "", false, 0, -1, -1, kShut, kTty,
        kTty, true, false, false, -1, false, true},
       {Outcome::kRefuse}},
      // SBBSNODE named, but no drop file there is this call's.
      {{"no fresh drop file in the node directory", "", false, 0, -1, -1, kShut, kTty, kTty, true,
        true, false, -1, false, false, "no drop file of this call in SBBSNODE /x/"},
       {Outcome::kRefuse}},
      {{"no drop file, no terminal", "", false, 0, -1, -1, kShut, kNull, kNull, true},
       {Outcome::kRefuse}},
      {{"no drop file, a socket on stdio", "", false, 0, -1, -1, kShut, kSock, kSock},
       {Outcome::kRefuse}},
      {{"STDIO but no drop file", "STDIO", false}, {Outcome::kRefuse}},
  };
  for (const auto& [given, want] : rows) {
    SCOPED_TRACE(given.name);
    const LaunchFacts facts = FactsOf(given);
    const LaunchPlan plan = DecideLaunch(facts);
    EXPECT_EQ(plan.outcome, want.outcome) << DescribeLaunch(facts, plan);
    EXPECT_EQ(plan.console, want.console) << DescribeLaunch(facts, plan);
    if (want.outcome == Outcome::kRefuse) {
      EXPECT_FALSE(plan.refusal.empty());
      EXPECT_NE(DescribeLaunch(facts, plan).find(plan.refusal), std::string::npos);
    }
    if (want.outcome != Outcome::kCaller) continue;
    EXPECT_EQ(plan.link.kind, want.kind);
    EXPECT_EQ(plan.link.fd, want.fd);
    EXPECT_EQ(plan.link.device, want.device);
    EXPECT_EQ(plan.link.telnet, want.telnet);
    EXPECT_FALSE(plan.why.empty());
  }
}

TEST(DecideLaunch, ConsoleNeverReadsTheCallersLine) {
  // Whatever the facts, the door's terminal is the sysop's console only in
  // a local game, or beside a serial device the node's setting names on a
  // terminal the door does not lead: never beside a socket, never on
  // stdin/stdout that carry the caller, never on the caller's own device,
  // whoever leads the terminal.
  for (const char* setting : {"", "STDIO", "FD:3", "/dev/ttyS0", "LOCAL"}) {
    for (bool drop : {false, true}) {
      for (int comm : {-1, 0, 1, 2}) {
        for (FdKind handle : {kShut, kSock, kTty}) {
          for (FdKind in : {kTty, kPipe, kSock, kNull}) {
            for (bool sysop : {false, true}) {
              for (bool same : {false, true}) {
                for (int connect : {-1, 9}) {
                  Given g{"", setting, drop, comm == 0 ? 0 : 1, comm, comm >= 0 ? 3 : -1, handle,
                          in, in, sysop};
                  g.line_is_terminal = same;
                  g.connect_fd = connect;
                  const LaunchPlan plan = DecideLaunch(FactsOf(g));
                  if (!plan.console) continue;
                  SCOPED_TRACE(DescribeLaunch(FactsOf(g), plan));
                  EXPECT_EQ(in, kTty);
                  if (plan.outcome == Outcome::kCaller) {
                    EXPECT_EQ(plan.link.kind, Kind::kDevice);
                    EXPECT_EQ(std::string(setting), "/dev/ttyS0");
                    EXPECT_FALSE(same);
                    EXPECT_TRUE(sysop);
                  } else {
                    EXPECT_EQ(plan.outcome, Outcome::kLocalGame);
                    EXPECT_TRUE(sysop || std::string(setting) == "LOCAL");
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zm::linux_platform

namespace zm {
namespace {

TEST(ParseCommandLine, Forms) {
  struct Case {
    std::vector<std::string> args;
    std::string node;
    std::string drop = "";
    std::string connect = "";
    bool local = false;
    bool help = false;
    std::string attach = "";
    bool nodes = false;
    std::string dir = "";
  };
  const Case cases[] = {
      {{"1"}, "1"},
      {{"  3"}, "  3"},
      {{"3 "}, "3 "},
      {{}, ""},
      {{"1", "/tmp/drop/node1/DOOR.SYS"}, "1", "/tmp/drop/node1/DOOR.SYS"},
      {{"1", "door32.sys"}, "1", "door32.sys"},
      {{"1", "X"}, "1 X"},  // not a drop file: the words are the node id
      {{"-N", "2", "-D", "/bbs/node2/DOOR32.SYS"}, "2", "/bbs/node2/DOOR32.SYS"},
      {{"-D", "/bbs/node2/DOOR32.SYS", "-N", "2"}, "2", "/bbs/node2/DOOR32.SYS"},
      {{"-N2", "-D/bbs/DOOR.SYS"}, "2", "/bbs/DOOR.SYS"},
      {{"--node=7", "--drop=/x/DORINFO1.DEF"}, "7", "/x/DORINFO1.DEF"},
      {{"-N", "1", "-D", "/d/door.sys", "--connect", "127.0.0.1:7000"}, "1", "/d/door.sys",
       "127.0.0.1:7000"},
      {{"--connect=[::1]:7000", "-N", "1", "-D", "/d"}, "1", "/d", "[::1]:7000"},
      {{"--local"}, "1", "", "", true},
      {{"--local", "4"}, "4", "", "", true},
      {{"--help"}, "", "", "", false, true},
      {{"-N", "1", "-h"}, "", "", "", false, true},
      {{"--attach", "3"}, "", "", "", false, false, "3"},
      {{"--attach=12", "-d", "/srv/door"}, "", "", "", false, false, "12", false, "/srv/door"},
      {{"--dir=/srv/door", "--attach", "1"}, "", "", "", false, false, "1", false, "/srv/door"},
      {{"--nodes"}, "", "", "", false, false, "", true},
      {{"--who", "-d/srv/door"}, "", "", "", false, false, "", true, "/srv/door"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.error, "");
    EXPECT_EQ(cl.help, c.help);
    if (c.help) continue;
    EXPECT_EQ(cl.node, c.node);
    EXPECT_EQ(cl.drop_file.value_or(""), c.drop);
    EXPECT_EQ(cl.connect.value_or(""), c.connect);
    EXPECT_EQ(cl.local, c.local);
    EXPECT_EQ(cl.attach.value_or(""), c.attach);
    EXPECT_EQ(cl.nodes, c.nodes);
    EXPECT_EQ(cl.dir, c.dir);
  }
}

TEST(ParseCommandLine, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"-N"}, "-N needs a node number"},
      {{"-N", "abc"}, "-N needs a node number"},
      {{"-N", "123456"}, "-N needs a node number"},
      {{"-N", "../x"}, "-N needs a node number"},
      {{"-N", "1", "-N", "2"}, "given twice"},
      {{"-N", "1", "2"}, "given twice"},
      {{"-D", "/a", "-D", "/b", "-N", "1"}, "given twice"},
      {{"-N", "1", "-D"}, "-D needs"},
      {{"-D", "/bbs/DOOR.SYS"}, "no node"},
      {{"-N", "1", "--connect"}, "--connect needs"},
      {{"-X"}, "unknown option \"-X\""},
      {{"--nodes-please"}, "unknown option"},
      {{"--local", "-D", "/x", "-N", "1"}, "--local"},
      {{"--attach"}, "--attach needs a node number"},
      {{"--attach", "../1"}, "--attach needs a node number"},
      {{"--attach", "1", "--attach", "2"}, "given twice"},
      {{"--attach", "1", "--nodes"}, "do not go together"},
      {{"--attach", "1", "-N", "1"}, "takes only -d DIR"},
      {{"--nodes", "-D", "/bbs/DOOR.SYS"}, "takes only -d DIR"},
      {{"--who", "--local"}, "takes only -d DIR"},
      {{"-N", "1", "-d", "/srv/door"}, "-d goes with --attach, --nodes, or in front of a sysop's command"},
      {{"--nodes", "-d"}, "-d needs the door directory"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_NE(cl.error.find(c.says), std::string::npos) << cl.error;
  }
}

}  // namespace
}  // namespace zm

namespace zm {
namespace {

// The sysop's commands: the first word names the command, the words after it
// are its own (a NAME that looks like an option too), and --fix is a flag.
// Whether the words fit the command is the command's own check.
TEST(ParseCommandLine, SysopForms) {
  struct Case {
    std::vector<std::string> args;
    std::string tool;
    std::vector<std::string> words;
    bool fix = false;
    std::string dir = {};
  };
  const Case cases[] = {
      {{"--players"}, "players", {}},
      // The door directory in front of the command, in each spelling;
      // behind it, -d is one of the command's words.
      {{"-d", "/srv/door", "--players"}, "players", {}, false, "/srv/door"},
      {{"-d/srv/door", "--check", "--fix"}, "check", {}, true, "/srv/door"},
      {{"--dir", "door dir", "--rename", "-d", "X"}, "rename", {"-d", "X"}, false, "door dir"},
      {{"--dir=/d", "--delete", "NAME"}, "delete", {"NAME"}, false, "/d"},
      {{"--players", "-d", "/srv/door"}, "players", {"-d", "/srv/door"}},
      {{"--rename", "John Smith", "NEWALIAS"}, "rename", {"John Smith", "NEWALIAS"}},
      {{"--rename", "-N", "--local"}, "rename", {"-N", "--local"}},
      {{"--delete", "john smith"}, "delete", {"john smith"}},
      {{"--reset"}, "reset", {}},
      {{"--check"}, "check", {}},
      {{"--check", "--fix"}, "check", {}, true},
      {{"--bulletin"}, "bulletin", {}},
      {{"--players", "extra"}, "players", {"extra"}},
      // Not the first word: a session's command line, which refuses it.
      {{"1", "--players"}, "", {}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.tool, c.tool);
    if (c.tool.empty()) {
      EXPECT_NE(cl.error, "");
      continue;
    }
    EXPECT_EQ(cl.error, "");
    EXPECT_EQ(cl.tool_args, c.words);
    EXPECT_EQ(cl.fix, c.fix);
    EXPECT_EQ(cl.dir, c.dir);
    EXPECT_TRUE(cl.node.empty());
  }
  // A -d with no directory before a command is refused.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-d", "", "--players"}, {"--dir=", "--reset"}}) {
    EXPECT_NE(ParseCommandLine(args).error, "") << args[0];
  }
  // Every form is in the help text.
  for (const char* form : {"--players", "--rename NAME ALIAS", "--delete NAME", "--reset",
                           "--check [--fix]", "--bulletin"}) {
    EXPECT_NE(UsageText().find(form), std::string::npos) << form;
  }
}

}  // namespace
}  // namespace zm

namespace zm {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One log for every node: a stamped line each, line ends inside a text
// made blanks, and at 1 MB the log moves to .1 (replacing an older one) and
// a new one begins, so nothing is lost but the log before last.
TEST(AppendLogLine, LinesAndRotation) {
  const std::string dir = ::testing::TempDir() + "zm_log_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string log = dir + "/zorvo.log";
  ASSERT_TRUE(linux_platform::AppendLogLine(log, "2", "two\r\nlines"));
  ASSERT_TRUE(linux_platform::AppendLogLine(log, "", "no node"));
  const std::string two = ReadAll(log);
  EXPECT_TRUE(std::regex_match(two, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 2: two  lines
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node \?: no node
)"))) << two;

  std::ofstream(dir + "/zorvo.log.1") << "the log before last\n";
  const std::string full(linux_platform::kLogRotateBytes, 'x');
  std::ofstream(log, std::ios::binary | std::ios::trunc) << full;
  ASSERT_TRUE(linux_platform::AppendLogLine(log, "1", "after"));
  EXPECT_EQ(ReadAll(dir + "/zorvo.log.1"), full);
  EXPECT_NE(ReadAll(log).find("node 1: after\n"), std::string::npos);
  EXPECT_LT(ReadAll(log).size(), 100u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zm
