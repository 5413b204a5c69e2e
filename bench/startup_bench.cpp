// Start-up time and memory of the real door, run as a BBS runs it: a door
// directory made from data/, a DOOR32.SYS drop file for an ANSI caller on a
// socket, the caller on a socketpair (descriptor 3, ZORVO_LINK=FD:3) and the
// sysop's console on a pty.
//
//   1. start-up: from fork() until "Press Any Key to Continue" of the title
//      screen has arrived on the caller's side; median of several runs, each
//      ended by the caller hanging up. Three cases, interleaved: the door
//      with the character set set on the node (no probe), the door asking
//      the caller's terminal, which answers at once as a code page 437
//      terminal does, and the peer: a trivial program (title_peer, built
//      with the same compiler) that writes the title file and the prompt;
//   2. peak RSS of the door over a whole session (title, menu, a turn with
//      two antonyms and its summary, the score list, the last winner, the
//      help text, then choice 5), from wait4()'s ru_maxrss;
//   3. peak RSS of a whole turn (title, menu, a new player's turn and its
//      summary, then choice 5) with a score file of 1,000, 10,000 and
//      32,766 players already in the round (the turn's record is the
//      32,767th, the most the file holds);
//   4. wake-ups of the door while it waits for a key at the title screen:
//      its context switches (/proc/PID/status) over a minute and more of
//      waiting, in which it has nothing to do but the status line's minute.
//
//   startup_bench ZORVO-BINARY DATA-DIR [RUNS] [startup]
//
// With "startup" only the start-up figures are measured.
//
// title_peer is looked for beside this program.
//
// Prints figures; never fails on them.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/door_dir.h"
#include "bench/process_cpu.h"
#include "game/score_record.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kDayRecordSize = 24;  // bytes per entry of a day word file
constexpr milliseconds kQuiet(300);    // this long without output: the door waits for a key

// A door directory from data/ with a DOOR32.SYS drop file for node 1.
fs::path MakeDoorDir(const fs::path& data, const std::string& name) {
  const fs::path dir = bench::MakeDoorDir(data, name);
  std::ofstream(dir / "zorvo1.cfg", std::ios::binary)
      << (dir / "door32.sys").string() << "\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
  return dir;
}

// The first `count` antonyms of today's word, as the door will read them.
std::vector<std::string> TodaysAntonyms(const fs::path& dir, size_t count) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ifstream in(dir / ("anwd" + std::to_string(local.tm_mday) + ".dat"), std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  for (size_t at = 0; at + kDayRecordSize <= raw.size() && words.size() < count;
       at += kDayRecordSize) {
    std::string w = raw.substr(at, kDayRecordSize);
    w.erase(w.find_last_not_of(' ') + 1);
    w.erase(0, w.find_first_not_of(' '));
    if (!w.empty()) words.push_back(w);
  }
  return words;
}

// How a run starts: the door with the character set set on the node, the
// door probing a caller that answers, or the trivial peer.
enum class Start { kCharsetSet, kProbeAnswered, kPeer };

// One run of the door (or the peer) with both of its lines.
class DoorRun {
 public:
  DoorRun(const std::string& binary, const fs::path& dir, Start start = Start::kCharsetSet)
      : answer_probe_(start == Start::kProbeAnswered) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::perror("socketpair");
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int console_slave = -1;
    if (openpty(&console_, &console_slave, nullptr, nullptr, &ws) != 0) std::perror("openpty");
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      setsid();
      ioctl(console_slave, TIOCSCTTY, 0);
      dup2(console_slave, 0);
      dup2(console_slave, 1);
      dup2(console_slave, 2);
      dup2(sv[1], 3);
      for (int fd = 4; fd < 256; ++fd) close(fd);
      if (start == Start::kPeer) {
        const std::string title = (dir / "ZORVO.ANS").string();
        execl(binary.c_str(), binary.c_str(), title.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      // With the character set set on the node the start-up probe is left
      // out; otherwise the door asks, and this caller answers.
      setenv("ZORVO_LINK", start == Start::kCharsetSet ? "FD:3 CP437" : "FD:3", 1);
      execl(binary.c_str(), binary.c_str(), "1", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(sv[1]);
    close(console_slave);
    caller_ = sv[0];
    fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) | O_NONBLOCK);
    fcntl(console_, F_SETFL, fcntl(console_, F_GETFL) | O_NONBLOCK);
  }

