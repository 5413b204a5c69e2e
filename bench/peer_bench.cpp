// The real door against plain peers, measured by the same reader in the
// same run:
//
//   1. a 4 MB ANSI display (cursor moves, colours, block characters, as
//      drawing programs write them), from the key that asks for it until
//      its end has arrived, in MB of the display a second:
//      - headless, as a BBS starts the door beside a socket: the caller's
//        end of the socket against a copier process that writes the same
//        file to a socket in 4 KB writes;
//      - on the console: a local game (`zorvo --local`) at a terminal, a
//        pty whose master the bench reads as the sysop's terminal would
//        (the door paints its screen there), against a copier that writes
//        the same file to a pty in 4 KB writes;
//   2. key to echo at the alias prompt (a letter, then a backspace, 1,000
//      keys), against a process that echoes every byte it reads; the two
//      take turns key by key, so both meet the same moments of the
//      machine, and each one's CPU time a key is given beside it.
//
//   peer_bench ZORVO-BINARY DATA-DIR [WRAPPER...]
//
// WRAPPER, when given, is put before the door's command line for the key
// test only (e.g. `strace -c -f -o FILE` counts its system calls per key).
// Prints one line per case (the median of three runs of the displays,
// interleaved); never fails on the figures.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/caller_end.h"
#include "bench/door_dir.h"
#include "bench/process_cpu.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using bench::kDisplaySize;
using bench::kEndMark;
constexpr int kKeys = 1000;

std::string SceneArt() {
  std::string art;
  for (int n = 0; art.size() < kDisplaySize; ++n) {
    art += "\x1b[" + std::to_string(1 + n % 23) + ";1H\x1b[1;3" + std::to_string(n % 8) + ";4" +
           std::to_string((n / 8) % 8) + "m";
    for (int c = 0; c < 70; ++c) art += char(0xb0 + (n + c) % 40);
  }
  art.resize(kDisplaySize);
  return art + kEndMark;
}

// The CPU time process `pid` has used so far, in microseconds; negative
// when the system does not say.
double CpuUs(pid_t pid) {
  const int64_t ns = bench::CpuNanoseconds(pid);
  return ns < 0 ? -1 : double(ns) / 1e3;
}

// Key to echo: p50 and p99 in microseconds, and the CPU time the echoing
// process spent a key.
struct EchoFigures {
  long p50 = 0, p99 = 0;
  double cpu_us = -1;
};

// The caller's end of a socket, read by the one client of every case.
class Caller : public bench::CallerEnd {
 public:
  using CallerEnd::CallerEnd;

  // MB of the display a second, from `key` until the end mark has arrived.
  std::optional<double> Throughput(const std::string& key) {
    const size_t from = size();
    const auto start = Clock::now();
    Send(key);
    if (!WaitFor(kEndMark, from)) return std::nullopt;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return double(kDisplaySize) / seconds / 1e6;
  }
  // Microseconds from sending `key` until `echo` has arrived; negative
  // when it did not come within five seconds.
  long OneEcho(const std::string& key, const std::string& echo) {
    const size_t from = size();
    const auto sent = Clock::now();
    Send(key);
    if (!WaitFor(echo, from, milliseconds(5000))) return -1;
    return long(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count());
  }
};

// Where the key test runs: the bench (the caller) on one CPU and the
// echoing processes on another, so that every key wakes its echoer the same
// way. Whether an echoer shares the caller's CPU or sleeps on an idle one
// changes a wake-up by tens of microseconds, more than either program
// costs; left to the scheduler, that placement would decide the figures.
struct KeyCpus {
  int caller = -1;
  int echoer = -1;
};
KeyCpus key_cpus;

