// What watchers cost the caller: the real door started as a BBS starts it
// (no terminal, the caller on a socketpair as descriptor 3, DOOR32.SYS comm
// 2), with 0, 1 or 3 watchers attached to its watch socket. The watchers
// here are plain socket clients that take every frame as fast as it comes
// (what `zorvo --attach` costs the door), plus one case of a watcher that
// never reads.
//
//   1. throughput: a 4 MB MAIN.ANS sent to the caller, from the key that asks
//      for it until its last byte has arrived; three displays per run, the
//      run's figure their total bytes over their total time;
//   2. key-to-echo latency at the alias prompt: a letter written into the
//      caller's end until its echo is read back, then a backspace the same
//      way; p50/p99 over 400 keys.
//
//   watch_bench ZORVO-BINARY[,ZORVO-BINARY...] DATA-DIR [ROUNDS [CASE...]]
//
// A CASE is a watcher count, with "s" for the one that never reads added
// ("0s"); all four (0 1 3 0s) unless given (one alone, to profile the door).
// The cases are run interleaved, ROUNDS times (5 unless given), the order
// rotated each round, so that a machine that is busier for a while moves
// every case alike. Prints, per case, the median of the rounds and their
// range (lowest to highest); never fails on the figures.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

fs::path MakeDoorDir(const fs::path& data, const std::string& name) {
  const fs::path dir = bench::MakeDoorDir(data, "watch_" + name);
  const std::string line = "\x1b[1;33mThe quick brown fox jumps over the lazy dog 0123456789\r\n";
  std::string art;
  while (art.size() < kDisplaySize) art += line;
  std::ofstream(dir / "MAIN.ANS", std::ios::binary) << art << kEndMark;
  return dir;
}

class Door {
 public:
  Door(const std::string& binary, const fs::path& dir) : dir_(dir) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::perror("socketpair");
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      setsid();
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      dup2(sv[1], 3);
      for (int fd = 4; fd < 256; ++fd) close(fd);
      const std::string drop = (dir / "door32.sys").string();
      execl(binary.c_str(), binary.c_str(), "-N", "1", "-D", drop.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(sv[1]);
    caller_.emplace(sv[0]);
  }
  ~Door() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    caller_.reset();
    fs::remove_all(dir_);
  }
  void Pump(milliseconds wait) { caller_->Pump(wait); }
  bool WaitFor(const std::string& text, size_t from, milliseconds deadline = milliseconds(60000)) {
    return caller_->WaitFor(text, from, deadline);
  }
  // Waits for the end of a big display: looks only at what came since the
  // last look (a search of the whole 4 MB each time would be the bench's
  // own cost in the figure).
  bool WaitForEnd(size_t from, milliseconds deadline = milliseconds(60000)) {
    const auto end = Clock::now() + deadline;
    size_t look = from;
    while (!caller_->WaitFor(kEndMark, look, milliseconds(0))) {
      if (Clock::now() > end) return false;
      caller_->Pump(milliseconds(20));
      look = std::max(from, caller_->size() - std::min(caller_->size(), sizeof kEndMark));
    }
    return true;
  }
  void Send(const std::string& keys) { caller_->Send(keys); }
  size_t size() const { return caller_->size(); }
  // The time the door's thread has run on a processor, in nanoseconds (0
  // when the system does not say).
  uint64_t CpuNanoseconds() const {
    return uint64_t(std::max<int64_t>(0, bench::CpuNanoseconds(pid_)));
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  std::optional<bench::CallerEnd> caller_;
};

// A watcher on its own thread: reads every frame as it comes, or none.
class Watcher {
 public:
  Watcher(const fs::path& sock, bool reads) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || write(fd_, "W", 1) != 1) {
      std::perror("watcher");
    }
    if (reads) drain_.emplace(fd_);
  }
  ~Watcher() {
    drain_.reset();
    close(fd_);
  }

 private:
  int fd_ = -1;
  std::optional<bench::Drain> drain_;
};

struct Figures {
  double mb_per_s = 0;
  double cpu_ms_per_mb = 0;  // the door's processor time per MB sent
  double p50_us = 0, p99_us = 0;
};

constexpr int kDisplays = 3;