  ~DoorRun() {
    if (!ended_) {
      kill(pid_, SIGKILL);
      Reap();
    }
    if (caller_ >= 0) close(caller_);
    close(console_);
  }

  // Reads both lines for up to `wait`; true if the caller received bytes.
  bool Pump(milliseconds wait) {
    // Without the caller's line only the console is read.
    pollfd fds[2] = {{caller_, POLLIN, 0}, {console_, POLLIN, 0}};
    if (poll(caller_ >= 0 ? fds : fds + 1, caller_ >= 0 ? 2 : 1, int(wait.count())) <= 0) {
      return false;
    }
    bool got = false;
    char buf[65536];
    if (caller_ >= 0 && fds[0].revents) {
      ssize_t n;
      while ((n = read(caller_, buf, sizeof buf)) > 0) {
        received_.append(buf, size_t(n));
        got = true;
      }
      if (answer_probe_) AnswerCursorQuestions();
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) HangUp();  // the door closed its end
    }
    while (read(console_, buf, sizeof buf) > 0) {
    }
    return got;
  }

  // Waits until `text` has arrived after offset `since`; the time it did.
  std::optional<Clock::time_point> WaitFor(const std::string& text, size_t since,
                                           milliseconds deadline = milliseconds(10000)) {
    const auto end = Clock::now() + deadline;
    while (received_.find(text, since) == std::string::npos) {
      if (Clock::now() > end || caller_ < 0) return std::nullopt;
      Pump(milliseconds(20));
    }
    return Clock::now();
  }

  // Waits for `text`, then until the door has gone quiet (it waits for a key).
  bool WaitForQuiet(const std::string& text) {
    if (!WaitFor(text, mark_)) return false;
    while (Pump(kQuiet)) {
    }
    mark_ = received_.size();
    return true;
  }

  // Presses Enter at each key wait until `text` arrives: answers every
  // "press any key", paging prompt and Yes/Quit question on the way.
  bool EnterUntil(const std::string& text, int max_keys = 40) {
    for (int i = 0; i < max_keys; ++i) {
      while (Pump(kQuiet)) {
      }
      if (received_.find(text, mark_) != std::string::npos) {
        mark_ = received_.size();
        return true;
      }
      Send("\r");
    }
    return false;
  }

  void Send(const std::string& keys) {
    if (write(caller_, keys.data(), keys.size()) != ssize_t(keys.size())) std::perror("write");
  }

  void HangUp() {
    if (caller_ >= 0) close(caller_);
    caller_ = -1;
  }

  // Waits for the door to end; its peak resident set in KB (0 if it did not).
  long Reap(milliseconds deadline = milliseconds(10000)) {
    const auto end = Clock::now() + deadline;
    for (;;) {
      int status;
      rusage usage{};
      pid_t r = wait4(pid_, &status, WNOHANG, &usage);
      if (r == pid_) {
        ended_ = true;
        return usage.ru_maxrss;
      }
      if (r < 0 || Clock::now() > end) return 0;
      Pump(milliseconds(5));
    }
  }

  Clock::time_point started() const { return started_; }

  // The CPU time the process has used so far, in ms; negative when the
  // system does not say.
  double CpuMs() const {
    const int64_t ns = bench::CpuNanoseconds(pid_);
    return ns < 0 ? -1 : double(ns) / 1e6;
  }
  pid_t pid() const { return pid_; }

 private:
  // Answers each cursor position question at once, as a code page 437
  // terminal does: the three bytes between the two questions are three
  // glyphs, so the second answer is three columns on.
  void AnswerCursorQuestions() {
    size_t at;
    while ((at = received_.find("\x1b[6n", question_scan_)) != std::string::npos) {
      question_scan_ = at + 4;
      Send(questions_++ % 2 == 0 ? "\x1b[1;1R" : "\x1b[1;4R");
    }
  }

  bool answer_probe_ = false;
  size_t question_scan_ = 0;
  int questions_ = 0;
  pid_t pid_ = -1;
  int caller_ = -1;
  int console_ = -1;
  bool ended_ = false;
  std::string received_;
  size_t mark_ = 0;
  Clock::time_point started_;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void MeasureStartup(const std::string& binary, const std::string& peer, const fs::path& data,
                    int runs) {
  const fs::path dir = MakeDoorDir(data, "startup");
  struct Case {
    const char* what;
    Start start;
    std::vector<double> ms;
    std::vector<double> cpu_ms;  // the process's own CPU time up to the title
    long rss = 0;
  };
  Case cases[] = {{"character set set on the node", Start::kCharsetSet, {}, {}},
                  {"the probe answered at once", Start::kProbeAnswered, {}, {}},
                  {"trivial peer", Start::kPeer, {}, {}}};
  // Interleaved, so that a load that comes and goes meets every case.
  for (int i = 0; i < runs; ++i) {
    for (Case& c : cases) {
      DoorRun door(c.start == Start::kPeer ? peer : binary, dir, c.start);
      std::optional<Clock::time_point> at = door.WaitFor("Press Any Key to Continue", 0);
      if (at) {
        c.ms.push_back(std::chrono::duration<double, std::milli>(*at - door.started()).count());
        if (const double cpu = door.CpuMs(); cpu >= 0) c.cpu_ms.push_back(cpu);
      }
      door.HangUp();
      c.rss = std::max(c.rss, door.Reap());
    }
  }
  fs::remove_all(dir);
  for (const Case& c : cases) {
    if (c.ms.empty()) {
      std::printf("start-up to title, %s: the title never arrived\n", c.what);
      continue;
    }
    std::printf("start-up to title, %s: %zu runs, median %.2f ms, min %.2f ms, max %.2f ms; "
                "peak RSS up to the title %ld KB",
                c.what, c.ms.size(), Median(c.ms), *std::min_element(c.ms.begin(), c.ms.end()),
                *std::max_element(c.ms.begin(), c.ms.end()), c.rss);
    if (!c.cpu_ms.empty()) std::printf("; CPU median %.2f ms", Median(c.cpu_ms));
    if (c.start == Start::kProbeAnswered && !cases[2].ms.empty()) {
      std::printf("; %.2fx the trivial peer", Median(c.ms) / Median(cases[2].ms));
    }
    std::printf("\n");
  }
}