void PinTo(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// A child process on the far end of a socketpair; killed at the end.
class Child {
 public:
  // `body` runs in the child with its end of the socket.
  explicit Child(const std::function<void(int)>& body, bool echoer = false) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::perror("socketpair");
    pid_ = fork();
    if (pid_ == 0) {
      if (echoer) PinTo(key_cpus.echoer);
      close(sv[0]);
      body(sv[1]);
      _exit(127);
    }
    close(sv[1]);
    caller_.emplace(sv[0]);
  }
  // Hangs up first, so that a door (and a wrapper counting its system
  // calls) ends on its own; killed when it has not after two seconds.
  ~Child() {
    caller_.reset();
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Caller& caller() { return *caller_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<Caller> caller_;
};

// The door as a BBS starts it beside a socket: the caller's socket as
// descriptor 3, no terminal (the door is headless).
struct DoorRun {
  fs::path dir;
  std::optional<Child> child;

  DoorRun(const std::string& binary, const fs::path& d, const std::vector<std::string>& wrapper,
          bool echoer = false)
      : dir(d) {
    child.emplace([&](int fd) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      setsid();
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      dup2(fd, 3);
      for (int i = 4; i < 256; ++i) close(i);
      const std::string drop = (dir / "door32.sys").string();
      std::vector<std::string> args = wrapper;
      for (const char* a : {binary.c_str(), "-N", "1", "-D", drop.c_str()}) args.push_back(a);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
    }, echoer);
  }
  ~DoorRun() {
    child.reset();
    fs::remove_all(dir);
  }
  Caller& caller() { return child->caller(); }
  pid_t pid() const { return child->pid(); }
  bool AtTitle() { return caller().WaitFor("Press Any Key to Continue", 0, milliseconds(10000)); }
};

// A process at a terminal of its own: a pty of 25 x 80 in raw mode, whose
// master the bench reads and types into as the sysop's terminal would.
// Ended by SIGTERM (then SIGKILL after two seconds).
class PtyChild {
 public:
  explicit PtyChild(const std::function<void()>& body) {
    int slave = -1;
    winsize size{25, 80, 0, 0};
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) std::perror("openpty");
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      for (int i = 3; i < 256; ++i) close(i);
      setenv("TERM", "xterm", 1);
      body();
      _exit(127);
    }
    close(slave);
    terminal_ = std::make_unique<Caller>(master_);
  }
  ~PtyChild() {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      terminal_->Pump(milliseconds(0));
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(10000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    terminal_.reset();  // closes the master
  }
  Caller& terminal() { return *terminal_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::unique_ptr<Caller> terminal_;
};

fs::path DoorDir(const fs::path& data, const std::string& name, const std::string& art) {
  const fs::path dir = bench::MakeDoorDir(data, "peer_" + name);
  std::ofstream(dir / "MAIN.ANS", std::ios::binary) << art;
  return dir;
}

std::optional<double> DoorDisplay(const std::string& binary, const fs::path& data,
                                  const std::string& art) {
  DoorRun door(binary, DoorDir(data, "headless", art), {});
  if (!door.AtTitle()) return std::nullopt;
  door.caller().Pump(milliseconds(100));
  return door.caller().Throughput("x");
}

// A local game: the display is painted on the console, the bench's pty.
std::optional<double> LocalDisplay(const std::string& binary, const fs::path& data,
                                   const std::string& art) {
  const fs::path dir = DoorDir(data, "local", art);
  std::optional<double> mbps;
  {
    PtyChild door([&] {
      if (chdir(dir.c_str()) != 0) _exit(127);
      execl(binary.c_str(), binary.c_str(), "--local", static_cast<char*>(nullptr));
    });
    Caller& terminal = door.terminal();
    if (terminal.WaitFor("Press Any Key to Continue", 0, milliseconds(10000))) {
      terminal.Pump(milliseconds(100));
      mbps = terminal.Throughput("x");
    }
  }
  fs::remove_all(dir);
  return mbps;
}

// Writes `file` to descriptor `fd` in 4 KB writes once a byte has come.
void CopyOnKey(const fs::path& file, int fd) {
  char go;
  if (read(fd, &go, 1) != 1) _exit(1);
  const int in = open(file.c_str(), O_RDONLY);
  char buf[4096];
  ssize_t n;
  while ((n = read(in, buf, sizeof buf)) > 0) {
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(fd, buf + done, size_t(n - done));
      if (w <= 0) _exit(1);
      done += w;
    }
  }
  pause();
}

std::optional<double> PtyCopierDisplay(const fs::path& file) {
  PtyChild copier([&] { CopyOnKey(file, 1); });
  return copier.terminal().Throughput("x");
}

std::optional<double> CopierDisplay(const fs::path& file) {
  Child copier([&](int fd) { CopyOnKey(file, fd); });
  return copier.caller().Throughput("x");
}

// The door at the alias prompt, ready to echo keys; false when it did not
// get there.
bool ToAliasPrompt(DoorRun& door) {
  if (!door.AtTitle()) return false;
  Caller& c = door.caller();
  c.Pump(milliseconds(100));
  if (!c.Throughput("x")) return false;
  c.Pump(milliseconds(200));
  const size_t from = c.size();
  c.Send("1");
  if (!c.WaitFor("Please Select An Alias For This Game: ", from)) return false;
  c.Pump(milliseconds(200));
  return true;
}

// Figures of one echoer from its latencies and its CPU time over them.
EchoFigures Figures(std::vector<long> us, double cpu0, double cpu1) {
  std::sort(us.begin(), us.end());
  EchoFigures f{us[us.size() / 2], us[us.size() * 99 / 100]};
  if (cpu0 >= 0 && cpu1 >= cpu0) f.cpu_us = (cpu1 - cpu0) / double(us.size());
  return f;
}