// One run of a case: a fresh door, its watchers, three big displays, then
// the keys at the alias prompt.
std::optional<Figures> Run(const std::string& binary, const fs::path& data, int readers,
                           bool silent) {
  const fs::path dir = MakeDoorDir(data, std::to_string(readers) + (silent ? "s" : ""));
  Door door(binary, dir);
  if (!door.WaitFor("Press Any Key to Continue", 0, milliseconds(10000))) {
    std::fprintf(stderr, "no title screen\n");
    return std::nullopt;
  }
  std::vector<std::unique_ptr<Watcher>> watchers;
  for (int i = 0; i < readers; ++i) {
    watchers.push_back(std::make_unique<Watcher>(dir / "run" / "node1.sock", true));
  }
  if (silent) watchers.push_back(std::make_unique<Watcher>(dir / "run" / "node1.sock", false));
  door.Pump(milliseconds(100));

  Figures f;
  size_t bytes = 0;
  double seconds = 0;
  uint64_t cpu_ns = 0;
  for (int i = 0; i < kDisplays; ++i) {
    if (i > 0) {
      // Back to the menu by way of the score list: the menu shows MAIN again.
      const size_t before = door.size();
      door.Send("3");
      if (!door.WaitFor("Press Any Key to Continue", before)) return std::nullopt;
      door.Pump(milliseconds(100));
    }
    const size_t from = door.size();
    const uint64_t cpu_start = door.CpuNanoseconds();
    const auto start = Clock::now();
    door.Send("x");
    if (!door.WaitForEnd(from)) return std::nullopt;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    cpu_ns += door.CpuNanoseconds() - cpu_start;
    bytes += door.size() - from;
    door.Pump(milliseconds(200));
  }
  f.mb_per_s = double(bytes) / seconds / 1e6;
  f.cpu_ms_per_mb = double(cpu_ns) / 1e6 / (double(bytes) / 1e6);

  size_t from = door.size();
  door.Send("1");
  if (!door.WaitFor("Please Select An Alias For This Game: ", from)) return std::nullopt;
  door.Pump(milliseconds(200));
  std::vector<long> us;
  for (int i = 0; i < 200; ++i) {
    for (const std::string& key : {std::string("a"), std::string("\b")}) {
      const std::string echo = key == "a" ? "a" : "\b \b";
      from = door.size();
      const auto sent = Clock::now();
      door.Send(key);
      if (!door.WaitFor(echo, from, milliseconds(5000))) return std::nullopt;
      us.push_back(long(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent)
                            .count()));
    }
  }
  std::sort(us.begin(), us.end());
  f.p50_us = double(us[us.size() / 2]);
  f.p99_us = double(us[us.size() * 99 / 100]);
  return f;
}

struct Case {
  std::string binary;
  int readers;
  bool silent;
  std::vector<Figures> runs;
};

// "median (lowest-highest)" of one figure over the rounds.
std::string Spread(const std::vector<Figures>& runs, double Figures::*field, const char* format) {
  std::vector<double> v;
  for (const Figures& f : runs) v.push_back(f.*field);
  std::sort(v.begin(), v.end());
  char out[96];
  const std::string f = std::string(format) + " (" + format + "-" + format + ")";
  std::snprintf(out, sizeof out, f.c_str(), v[v.size() / 2], v.front(), v.back());
  return out;
}

}  // namespace
}  // namespace zm

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: watch_bench ZORVO-BINARY[,ZORVO-BINARY...] DATA-DIR [ROUNDS [CASE...]]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  // Several binaries (comma-separated) are run interleaved too: a change
  // measured against the door before it, in the same minutes.
  std::vector<std::string> binaries;
  for (std::string_view list = argv[1]; !list.empty();) {
    const size_t comma = std::min(list.find(','), list.size());
    binaries.push_back(std::filesystem::absolute(std::string(list.substr(0, comma))).string());
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  std::vector<std::pair<int, bool>> kinds;
  for (int i = 4; i < argc; ++i) {
    kinds.emplace_back(std::atoi(argv[i]), std::string_view(argv[i]).ends_with('s'));
  }
  if (kinds.empty()) kinds = {{0, false}, {1, false}, {3, false}, {0, true}};
  std::vector<zm::Case> cases;
  for (const auto& [readers, silent] : kinds) {
    for (const std::string& binary : binaries) cases.push_back({binary, readers, silent, {}});
  }
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) {
      zm::Case& c = cases[(i + size_t(round)) % cases.size()];
      if (const auto f = zm::Run(c.binary, argv[2], c.readers, c.silent)) c.runs.push_back(*f);
    }
  }
  std::printf("median (range) of %d rounds, %d x 4 MB displays each\n", rounds, zm::kDisplays);
  for (const zm::Case& c : cases) {
    if (binaries.size() > 1) std::printf("%s ", c.binary.c_str());
    std::printf("watchers %d%s: ", c.readers, c.silent ? " + 1 not reading" : "");
    if (c.runs.empty()) {
      std::printf("failed\n");
      continue;
    }
    std::printf("throughput %s MB/s, door cpu %s ms/MB, key to echo p50 %s us, p99 %s us\n",
                zm::Spread(c.runs, &zm::Figures::mb_per_s, "%.1f").c_str(),
                zm::Spread(c.runs, &zm::Figures::cpu_ms_per_mb, "%.2f").c_str(),
                zm::Spread(c.runs, &zm::Figures::p50_us, "%.0f").c_str(),
                zm::Spread(c.runs, &zm::Figures::p99_us, "%.0f").c_str());
  }
  return 0;
}
