// The console on a real pseudo-terminal: raw mode taken and given back on
// every way out, keys typed on the terminal decoded, the screen painted,
// the shell run with the terminal's own modes, and the headless sinks.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <regex>

#include "platform/console_keys.h"
#include "platform/linux/linux_platform.h"
#include "tests/support/console_vterm.h"

namespace zm {
namespace {

using linux_platform::ConsoleSetup;
using linux_platform::LinuxConsole;
using namespace std::chrono_literals;

// Waits up to two seconds for `done`.
template <typename F>
bool WaitFor(F done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  }
  ~Pty() {
    close(slave);
    close(master);
  }
  void Type(std::string_view bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  termios Modes() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Everything the console writes to the terminal, read on a thread so a big
// repaint never fills the pty.
class TerminalOutput {
 public:
  explicit TerminalOutput(int master) : thread_([this, master] { Run(master); }) {}
  ~TerminalOutput() {
    stop_ = true;
    thread_.join();
  }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return data_;
  }
  bool WaitForText(std::string_view what) {
    return WaitFor([&] { return Text().find(what) != std::string::npos; });
  }
  // Waits until nothing new has come for 100 ms; returns what came since
  // the last call.
  std::string Settle() {
    size_t size = 0;
    for (int quiet = 0; quiet < 20;) {
      std::this_thread::sleep_for(5ms);
      size_t now = Text().size();
      quiet = now == size ? quiet + 1 : 0;
      size = now;
    }
    std::string all = Text();
    std::string fresh = all.substr(taken_);
    taken_ = all.size();
    return fresh;
  }

 private:
  void Run(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      if (!(p.revents & POLLIN)) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard lock(mutex_);
        data_.append(buf, size_t(n));
      }
    }
  }

  std::mutex mutex_;
  std::string data_;
  size_t taken_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zm_console_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string path_;
};

ConsoleSetup OnPty(const Pty& pty, const TempDir& dir) {
  ConsoleSetup s;
  s.in_fd = pty.slave;
  s.out_fd = pty.slave;
  s.text_fd = -1;
  s.log_path = dir.File("zorvo.log");
  return s;
}

// Takes keys until `count` have come (or two seconds pass).
std::vector<ConsoleKey> TakeKeys(LinuxConsole& console, size_t count) {
  std::vector<ConsoleKey> keys;
  WaitFor([&] {
    while (console.KeyWaiting()) {
      std::optional<ConsoleKey> head = console.PeekKey();
      EXPECT_EQ(console.AltHeld(), head->alt) << "Alt is held while an Alt key is at the head";
      std::optional<ConsoleKey> k = console.TakeKey();
      EXPECT_EQ(k, head);
      keys.push_back(*k);
    }
    return keys.size() >= count;
  });
  return keys;
}

TEST(LinuxConsole, RawModeWhileOpenAndTheTerminalGivenBack) {
  Pty pty;
  TempDir dir;
  TerminalOutput out(pty.master);
  const termios before = pty.Modes();
  {
    LinuxConsole console(OnPty(pty, dir));
    ASSERT_TRUE(console.HasTerminal());
    EXPECT_EQ(console.PollFd(), pty.slave);
    const termios raw = pty.Modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_TRUE(out.WaitForText("\x1b[?1049h"));
  }
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  ASSERT_TRUE(out.WaitForText("\x1b[?1049l"));
  std::string text = out.Text();
  EXPECT_LT(text.find("\x1b[?1049h"), text.find("\x1b[?1049l"));
  EXPECT_NE(text.find("\x1b[?25h", text.find("\x1b[?1049h") + 1), std::string::npos);
}

TEST(LinuxConsole, KeysTypedOnTheTerminalAreDecoded) {
  Pty pty;
  TempDir dir;
  TerminalOutput out(pty.master);
  LinuxConsole console(OnPty(pty, dir));
  EXPECT_FALSE(console.KeyWaiting());
  // CR and Ctrl-C arrive as they are: no translation, no signal.
  pty.Type("a\r\x03\x1b[A\x1bOP\x1bx\x1b[[A\x7f");
  std::vector<ConsoleKey> keys = TakeKeys(console, 8);
  const std::vector<ConsoleKey> want = {
      {'a', 0, false},         {13, 0, false},          {3, 0, false},
      {0, scan::kUp, false},   {0, scan::kF1, false},   {0, 45, true},
      {0, scan::kF1, false},   {8, 0, false},
  };
  EXPECT_EQ(keys, want);

  // A lone ESC is a key once the delay has passed, without more input.
  pty.Type("\x1b");
  keys = TakeKeys(console, 1);
  EXPECT_EQ(keys, std::vector<ConsoleKey>({{27, 0, false}}));
  EXPECT_EQ(console.WakeDeadline(), std::nullopt);
}