// Key to echo of the door and of the echo process side by side: the two
// take turns, key by key (a letter, then a backspace), so that both meet
// the same moments of the machine. nullopt when an echo did not come.
std::optional<std::pair<EchoFigures, EchoFigures>> Echoes(
    const std::string& binary, const fs::path& data, const std::string& art,
    const std::vector<std::string>& wrapper) {
  DoorRun door(binary, DoorDir(data, "echo", art), wrapper, true);
  if (!ToAliasPrompt(door)) return std::nullopt;
  Child echo(
      [](int fd) {
        char buf[256];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
          if (write(fd, buf, size_t(n)) != n) break;
        }
      },
      true);
  Caller& ours = door.caller();
  Caller& theirs = echo.caller();
  std::vector<long> door_us, echo_us;
  const double door_cpu0 = CpuUs(door.pid()), echo_cpu0 = CpuUs(echo.pid());
  for (int i = 0; i < kKeys; ++i) {
    const bool letter = i % 2 == 0;
    const long a = ours.OneEcho(letter ? "a" : "\b", letter ? "a" : "\b \b");
    const long b = theirs.OneEcho(letter ? "a" : "\b", letter ? "a" : "\b");
    if (a < 0 || b < 0) return std::nullopt;
    door_us.push_back(a);
    echo_us.push_back(b);
  }
  const double door_cpu1 = CpuUs(door.pid()), echo_cpu1 = CpuUs(echo.pid());
  return std::make_pair(Figures(door_us, door_cpu0, door_cpu1),
                        Figures(echo_us, echo_cpu0, echo_cpu1));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace
}  // namespace zm

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peer_bench ZORVO-BINARY DATA-DIR [WRAPPER...]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string binary = std::filesystem::absolute(argv[1]).string();
  const std::filesystem::path data = argv[2];
  const std::vector<std::string> wrapper(argv + 3, argv + argc);
  const std::string art = zm::SceneArt();
  const std::filesystem::path file = zm::DoorDir(data, "copier", art) / "MAIN.ANS";

  if (wrapper.empty()) {
    // Interleaved, so that a load that comes and goes meets every case.
    std::vector<double> local, pty_copier, headless, copier;
    for (int i = 0; i < 3; ++i) {
      if (auto f = zm::LocalDisplay(binary, data, art)) local.push_back(*f);
      if (auto f = zm::PtyCopierDisplay(file)) pty_copier.push_back(*f);
      if (auto f = zm::DoorDisplay(binary, data, art)) headless.push_back(*f);
      if (auto f = zm::CopierDisplay(file)) copier.push_back(*f);
    }
    struct Row {
      const char* door;
      const char* peer;
      const std::vector<double>* ours;
      const std::vector<double>* theirs;
    };
    for (const Row& r : {Row{"a local game painting the console on a pty",
                             "a copier to a pty in 4 KB writes", &local, &pty_copier},
                         Row{"headless beside a socket", "a copier to a socket in 4 KB writes",
                             &headless, &copier}}) {
      const double m = zm::Median(*r.ours), c = zm::Median(*r.theirs);
      if (r.ours->empty() || r.theirs->empty()) {
        std::printf("display 4 MB, door %s: failed\n", r.door);
        continue;
      }
      std::printf("display 4 MB, door %s: %.1f MB/s against %s: %.1f MB/s = %.0f%%\n", r.door,
                  m, r.peer, c, 100 * m / c);
    }
  }
  // Five runs, each the door and the echo process side by side: the goal
  // holds only if it holds in every one.
  constexpr int kEchoRuns = 5;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) >= 2) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      (zm::key_cpus.caller < 0 ? zm::key_cpus.caller : zm::key_cpus.echoer) = cpu;
      if (zm::key_cpus.echoer >= 0) break;
    }
    zm::PinTo(zm::key_cpus.caller);
  }
  double worst = 0;
  int measured = 0;
  for (int run = 1; run <= kEchoRuns; ++run) {
    const auto both = zm::Echoes(binary, data, art, wrapper);
    if (!both) {
      std::printf("key to echo, run %d: failed\n", run);
      continue;
    }
    const zm::EchoFigures* door = &both->first;
    const zm::EchoFigures* peer = &both->second;
    const double ratio = double(door->p99) / double(std::max(1L, peer->p99));
    worst = std::max(worst, ratio);
    ++measured;
    std::printf("key to echo, run %d, %d keys: door p50 %ld us, p99 %ld us, CPU %.1f us a key; "
                "echo process p50 %ld us, p99 %ld us, CPU %.1f us a key; p99 %.2fx the echo "
                "process\n",
                run, zm::kKeys, door->p50, door->p99, door->cpu_us, peer->p50, peer->p99,
                peer->cpu_us, ratio);
  }
  std::printf("key to echo: %d of %d runs measured, worst p99 %.2fx the echo process", measured,
              kEchoRuns, worst);
  if (zm::key_cpus.echoer >= 0) {
    std::printf(" (the caller on CPU %d, the door and the echo process on CPU %d)",
                zm::key_cpus.caller, zm::key_cpus.echoer);
  }
  std::printf("\n");
  std::filesystem::remove_all(file.parent_path());
  return 0;
}