// A whole session; false at the first screen that did not come. Without
// `lists` the session ends at the menu after the turn.
bool PlaySession(DoorRun& door, const std::vector<std::string>& antonyms, bool lists = true) {
  const std::string prompt = "Make Antonyms For The Above Word: ";
  if (!door.WaitForQuiet("Press Any Key to Continue")) return false;  // title
  door.Send(" ");
  if (!door.WaitForQuiet("Your choice:")) return false;
  door.Send("1");
  if (!door.WaitForQuiet("Please Select An Alias For This Game: ")) return false;
  door.Send("Bench\r");
  if (!door.WaitForQuiet("Press Any Key To Continue")) return false;  // the rules
  door.Send(" ");
  if (!door.WaitForQuiet("Press Any Key to Continue")) return false;  // the map
  door.Send(" ");
  if (!door.WaitForQuiet(prompt)) return false;
  for (const std::string& word : antonyms) {
    door.Send(word + "\r");
    if (!door.WaitForQuiet(prompt)) return false;
  }
  // The summary, the map again, today's list; then the other choices.
  door.Send("\r");
  if (!door.EnterUntil("Your choice:")) return false;
  for (const char* choice : {"2", "3", "4"}) {
    if (!lists) break;
    door.Send(choice);
    if (!door.EnterUntil("Your choice:")) return false;
  }
  door.Send("5");
  return true;
}