TEST(LinuxConsole, KeyboardBufferIsBounded) {
  Pty pty;
  TempDir dir;
  TerminalOutput out(pty.master);
  LinuxConsole console(OnPty(pty, dir));
  pty.Type(std::string(100, 'k'));
  WaitFor([&] {
    console.KeyWaiting();
    pollfd p{pty.slave, POLLIN, 0};
    return poll(&p, 1, 0) == 0;  // all read
  });
  size_t n = 0;
  while (console.TakeKey()) ++n;
  EXPECT_EQ(n, LinuxConsole::kKeyBufferSize);
  // Later keys are taken again once there is room.
  pty.Type("z");
  EXPECT_EQ(TakeKeys(console, 1), std::vector<ConsoleKey>({{'z', 0, false}}));
}

TEST(LinuxConsole, PaintsTheScreenBufferOnTheTerminal) {
  Pty pty;
  TempDir dir;
  TerminalOutput out(pty.master);
  LinuxConsole console(OnPty(pty, dir));
  support::VtermScreen vt;
  vt.Push(out.Settle());

  std::mt19937 rng(7);
  ScreenBuffer screen;
  for (int i = 0; i < ScreenBuffer::kRows * ScreenBuffer::kCols; ++i) {
    screen.AtIndex(i) = Cell{uint8_t(rng()), uint8_t(rng())};
  }
  screen.cursor_row = 12;
  screen.cursor_col = 34;
  console.Present(screen, true);
  vt.Push(out.Settle());
  EXPECT_EQ(vt.Differences(screen), "");

  // A forced present after a one-cell change sends that cell only.
  screen.At(3, 3) = Cell{'Q', 0x4E};
  console.Present(screen, true);
  std::string small = out.Settle();
  EXPECT_LT(small.size(), 40u);
  vt.Push(small);
  EXPECT_EQ(vt.Differences(screen), "");

  // The bell goes to the terminal.
  console.Bell();
  EXPECT_EQ(out.Settle(), "\a");

  // A resized terminal is painted anew.
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ioctl(pty.master, TIOCSWINSZ, &ws);
  console.Present(screen, true);
  std::string full = out.Settle();
  EXPECT_NE(full.find("\x1b[2J"), std::string::npos);
}

// A sysop's terminal that stops reading (a suspended ssh client) must not
// hold the door: presents give up, and the screen is painted anew in full
// once the terminal reads again.
TEST(LinuxConsole, StalledTerminalNeverHoldsTheDoor) {
  Pty pty;
  TempDir dir;
  LinuxConsole console(OnPty(pty, dir));
  std::mt19937 rng(11);
  ScreenBuffer screen;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 5; ++round) {  // nobody reads the terminal
    for (int i = 0; i < ScreenBuffer::kRows * ScreenBuffer::kCols; ++i) {
      screen.AtIndex(i) = Cell{uint8_t(rng()), uint8_t(rng())};
    }
    console.Present(screen, true);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "a stalled terminal held the door";

  TerminalOutput out(pty.master);
  out.Settle();
  console.Present(screen, true);
  out.Settle();
  support::VtermScreen vt;
  vt.Push(out.Text());
  EXPECT_EQ(vt.Differences(screen), "");
}

TEST(LinuxConsole, UnforcedPresentsAreThrottled) {
  Pty pty;
  TempDir dir;
  TerminalOutput out(pty.master);
  LinuxConsole console(OnPty(pty, dir));
  ScreenBuffer screen;
  console.Present(screen, true);
  const auto start = std::chrono::steady_clock::now();
  screen.At(1, 1).ch = 'A';
  console.Present(screen, false);
  const bool quick = std::chrono::steady_clock::now() - start < LinuxConsole::kPresentInterval / 2;
  out.Settle();
  screen.At(1, 2).ch = 'B';
  console.Present(screen, false);
  std::string deferred = out.Settle();
  if (quick) {
    // The second unforced present came after the interval: it carries
    // both changes.
    EXPECT_NE(deferred.find("AB"), std::string::npos) << deferred;
  }
  screen.At(1, 3).ch = 'C';
  console.Present(screen, true);
  EXPECT_NE(out.Settle().find('C'), std::string::npos) << "a forced present always paints";
}

