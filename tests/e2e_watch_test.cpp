// Watching a node from another terminal: the door started as a BBS starts
// it (no terminal; the caller on a socket, DOOR32.SYS comm 2 handle 3) and
// `zorvo --attach 1` on a pty of its own, read by libvterm. The watcher's
// rows 1 to 23 equal the caller's screen at every step, row 25 is the
// status line, and the sysop's keys typed at the watcher act as at a local
// console. Then the refusals: other users, paths that are not sockets,
// stale and live sockets, two watchers typing at once, a watcher that
// stops reading during a 4 MB display; and what `--attach` and `--nodes`
// refuse to talk to: run folders and sockets others planted.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/e2e.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kAltC = "\x1b" "c", kAltJ = "\x1b" "j", kAltH = "\x1b" "h",
                  kAltMinus = "\x1b" "-", kAltEquals = "\x1b" "=";
const std::string kDetach = "\x1d";

std::string NodeDrop(const std::string& dir) { return dir + "_node/door32.sys"; }

std::string Sock(const std::string& dir) { return dir + "/run/node1.sock"; }

// The minutes after "Time:" on the watcher's status row.
int MinutesShown(const E2eSession& s) {
  const std::string row = s.ConsoleRow(25);
  EXPECT_EQ(row.substr(69, 5), "Time:") << row;
  return std::atoi(row.substr(74).c_str());
}