void MeasureSession(const std::string& binary, const fs::path& data) {
  const fs::path dir = MakeDoorDir(data, "session");
  const std::vector<std::string> antonyms = TodaysAntonyms(dir, 2);
  const auto t0 = Clock::now();
  DoorRun door(binary, dir);
  const bool played = PlaySession(door, antonyms);
  if (!played) door.HangUp();
  const long rss = door.Reap();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  fs::remove_all(dir);
  std::printf("session: %s in %.1f s, %zu antonyms typed, peak RSS %ld KB\n",
              played ? "played to choice 5" : "stopped early (hung up)", seconds,
              antonyms.size(), rss);
}

// `players` records of other players (totals spread over ~300 values),
// written a record at a time.
void WriteScoreFile(const fs::path& dir, size_t players) {
  std::ofstream out(dir / "score.dat", std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < players; ++i) {
    ScoreRecord r = NewScoreRecord("Player " + std::to_string(i), "ALIAS" + std::to_string(i),
                                   "03-06-2026");
    r.SetScore(int16_t(10 * ((i * 7919) % 300)));
    out.write(r.Bytes().data(), std::streamsize(r.Bytes().size()));
  }
}

void MeasureTurn(const std::string& binary, const fs::path& data, size_t players) {
  const fs::path dir = MakeDoorDir(data, "turn");
  WriteScoreFile(dir, players);
  const std::vector<std::string> antonyms = TodaysAntonyms(dir, 2);
  DoorRun door(binary, dir);
  const bool played = PlaySession(door, antonyms, false);
  if (!played) door.HangUp();
  const long rss = door.Reap();
  fs::remove_all(dir);
  std::printf("whole turn, %zu players: %s, peak RSS %ld KB\n", players,
              played ? "played to choice 5" : "stopped early (hung up)", rss);
}

// Voluntary and involuntary context switches of `pid` so far.
std::pair<long, long> ContextSwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::pair<long, long> n{-1, -1};
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n.first = std::stol(line.substr(24));
    if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) n.second = std::stol(line.substr(27));
  }
  return n;
}

void MeasureWakes(const std::string& binary, const fs::path& data, std::chrono::seconds wait) {
  const fs::path dir = MakeDoorDir(data, "wakes");
  DoorRun door(binary, dir);
  if (!door.WaitForQuiet("Press Any Key to Continue")) {
    std::printf("waiting for a key: the title never arrived\n");
    fs::remove_all(dir);
    return;
  }
  const auto [voluntary0, forced0] = ContextSwitches(door.pid());
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(wait);
  const auto [voluntary, forced] = ContextSwitches(door.pid());
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  door.HangUp();
  door.Reap();
  fs::remove_all(dir);
  std::printf("waiting for a key at the title: %.1f s, %ld wake-ups (%.3f/s), "
              "%ld involuntary switches\n",
              seconds, voluntary - voluntary0, double(voluntary - voluntary0) / seconds,
              forced - forced0);
}

}  // namespace
}  // namespace zm

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ZORVO-BINARY DATA-DIR [RUNS] [startup]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
  // The door runs in its own directory: the binary's path must not be relative.
  const std::string binary = std::filesystem::absolute(argv[1]).string();
  const std::string peer =
      (std::filesystem::absolute(argv[0]).parent_path() / "title_peer").string();
  zm::MeasureStartup(binary, peer, argv[2], runs);
  if (argc > 4 && std::string(argv[4]) == "startup") return 0;
  zm::MeasureSession(binary, argv[2]);
  for (size_t players : {1000, 10000, 32766}) zm::MeasureTurn(binary, argv[2], players);
  zm::MeasureWakes(binary, argv[2], std::chrono::seconds(75));
  return 0;
}