TEST(LinuxConsole, LocalLinesAreRepeatedOnTheSysopsOwnScreen) {
  Pty pty;
  TempDir dir;
  TerminalOutput out(pty.master);
  {
    LinuxConsole console(OnPty(pty, dir));
    console.LocalText("\r\nERROR: drop file \xfe missing\r\n");
    EXPECT_EQ(TempDir::Read(dir.File("zorvo.log")), "") << "nothing is logged on a terminal";
  }
  ASSERT_TRUE(out.WaitForText("missing"));
  std::string text = out.Text();
  size_t left = text.find("\x1b[?1049l");
  size_t line = text.find("\r\nERROR: drop file \xe2\x96\xa0 missing\r\n");
  ASSERT_NE(line, std::string::npos) << text;
  EXPECT_LT(left, line) << "shown after the alternate screen is left";
}

void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

class ShellEnv {
 public:
  explicit ShellEnv(const std::string& shell) {
    const char* was = std::getenv("SHELL");
    had_ = was != nullptr;
    if (had_) saved_ = was;
    setenv("SHELL", shell.c_str(), 1);
  }
  ~ShellEnv() {
    if (had_) {
      setenv("SHELL", saved_.c_str(), 1);
    } else {
      unsetenv("SHELL");
    }
  }

 private:
  bool had_ = false;
  std::string saved_;
};

TEST(LinuxConsole, ShellRunsWithTheTerminalsOwnModes) {
  Pty pty;
  TempDir dir;
  TerminalOutput out(pty.master);
  const termios before = pty.Modes();
  const std::string modes = dir.File("modes");
  WriteScript(dir.File("shell"), "stty -a > '" + modes + "' 2>&1\necho \"args=$#\" >> '" +
                                     modes + "'\necho SHELL-RAN\n");
  ShellEnv env(dir.File("shell"));

  LinuxConsole console(OnPty(pty, dir));
  ScreenBuffer screen;
  screen.WriteText("Sysop DOS Shell Function:", 2, 1, 7);
  screen.WriteText("Type EXIT to return to door", 4, 1, 7);
  screen.cursor_row = 5;
  screen.cursor_col = 1;
  console.Present(screen, true);
  out.Settle();

  console.RunShell();
  const std::string recorded = TempDir::Read(modes);
  EXPECT_NE(recorded.find("icanon"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("-icanon"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("-echo "), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("-isig"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("args=0"), std::string::npos) << "no arguments: " << recorded;

  const termios after = pty.Modes();
  EXPECT_FALSE(SameModes(after, before));
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";

  std::string text = out.Settle();
  size_t left = text.find("\x1b[?1049l");
  size_t hint = text.find("Sysop DOS Shell Function:\r\n\r\nType EXIT to return to door\r\n");
  size_t ran = text.find("SHELL-RAN");
  size_t back = text.find("\x1b[?1049h");
  ASSERT_NE(ran, std::string::npos) << text;
  EXPECT_LT(left, hint);
  EXPECT_LT(hint, ran);
  EXPECT_LT(ran, back);

  // The next present, even unforced, paints everything anew.
  console.Present(screen, false);
  std::string repaint = out.Settle();
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(repaint.find("Type EXIT"), std::string::npos);
}

TEST(LinuxConsole, ShellFallsBackToBinSh) {
  Pty pty;
  TempDir dir;
  TerminalOutput out(pty.master);
  ShellEnv env(dir.File("no-such-shell"));
  LinuxConsole console(OnPty(pty, dir));
  // The sysop types at the interactive shell's prompt and leaves it.
  std::thread sysop([&] {
    if (out.WaitForText("\x1b[?1049l")) {
      std::this_thread::sleep_for(300ms);
      pty.Type("echo FALLBACK-$((6*7))\nexit\n");
    }
  });
  console.RunShell();
  sysop.join();
  EXPECT_NE(out.Settle().find("FALLBACK-42"), std::string::npos);
  EXPECT_EQ(pty.Modes().c_lflag & ICANON, 0u);
}

// When the console is the door's controlling terminal, the shell runs as
// the foreground job (Ctrl-C and Ctrl-Z reach it, not the door) and the door
// is in the foreground again afterwards.
TEST(LinuxConsole, ShellIsTheForegroundJobOnTheControllingTerminal) {
  Pty pty;
  TempDir dir;
  TerminalOutput out(pty.master);
  const std::string groups = dir.File("groups");
  // Fields 5 and 8 of /proc/PID/stat: the process group and the terminal's
  // foreground group.
  WriteScript(dir.File("shell"), "set -- $(cat /proc/$$/stat)\necho \"$5 $8\" > '" + groups +
                                     "'\n");
  const std::string door = dir.File("door");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    if (ioctl(pty.slave, TIOCSCTTY, 0) != 0) _exit(97);
    setenv("SHELL", dir.File("shell").c_str(), 1);
    LinuxConsole console(OnPty(pty, dir));
    console.RunShell();
    std::ofstream(door) << getpgrp() << " " << tcgetpgrp(pty.slave) << " "
                        << ((pty.Modes().c_lflag & ICANON) == 0 ? "raw" : "cooked");
    _exit(0);
  }
  int status = 0;
  bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the door did not come back from the shell";
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::istringstream shell(TempDir::Read(groups));
  int shell_group = 0, shell_foreground = -1;
  shell >> shell_group >> shell_foreground;
  EXPECT_EQ(shell_group, shell_foreground) << "the shell is the foreground job";
  EXPECT_NE(shell_group, pid) << "in a process group of its own";
  std::istringstream after(TempDir::Read(door));
  int door_group = 0, door_foreground = -1;
  std::string modes;
  after >> door_group >> door_foreground >> modes;
  EXPECT_EQ(door_group, door_foreground) << "the door took the terminal back";
  EXPECT_EQ(modes, "raw");
}

TEST(LinuxConsole, FatalSignalsAndExitGiveTheTerminalBack) {
  struct Way {
    const char* name;
    void (*end)();
  } ways[] = {
      {"abort", [] { std::abort(); }},
      {"segfault", [] { raise(SIGSEGV); }},
      {"exit", [] { std::exit(3); }},
  };
  for (const Way& way : ways) {
    Pty pty;
    TempDir dir;
    const termios before = pty.Modes();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto* console = new LinuxConsole(OnPty(pty, dir));  // never destroyed
      if (!console->HasTerminal()) _exit(99);
      way.end();
      _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 98) << way.name;
    EXPECT_TRUE(SameModes(pty.Modes(), before)) << way.name;
    // The child's output is small: it waits in the pty.
    std::string text;
    char buf[4096];
    pollfd p{pty.master, POLLIN, 0};
    while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(pty.master, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, size_t(n));
    }
    EXPECT_NE(text.find("\x1b[?1049l"), std::string::npos) << way.name;
  }
}