void ToMenu(E2eSession& s) {
  ASSERT_TRUE(s.Await("Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
}

void RedrawMenu(E2eSession& s) {
  ASSERT_TRUE(s.Step(Side::kCaller, "3", "Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
}

bool PumpUntil(const std::function<void()>& pump, const std::function<bool()>& done,
               milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() > end) return false;
    pump();
  }
  return true;
}

// Reads what the door and its watchers were sent, a few ms each.
std::function<void()> PumpAll(std::vector<DoorProcess*> processes) {
  return [processes] {
    for (DoorProcess* p : processes) p->Pump(milliseconds(5));
  };
}

// The door headless, as a BBS starts it.
DoorRunOptions Headless(const std::string& dir) {
  DoorRunOptions o;
  o.dir = dir;
  o.console_pty = false;
  o.args = {"-N", "1", "-D", NodeDrop(dir)};
  o.env = {{"TERM", "xterm"}};
  return o;
}

std::string Log(const std::string& dir) { return ReadBytes(dir + "/zorvo.log").value_or(""); }

// `zorvo --nodes -d DIR`'s output.
std::string Nodes(const std::string& dir) {
  const std::string cmd = std::string(ZM_BINARY_DIR) + "/zorvo --nodes -d '" + dir + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// A socket at `path` that nothing listens on any more: what a door that
// crashed leaves.
void MakeStaleSocket(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  chmod(fs::path(path).parent_path().c_str(), 0700);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
  close(fd);
}

// A watcher that says it watches and then never reads.
int SilentWatcher(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  const char w = 'W';
  if (write(fd, &w, 1) != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

// ---- A whole session watched ----

TEST(WatchingAHeadlessNode, TurnTimeKeysChatShellAndDetach) {
  CallerInfo caller;
  const std::string dir = MakeGameDir("watch_session", caller);
  const DayWords day = TodaysWords(dir);
  ASSERT_FALSE(day.antonyms.empty());
  E2eSession s(dir, caller.emulation, {{"PS1", "watch-shell> "}}, ConsoleSide::kWatcher);
  ToMenu(s);
  if (HasFatalFailure()) return;
  EXPECT_NE(s.ConsoleRow(25).find("User:John Smith"), std::string::npos) << s.Dump();
  EXPECT_EQ(MinutesShown(s), caller.minutes);
  // The socket is the door user's alone.
  struct stat st{};
  ASSERT_EQ(lstat(Sock(dir).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat((dir + "/run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // --nodes lists the caller and what the door does.
  std::string nodes = Nodes(dir);
  EXPECT_NE(nodes.find("John Smith"), std::string::npos) << nodes;
  EXPECT_NE(nodes.find("menu"), std::string::npos) << nodes;
  EXPECT_NE(nodes.find(std::to_string(caller.minutes) + " min"), std::string::npos) << nodes;

  // A turn, every step compared.
  ASSERT_TRUE(s.Step(Side::kCaller, "1", "Please Select An Alias For This Game: "));
  ASSERT_TRUE(s.Step(Side::kCaller, "Ace\r", "Press Any Key To Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, " ", "Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", "Make Antonyms For The Above Word: "));
  EXPECT_TRUE(s.ConsoleShows("Word For Today: " + day.word)) << s.Dump();
  nodes = Nodes(dir);
  EXPECT_NE(nodes.find("turn"), std::string::npos) << nodes;
  // The alias the caller plays under, not the drop file's.
  EXPECT_NE(nodes.find(" ACE "), std::string::npos) << nodes;
  EXPECT_EQ(nodes.find(" JS "), std::string::npos) << nodes;
  ASSERT_TRUE(s.Step(Side::kCaller, day.antonyms[0] + "\r", "Make Antonyms For The Above Word: "));
  ASSERT_TRUE(s.Step(Side::kCaller, "zzzz\r", "Make Antonyms For The Above Word: "));
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", "Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Would You Like To See How Many Cities"));
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", "Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "The Complete Word List For Today?"));
  ASSERT_TRUE(s.Step(Side::kCaller, "\x1b[C", "Quit"));
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", "Your choice:"));

  // The time keys move the minutes on row 25.
  const int minutes = MinutesShown(s);
  s.Press(Side::kConsole, kAltMinus);
  RedrawMenu(s);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MinutesShown(s), minutes - 1) << s.Dump();
  s.Press(Side::kConsole, kAltEquals);
  s.Press(Side::kConsole, kAltEquals);
  RedrawMenu(s);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MinutesShown(s), minutes + 1) << s.Dump();

  // Chat: both sides see each other's text.
  s.CompareScreens(false);
  ASSERT_TRUE(s.Step(Side::kConsole, kAltC, "Hello John Smith, this is the Sysop."));
  EXPECT_TRUE(s.ConsoleShows("\xfe ESC to End Chat Mode")) << s.Dump();
  EXPECT_NE(Nodes(dir).find("chat"), std::string::npos);
  ASSERT_TRUE(s.Step(Side::kConsole, "hello caller\r", "hello caller"));
  ASSERT_TRUE(s.Step(Side::kCaller, "hi sysop", "hi sysop", Side::kConsole));
  EXPECT_TRUE(s.ConsoleShows("hi sysop")) << s.Dump();
  EXPECT_TRUE(s.CallerShows("hello caller")) << s.Dump();
  ASSERT_TRUE(s.Step(Side::kConsole, "\x1b", "Sysop Chat Mode Ended."));
  s.CompareScreens(true);
  RedrawMenu(s);
  if (HasFatalFailure()) return;

  // The shell runs on the watcher's terminal, a child of the watcher, not
  // of the door; the caller is told and waits.
  s.CompareScreens(false);
  ASSERT_TRUE(s.Step(Side::kConsole, kAltJ, "The Sysop has shelled to DOS..."));
  ASSERT_TRUE(s.Await("watch-shell> ", Side::kConsole));
  ASSERT_TRUE(s.Step(Side::kConsole, "echo parent=$PPID\r",
                     "parent=" + std::to_string(s.console_process().pid()), Side::kConsole));
  EXPECT_EQ(s.StepBytes().find("parent="), std::string::npos) << "the caller sees no shell";
  ASSERT_TRUE(s.Step(Side::kConsole, "exit\r",
                     "The Sysop has Returned from DOS, Thanks for Waiting!"));
  s.CompareScreens(true);
  RedrawMenu(s);
  if (HasFatalFailure()) return;
  EXPECT_EQ(MinutesShown(s), minutes + 1) << "the watcher's screen is whole again";

  // Detaching leaves the caller playing.
  s.console_process().SendConsole(kDetach);
  EXPECT_EQ(s.console_process().Wait(), 0);
  EXPECT_TRUE(s.console_process().WaitForConsole("Detached from node 1"));
  ASSERT_TRUE(s.Step(Side::kCaller, "3", "Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
  ASSERT_TRUE(s.Step(Side::kCaller, "5", "You Are Now Returning To The BBS"));
  EXPECT_EQ(s.End(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Sock(dir)))) << "the door removes its socket";
}

// The BBS hangs the caller up (SIGHUP) while a watcher's shell runs: the
// door does not wait for the shell, it ends as on any hang-up, and the
// watcher learns of it when its shell is done.
TEST(WatchingAHeadlessNode, HangUpDuringTheWatchersShell) {
  CallerInfo caller;
  const std::string dir = MakeGameDir("watch_shell_hangup", caller);
  E2eSession s(dir, caller.emulation, {{"PS1", "watch-shell> "}}, ConsoleSide::kWatcher);
  ToMenu(s);
  if (HasFatalFailure()) return;
  s.CompareScreens(false);
  ASSERT_TRUE(s.Step(Side::kConsole, kAltJ, "The Sysop has shelled to DOS..."));
  ASSERT_TRUE(s.Await("watch-shell> ", Side::kConsole));
  s.door().Signal(SIGHUP);
  DoorProcess& watcher = s.console_process();
  const auto pump = PumpAll({&s.door(), &watcher});
  ASSERT_TRUE(PumpUntil(pump, [&] { return !s.door().running(); }))
      << "the door waited for the watcher's shell";
  EXPECT_EQ(s.door().Wait(), 0);
  EXPECT_NE(Log(dir).find("hang-up: the caller's line dropped"), std::string::npos) << Log(dir);
  watcher.SendConsole("exit\r");
  EXPECT_TRUE(PumpUntil(pump, [&] { return !watcher.running(); }));
  watcher.Wait();
  const std::string& seen = watcher.console_bytes();
  EXPECT_NE(seen.find("node 1's door has ended"), std::string::npos)
      << seen.substr(seen.size() - std::min<size_t>(seen.size(), 300));
}

// A terminal of 24 rows, the common default, as the sysop's console and as
// a watcher's: the door's rows 1 to 24 are drawn, and the status line is
// never drawn over row 24 (a terminal that is 25 rows as the test reads
// it would show anything positioned on row 25 there).
TEST(WatchingAHeadlessNode, TerminalsOf24RowsShowTheTopRows) {
  CallerInfo caller;
  {
    const std::string dir = MakeGameDir("watch_24_rows", caller);
    DoorProcess door(Headless(dir));
    ASSERT_TRUE(door.WaitForCaller("Press Any Key to Continue"));
    auto w = StartWatcher(door, dir, {}, std::nullopt, 24);
    const auto pump = PumpAll({&door, w.get()});
    EXPECT_TRUE(PumpUntil(pump, [&] { return w->ConsoleRowShowed(20, "Press Any Key to Continue"); }));
    door.SendCaller("x");
    EXPECT_TRUE(PumpUntil(pump, [&] { return w->ConsoleShowed("Your choice:"); }));
    EXPECT_FALSE(w->ConsoleRowShowed(25, "User:")) << "the status line drawn past row 24";
  }
  {
    // A local game as the bundled door directory sets one up: status line on.
    const std::string dir = MakeGameDir("local_24_rows", caller);
    fs::copy_file(std::string(ZM_SOURCE_DIR) + "/data/zorvo1.cfg", dir + "/zorvo1.cfg",
                  fs::copy_options::overwrite_existing);
    DoorRunOptions o;
    o.dir = dir;
    o.caller = CallerLine::kNone;
    o.args = {"--local"};
    o.env = {{"TERM", "xterm"}};
    o.console_rows = 24;
    DoorProcess door(o);
    EXPECT_TRUE(door.WaitForConsoleRow(20, "Press Any Key to Continue"));
    door.SendConsole("x");
    EXPECT_TRUE(door.WaitForConsole("Your choice:"));
    EXPECT_FALSE(door.ConsoleRowShowed(25, "User:")) << "the status line drawn past row 24";
    EXPECT_FALSE(door.ConsoleRowShowed(24, "User:")) << "the status line drawn over row 24";
    door.SendConsole("5");
    EXPECT_EQ(door.Wait(), 0);
  }
}

// Two sysops watch; Alt-H from one hangs the caller up; both see the end.
TEST(WatchingAHeadlessNode, TwoWatchersAndAltHHangsUp) {
  CallerInfo caller;
  const std::string dir = MakeGameDir("watch_alt_h", caller);
  DoorProcess door(Headless(dir));
  auto one = StartWatcher(door, dir);
  auto two = StartWatcher(door, dir);
  const auto pump = PumpAll({&door, one.get(), two.get()});
  ASSERT_TRUE(PumpUntil(pump, [&] { return door.caller_bytes().find("Press Any Key") !=
                                           std::string::npos; }));
  for (DoorProcess* w : {one.get(), two.get()}) {
    EXPECT_TRUE(PumpUntil(pump, [&] { return w->ConsoleRowShowed(20, "Press Any Key to Continue"); }));
  }
  two->SendConsole(kAltH);
  ASSERT_TRUE(PumpUntil(pump, [&] { return !door.running(); }));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_TRUE(door.caller_eof());
  for (DoorProcess* w : {one.get(), two.get()}) {
    EXPECT_TRUE(PumpUntil(pump, [&] { return !w->running(); }));
    w->Wait();  // takes what the watcher wrote before it ended
    EXPECT_NE(w->console_bytes().find("node 1's door has ended"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(Sock(dir))));
}

// ---- Refusals and what must not happen ----

struct Refusal {
  const char* name;
  // Before the door starts.
  std::function<void(const std::string& dir)> before = [](const std::string&) {};
  // With the door at its title screen; the check. `door` runs headless.
  std::function<void(const std::string& dir, DoorProcess& door)> check;
  bool needs_root = false;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

std::optional<std::pair<uid_t, gid_t>> Nobody() {
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) return std::nullopt;
  return std::make_pair(pw->pw_uid, pw->pw_gid);
}

bool Title(DoorProcess& door) { return door.WaitForCaller("Press Any Key to Continue"); }

// The watcher's run to its end; what its terminal was sent.
std::string WatchToEnd(DoorProcess& door, const std::string& dir,
                       std::optional<std::pair<uid_t, gid_t>> as = std::nullopt) {
  auto w = StartWatcher(door, dir, {}, as);
  PumpUntil(PumpAll({&door, w.get()}), [&] { return !w->running(); });
  w->Pump(milliseconds(50));
  return w->console_bytes();
}

std::vector<Refusal> Refusals() {
  std::vector<Refusal> r;
  r.push_back({"AnotherUserEvenWithPermissionsLoosened", {}, [](const std::string& dir,
                                                               DoorProcess& door) {
    ASSERT_TRUE(Title(door));
    // Without the folder's and socket's modes loosened the path is closed.
    const std::string closed = WatchToEnd(door, dir, Nobody());
    EXPECT_NE(closed.find("no permission to watch node 1"), std::string::npos) << closed;
    chmod((dir + "/run").c_str(), 0755);
    chmod(Sock(dir).c_str(), 0666);
    const std::string seen = WatchToEnd(door, dir, Nobody());
    EXPECT_NE(seen.find("only for the door's own user and root"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("User:"), std::string::npos) << "no screen for another user";
    EXPECT_NE(Log(dir).find("refused user id " + std::to_string(Nobody()->first)),
              std::string::npos) << Log(dir);
    EXPECT_TRUE(door.running());
  }, true});
  r.push_back({"PathThatIsNotASocket", [](const std::string& dir) {
    fs::create_directories(dir + "/run");
    WriteBytes(Sock(dir), "keep me");
  }, [](const std::string& dir, DoorProcess& door) {
    ASSERT_TRUE(Title(door)) << "the caller plays without a watch socket";
    EXPECT_NE(Log(dir).find("is not a socket; left alone"), std::string::npos) << Log(dir);
    EXPECT_EQ(ReadBytes(Sock(dir)).value_or(""), "keep me");
    EXPECT_NE(WatchToEnd(door, dir).find("is not a socket"), std::string::npos);
  }});
  r.push_back({"StaleSocketOfACrashedDoor", [](const std::string& dir) {
    MakeStaleSocket(Sock(dir));
  }, [](const std::string& dir, DoorProcess& door) {
    ASSERT_TRUE(Title(door));
    EXPECT_NE(Log(dir).find("replaced the stale"), std::string::npos) << Log(dir);
    auto w = StartWatcher(door, dir);
    EXPECT_TRUE(PumpUntil(PumpAll({&door, w.get()}),
                          [&] { return w->ConsoleRowShowed(20, "Press Any Key to Continue"); }));
  }});
  r.push_back({"LiveSocketOfAnotherDoorIsNotTaken", {}, [](const std::string& dir,
                                                         DoorProcess& door) {
    ASSERT_TRUE(Title(door));
    struct stat first{};
    ASSERT_EQ(lstat(Sock(dir).c_str(), &first), 0);
    {
      DoorRunOptions o = Headless(dir);
      DoorProcess second(o);
      ASSERT_TRUE(Title(second)) << "the second door plays without a watch socket";
      EXPECT_NE(Log(dir).find("another running door serves node 1"), std::string::npos)
          << Log(dir);
      second.SendCaller("x");
      ASSERT_TRUE(second.WaitForCaller("Your choice:"));
      second.SendCaller("5");
      EXPECT_EQ(second.Wait(), 0);
    }
    struct stat now{};
    ASSERT_EQ(lstat(Sock(dir).c_str(), &now), 0) << "the first door's socket stays";
    EXPECT_EQ(now.st_ino, first.st_ino);
    EXPECT_NE(Nodes(dir).find("John Smith"), std::string::npos);
  }});
  r.push_back({"TwoWatchersTypingAtOnce", {}, [](const std::string& dir, DoorProcess& door) {
    auto a = StartWatcher(door, dir);
    auto b = StartWatcher(door, dir);
    const auto pump = PumpAll({&door, a.get(), b.get()});
    ASSERT_TRUE(Title(door));
    door.SendCaller("x");
    ASSERT_TRUE(door.WaitForCaller("Your choice:"));
    ASSERT_TRUE(PumpUntil(pump, [&] { return a->ConsoleRowShowed(25, "User:") &&
                                             b->ConsoleRowShowed(25, "User:"); }));
    a->SendConsole(kAltC);
    ASSERT_TRUE(door.WaitForCaller("this is the Sysop."));
    // Each watcher's keys in its order, the two streams merged as they came.
    const std::string mine = "abcdefghij", theirs = "ABCDEFGHIJ";
    const size_t from = door.caller_bytes().size();
    for (size_t i = 0; i < mine.size(); ++i) {
      a->SendConsole(mine.substr(i, 1));
      b->SendConsole(theirs.substr(i, 1));
    }
    auto typed = [&] {
      std::string got;
      for (char c : door.caller_bytes().substr(from)) {
        if ((mine + theirs).find(c) != std::string::npos) got += c;
      }
      return got;
    };
    ASSERT_TRUE(PumpUntil(pump, [&] { return typed().size() >= 20; })) << typed();
    const std::string got = typed().substr(0, 20);
    std::string lower, upper;
    for (char c : got) (std::islower(static_cast<unsigned char>(c)) ? lower : upper) += c;
    EXPECT_EQ(lower, mine) << got;
    EXPECT_EQ(upper, theirs) << got;
    // Both watchers see the one chat line.
    EXPECT_TRUE(PumpUntil(pump, [&] { return a->ConsoleShowed(got) && b->ConsoleShowed(got); }))
        << got;
  }});
  r.push_back({"WatcherThatStopsReadingDuringA4MbDisplay", [](const std::string& dir) {
    const std::string line =
        "\x1b[1;33mThe quick brown fox jumps over the lazy dog 0123456789\r\n";
    std::string art;
    while (art.size() < (4u << 20)) art += line;
    art += "END-OF-THE-BIG-DISPLAY";
    WriteBytes(dir + "/MAIN.ANS", art);
  }, [](const std::string& dir, DoorProcess& door) {
    ASSERT_TRUE(Title(door));
    const int silent = SilentWatcher(Sock(dir));
    ASSERT_GE(silent, 0);
    // Beside it one that reads: frames are paced while the display flows,
    // and the screen the door waits on is shown whole.
    auto reader = StartWatcher(door, dir);
    ASSERT_TRUE(reader->WaitForConsoleRow(20, "Press Any Key to Continue"));
    const std::string art = ReadBytes(dir + "/MAIN.ANS").value_or("");
    const size_t from = door.caller_bytes().size();
    door.SendCaller("x");
    EXPECT_TRUE(door.WaitForCallerFrom(from, "END-OF-THE-BIG-DISPLAY", std::chrono::seconds(60)))
        << "the door never waits for the watcher";
    EXPECT_NE(door.caller_bytes().find(art, from), std::string::npos) << "every byte arrives";
    EXPECT_TRUE(PumpUntil(PumpAll({&door, reader.get()}),
                          [&] { return reader->ConsoleShowed("END-OF-THE-BIG-DISPLAY"); }));
    close(silent);  // gone in the middle of a frame
    door.SendCaller("5");
    EXPECT_EQ(door.Wait(std::chrono::seconds(20)), 0);
  }});
  return r;
}

class WatchRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(WatchRefusals, TheCallerPlaysOn) {
  const Refusal& c = GetParam();
  if (c.needs_root && (geteuid() != 0 || !Nobody())) GTEST_SKIP() << "needs root and nobody";
  CallerInfo caller;
  const std::string dir = MakeGameDir(std::string("watch_") + c.name, caller);
  if (c.before) c.before(dir);
  DoorProcess door(Headless(dir));
  c.check(dir, door);
}

INSTANTIATE_TEST_SUITE_P(Table, WatchRefusals, ::testing::ValuesIn(Refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Whom `zorvo --attach` and `--nodes` talk to ----

// A run/ folder and a listening socket at run/node1.sock planted before any
// door ran: by another user (nobody), or in a folder others may write. The
// watcher refuses with one line, before a byte is sent to the socket or
// drawn on the sysop's terminal; --nodes asks it nothing either.
enum class Who { kMe, kNobody };

struct Planted {
  const char* name;
  Who run_owner;
  mode_t run_mode;
  Who socket_owner;
  Who listener;  // whose process put the socket into listening
  // The reason, "{dir}" for the door directory and "{nobody}" for nobody's uid.
  std::string reason;
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

std::string Filled(std::string text, const std::string& dir) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{dir}", dir},
                            {"{nobody}", Nobody() ? std::to_string(Nobody()->first) : ""}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

// A door directory of its own, 0755 whatever the umask and TMPDIR say, so
// that another user's process reaches run/ in it.
std::string ReachableDir() {
  char name[] = "/tmp/zm_attach_XXXXXX";
  const char* made = mkdtemp(name);
  if (made == nullptr) return "";
  chmod(made, 0755);
  RemoveAtExit(made);
  return made;
}

// Listens on a socket bound at `path`, owned by `owner`; listen() is called
// by a process of `listener`, whose uid is what a peer's SO_PEERCRED reads.
int PlantListener(const std::string& path, Who owner, Who listener) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  if (owner == Who::kNobody && lchown(path.c_str(), Nobody()->first, Nobody()->second) != 0) {
    return -1;
  }
  if (listener == Who::kMe) return listen(fd, 8) == 0 ? fd : -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const auto [uid, gid] = *Nobody();
    _exit(setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0 && listen(fd, 8) == 0
              ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return status == 0 ? fd : -1;
}

// Takes the connections waiting on `listener`: the bytes they sent.
size_t BytesSentTo(int listener) {
  size_t bytes = 0;
  for (int c; (c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
    char buf[4096];
    for (ssize_t n; (n = recv(c, buf, sizeof buf, 0)) > 0;) bytes += size_t(n);
    close(c);
  }
  return bytes;
}

class PlantedSockets : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedSockets, AreRefusedBeforeAByteMoves) {
  const Planted& p = GetParam();
  const bool strangers = p.run_owner == Who::kNobody || p.socket_owner == Who::kNobody ||
                         p.listener == Who::kNobody;
  if (strangers && (geteuid() != 0 || !Nobody())) GTEST_SKIP() << "needs root and nobody";
  const std::string dir = ReachableDir();
  ASSERT_FALSE(dir.empty());
  const std::string run = dir + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  if (p.run_owner == Who::kNobody) {
    ASSERT_EQ(chown(run.c_str(), Nobody()->first, -1), 0);
  }
  ASSERT_EQ(chmod(run.c_str(), p.run_mode), 0);
  const int listener = PlantListener(Sock(dir), p.socket_owner, p.listener);
  ASSERT_GE(listener, 0);
  // Taken without waiting below: the planted door never answers.
  fcntl(listener, F_SETFL, O_NONBLOCK);
  const std::string reason = Filled(p.reason, dir);

  DoorRunOptions o;
  o.dir = dir;
  o.caller = CallerLine::kNone;
  o.console_led_by_door = true;
  o.args = {"--attach", "1"};
  {
    DoorProcess watcher(o);
    const std::optional<int> status = watcher.Wait();
    EXPECT_TRUE(status.has_value() && *status != 0) << "the watcher attached";
    // Its terminal got the one line and nothing else: no screen, no title.
    EXPECT_EQ(watcher.console_bytes(), "zorvo: " + reason + ": refusing to attach\r\n");
  }
  EXPECT_EQ(BytesSentTo(listener), 0u) << "the watcher sent the planted socket bytes";

  const std::string nodes = Nodes(dir);
  EXPECT_NE(nodes.find(reason), std::string::npos) << nodes;
  EXPECT_EQ(nodes.find("No node is running"), std::string::npos) << nodes;
  EXPECT_EQ(BytesSentTo(listener), 0u) << "--nodes asked the planted socket";
  close(listener);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedSockets,
    ::testing::Values(
        Planted{"StrangersFolderAndSocket", Who::kNobody, 0700, Who::kNobody, Who::kNobody,
                "run/ in {dir} belongs to uid {nobody}"},
        Planted{"FolderTheGroupMayWrite", Who::kMe, 0770, Who::kMe, Who::kMe,
                "run/ in {dir} is writable by others"},
        Planted{"FolderAnyoneMayWrite", Who::kMe, 01777, Who::kMe, Who::kMe,
                "run/ in {dir} is writable by others"},
        Planted{"SocketOfAnotherUser", Who::kMe, 0700, Who::kNobody, Who::kMe,
                "the socket run/node1.sock belongs to uid {nobody}"},
        Planted{"ListenerOfAnotherUser", Who::kMe, 0700, Who::kMe, Who::kNobody,
                "the door on node 1 runs as uid {nobody}, not you"}),
    [](const auto& info) { return std::string(info.param.name); });

// The door itself, in the same kind of directory: the checks let its
// watcher in.
TEST(PlantedSocketsAside, TheDoorsOwnSocketIsTrusted) {
  CallerInfo caller;
  const std::string dir = MakeGameDir("attach_trusted", caller);
  chmod(dir.c_str(), 0755);
  DoorProcess door(Headless(dir));
  ASSERT_TRUE(Title(door));
  auto w = StartWatcher(door, dir);
  const auto pump = PumpAll({&door, w.get()});
  EXPECT_TRUE(PumpUntil(pump, [&] { return w->ConsoleRowShowed(20, "Press Any Key to Continue"); }));
  EXPECT_NE(Nodes(dir).find("John Smith"), std::string::npos);
  w->SendConsole(kDetach);
  EXPECT_EQ(w->Wait(), 0);
}

}  // namespace
}  // namespace zm::testing