TEST(LinuxConsole, HeadlessOnTheCallersLine) {
  Pty pty;
  TempDir dir;
  const termios before = pty.Modes();
  ConsoleSetup setup = OnPty(pty, dir);
  setup.caller_fds = {pty.slave};
  LinuxConsole console(setup);
  EXPECT_FALSE(console.HasTerminal());
  EXPECT_EQ(console.PollFd(), -1);
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  console.Present(ScreenBuffer(), true);
  console.Bell();
  console.RunShell();  // nothing to run headless
  pty.Type("x\n");
  EXPECT_FALSE(console.KeyWaiting());
  // The caller's byte is still there for the link, untouched.
  char buf[8] = {};
  pollfd p{pty.slave, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_EQ(read(pty.slave, buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf), "x\n");
  pollfd m{pty.master, POLLIN, 0};
  ASSERT_EQ(poll(&m, 1, 100), 1) << "the echo of the typed line";
  EXPECT_EQ(read(pty.master, buf, sizeof buf), 3) << "only the echo: the console wrote nothing";
}

TEST(LinuxConsole, HeadlessWhenAskedOrWithoutATerminal) {
  Pty pty;
  TempDir dir;
  ConsoleSetup forced = OnPty(pty, dir);
  forced.headless = true;
  EXPECT_FALSE(LinuxConsole(forced).HasTerminal());

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ConsoleSetup piped = OnPty(pty, dir);
  piped.in_fd = pipe_fds[0];
  EXPECT_FALSE(LinuxConsole(piped).HasTerminal());
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// Where headless local-only lines go: the text descriptor when it can take
// them, the log file otherwise.
// The log's lines without their "YYYY-MM-DD HH:MM:SS " stamps.
std::string WithoutTimes(const std::string& log) {
  return std::regex_replace(log, std::regex(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )"), "$1");
}

TEST(LinuxConsole, HeadlessTextGoesToStderrOrTheLog) {
  TempDir dir;
  int sink[2];
  ASSERT_EQ(pipe(sink), 0);
  int null_fd = open("/dev/null", O_WRONLY);
  int read_only = open("/dev/null", O_RDONLY);
  int caller[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, caller), 0);
  int caller_dup = dup(caller[0]);
  // A terminal that is not the caller's line may still be a pty the BBS
  // relays to the caller: the lines name paths, so they go to the log.
  int pty_master = -1, pty_slave = -1;
  ASSERT_EQ(openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr), 0);
  const std::string file = dir.File("stderr-file");
  int file_fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);

  struct {
    const char* name;
    int text_fd;
    bool to_sink;
  } cases[] = {
      {"a writable stderr", sink[1], true},
      {"stderr a terminal", pty_slave, false},
      {"no stderr", -1, false},
      {"stderr on /dev/null", null_fd, false},
      {"read-only stderr", read_only, false},
      {"stderr is the caller's line", caller_dup, false},
  };
  for (const auto& c : cases) {
    std::string log = dir.File(std::string("log-") + std::to_string(&c - cases));
    ConsoleSetup setup;
    setup.in_fd = caller[0];
    setup.out_fd = caller[0];
    setup.caller_fds = {caller[0]};
    setup.text_fd = c.text_fd;
    setup.log_path = log;
    LinuxConsole console(setup);
    ASSERT_FALSE(console.HasTerminal()) << c.name;
    console.LocalText("Returning to BBS...\r\n");
    console.LocalText("\xc9\xcd\xbb\a\r\n");
    const std::string want = "Returning to BBS...\n╔═╗\n";
    if (c.to_sink) {
      char buf[256];
      ssize_t n = read(sink[0], buf, sizeof buf);
      EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), want) << c.name;
      EXPECT_EQ(access(log.c_str(), F_OK), -1) << c.name;
    } else {
      // In the log: each line a log line of its own, with the time and the
      // node (the console's setup names none here).
      EXPECT_EQ(WithoutTimes(TempDir::Read(log)),
                "node ?: local: Returning to BBS...\nnode ?: local: ╔═╗\n")
          << c.name;
    }
  }
  // The log is appended to, never replaced.
  ConsoleSetup setup;
  setup.in_fd = caller[0];
  setup.out_fd = caller[0];
  setup.caller_fds = {caller[0]};
  setup.text_fd = -1;
  setup.log_path = dir.File("log-1");
  setup.log_node = "3";
  LinuxConsole(setup).LocalText("again\r\n");
  // A line without its end (the closing line, centred in 80 columns) is
  // one log line when the console closes.
  LinuxConsole(setup).LocalText("          closing          ");
  EXPECT_EQ(WithoutTimes(TempDir::Read(dir.File("log-1"))),
            "node ?: local: Returning to BBS...\nnode ?: local: ╔═╗\n"
            "node 3: local: again\nnode 3: local: closing\n");

  // A file is a log of the BBS's as a pipe is.
  {
    ConsoleSetup to_file;
    to_file.in_fd = caller[0];
    to_file.out_fd = caller[0];
    to_file.caller_fds = {caller[0]};
    to_file.text_fd = file_fd;
    to_file.log_path = dir.File("log-file");
    LinuxConsole(to_file).LocalText("Returning to BBS...\r\n");
    EXPECT_EQ(TempDir::Read(file), "Returning to BBS...\n");
  }
  for (int fd : {sink[0], sink[1], null_fd, read_only, caller[0], caller[1], caller_dup,
                 pty_master, pty_slave, file_fd}) {
    close(fd);
  }
}

TEST(LinuxConsole, SameFile) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int copy = dup(fds[1]);
  EXPECT_TRUE(linux_platform::SameFile(fds[1], copy));
  EXPECT_TRUE(linux_platform::SameFile(fds[0], fds[1])) << "two ends of one pipe";
  int other[2];
  ASSERT_EQ(pipe(other), 0);
  EXPECT_FALSE(linux_platform::SameFile(fds[0], other[0]));
  EXPECT_FALSE(linux_platform::SameFile(fds[0], -1));
  for (int fd : {fds[0], fds[1], copy, other[0], other[1]}) close(fd);
}

}  // namespace
}  // namespace zm
