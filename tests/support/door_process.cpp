#include "tests/support/door_process.h"

#include "tests/support/console_vterm.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <stdexcept>

namespace zm::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Bytes one Drain takes at most: a door that sends as fast as it is read
// cannot keep a Pump from returning.
constexpr size_t kDrainLimit = 64 << 10;

// Appends what `fd` has (up to kDrainLimit); false once it reports EOF or an
// error.
bool Drain(int fd, std::string& into, VtermScreen* screen) {
  char buf[4096];
  for (size_t taken = 0; taken < kDrainLimit;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, size_t(n));
      if (screen) screen->Feed(std::string_view(buf, size_t(n)));
      taken += size_t(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
  return true;
}

// Held while a door is forked, and while the binary's copy is written: a
// child forked meanwhile would hold the copy open for writing until its own
// exec, and an exec of the copy in that window fails with ETXTBSY.
std::mutex& SpawnLock() {
  static std::mutex lock;
  return lock;
}

void CopyExecutable(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  bool ok = in >= 0 && out >= 0;
  char buf[1 << 16];
  for (ssize_t n; ok && (n = read(in, buf, sizeof buf)) != 0;) {
    ok = n > 0 && write(out, buf, size_t(n)) == n;
  }
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  if (!ok || chmod(to.c_str(), 0755) != 0) throw std::runtime_error("cannot copy " + from);
}

}  // namespace

std::string ZorvoBinary(bool other_user) {
  if (!other_user) return BinaryDir() + "/zorvo";
  // Copied once per test program into a directory of the temporary tree
  // that every user may enter.
  static const std::string copy = [] {
    const fs::path dir = fs::temp_directory_path() / ("zm_bin_" + std::to_string(getpid()));
    fs::create_directories(dir);
    RemoveAtExit(dir.string());
    fs::permissions(dir, fs::perms(0755));
    const fs::path binary = dir / "zorvo";
    std::lock_guard<std::mutex> lock(SpawnLock());
    CopyExecutable(BinaryDir() + "/zorvo", binary.string());
    return binary.string();
  }();
  return copy;
}

DoorProcess::DoorProcess(const DoorRunOptions& options) {
  DoorRunOptions o = options;
  if (o.caller == CallerLine::kModemOrSocket) {
    // The door's terminal is the sysop's only beside a serial line the
    // node names: a console pty that a shell leads gets a modem caller.
    o.caller = o.console_pty && !o.console_led_by_door ? CallerLine::kDevicePty
                                                       : CallerLine::kSocket;
  }
  int caller_child = -1;
  std::string device;
  // Each leaked socket is one end of a pair whose other end stays here,
  // so it reads as open and quiet. Moved past the descriptors the child
  // fills in, before it dup2()s them.
  std::vector<int> leaked;
  for (size_t i = 0; i < o.leaked_sockets.size(); ++i) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      throw std::runtime_error("socketpair");
    }
    leaked.push_back(fcntl(sv[0], F_DUPFD_CLOEXEC, 300));
    close(sv[0]);
    leaked_peers_.push_back(sv[1]);
  }
  if (o.caller == CallerLine::kSocket) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair");
    caller_fd_ = sv[0];
    caller_child = sv[1];
  } else if (o.caller == CallerLine::kPty) {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    caller_fd_ = master;
    caller_child = slave;
    tcgetattr(slave, &caller_termios_at_start_);
    caller_slave_ = fcntl(slave, F_DUPFD_CLOEXEC, 10);
  }
  std::vector<std::string> args = o.args;
  std::vector<std::pair<std::string, std::string>> env = o.env;
  auto substitute = [&](const std::string& placeholder, const std::string& value) {
    for (std::string& a : args) a = Fill(a, {{placeholder, value}});
    for (auto& kv : env) kv.second = Fill(kv.second, {{placeholder, value}});
  };
  int pipe_in[2] = {-1, -1}, pipe_out[2] = {-1, -1};
  if (o.caller == CallerLine::kPipes) {
    if (pipe2(pipe_in, O_CLOEXEC) != 0 || pipe2(pipe_out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    caller_write_fd_ = pipe_in[1];
    caller_fd_ = pipe_out[0];
  } else if (o.caller == CallerLine::kConnectBack) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listen_fd_, 1) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("listen");
    }
    substitute("{port}", std::to_string(ntohs(a.sin_port)));
  } else if (o.caller == CallerLine::kDevicePty) {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    caller_fd_ = master;
    tcgetattr(slave, &caller_termios_at_start_);
    char name[256] = {};
    // ttyname's buffer is shared by every thread: doors start side by side.
    if (ttyname_r(slave, name, sizeof name) != 0) throw std::runtime_error("ttyname_r");
    device = name;
    // A door run as another user opens the line as that user, as a BBS's
    // account owns its serial devices.
    if (o.run_as && fchown(slave, o.run_as->first, o.run_as->second) != 0) {
      throw std::runtime_error("fchown");
    }
    substitute("{device}", device);
    caller_slave_ = fcntl(slave, F_DUPFD_CLOEXEC, 10);
    close(slave);
  }
  if (o.caller == CallerLine::kPty) {
    winsize ws{};
    ws.ws_row = uint16_t(o.pty_rows);
    ws.ws_col = 80;
    ioctl(caller_child, TIOCSWINSZ, &ws);
    if (o.bbs_pty_modes) {
      termios t{};
      tcgetattr(caller_child, &t);
      t.c_iflag = BRKINT | ISTRIP | ICRNL | IXON | IXANY | IMAXBEL;
      t.c_oflag = OPOST | ONLCR;
      t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOCTL | ECHOKE | IEXTEN;
      t.c_cc[VERASE] = 0x7f;
      tcsetattr(caller_child, TCSANOW, &t);
      caller_termios_at_start_ = t;
    }
  }
  int console_slave = -1;
  int stderr_pipe[2] = {-1, -1};
  if (o.console_pty) {
    struct winsize ws = {};
    ws.ws_row = uint16_t(o.console_rows);
    ws.ws_col = 80;
    if (openpty(&console_fd_, &console_slave, nullptr, nullptr, &ws) != 0) {
      throw std::runtime_error("openpty");
    }
    tcgetattr(console_slave, &console_termios_at_start_);
    console_slave_ = fcntl(console_slave, F_DUPFD_CLOEXEC, 10);
  } else {
    if (pipe(stderr_pipe) != 0) throw std::runtime_error("pipe");
    stderr_fd_ = stderr_pipe[0];
  }
  std::string binary = o.binary.empty() ? ZorvoBinary(o.run_as.has_value()) : o.binary;

  // The terminal whose session the door runs in: the console's pty, else
  // the caller's. Its session is led by the door (as a BBS that makes a pty
  // for it does) or by a shell that runs the door as its foreground job.
  const int session_tty = o.console_pty ? console_slave
                          : o.caller == CallerLine::kPty ? caller_child : -1;
  // A launch shell of its own leads the session itself and runs the door
  // as its child.
  const bool door_leads = !o.launch_shell.empty() ||
                          (o.console_pty ? o.console_led_by_door : o.caller_pty_led_by_door);
  int pid_pipe[2] = {-1, -1};
  if (session_tty >= 0 && !door_leads && pipe2(pid_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  // The child's start-up failure: which step, and its errno. Closed on
  // exec, so a read that finds nothing means the door (or the launch
  // shell) is running.
  int start_pipe[2];
  if (pipe2(start_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Above every descriptor the child fills in.
  const int high = fcntl(start_pipe[1], F_DUPFD_CLOEXEC, 500);
  close(start_pipe[1]);
  start_pipe[1] = high;
  // Everything the child needs is made before the fork: a child of a
  // process with other threads may not allocate (another thread may have
  // held the allocator's lock at the fork), so it only makes system calls.
  const int socket_fd = o.caller == CallerLine::kSocket ? o.socket_fd : -1;
  std::vector<std::pair<std::string, std::string>> child_env = env;
  const bool has_link = std::any_of(env.begin(), env.end(),
                                    [](const auto& kv) { return kv.first == "ZORVO_LINK"; });
  if (!has_link && o.default_link_env) {
    if (o.caller == CallerLine::kSocket) {
      child_env.emplace_back("ZORVO_LINK", "FD:" + std::to_string(socket_fd));
    } else if (o.caller == CallerLine::kPty) {
      child_env.emplace_back("ZORVO_LINK", "STDIO");
    } else if (o.caller == CallerLine::kDevicePty) {
      child_env.emplace_back("ZORVO_LINK", device);
    }
  }
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::none_of(child_env.begin(), child_env.end(),
                     [&](const auto& kv) { return kv.first == name; })) {
      env_strings.emplace_back(entry);
    }
  }
  for (const auto& [k, v] : child_env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> exec_args;
  std::string exec_path;
  if (!o.launch_shell.empty()) {
    // "{zorvo}" is the binary, "{args}" the arguments, each quoted.
    std::string quoted;
    for (const std::string& a : args) {
      std::string q = "'";
      for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
      quoted += (quoted.empty() ? "" : " ") + q + "'";
    }
    exec_path = "/bin/sh";
    exec_args = {"sh", "-c", Fill(o.launch_shell, {{"{zorvo}", binary}, {"{args}", quoted}})};
  } else {
    exec_path = binary;
    exec_args.push_back(binary);
    exec_args.insert(exec_args.end(), args.begin(), args.end());
  }
  std::vector<char*> argv;
  for (std::string& a : exec_args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Descriptors the door keeps besides 0-2: the caller's socket, the
  // sockets a BBS leaks, and the start report's pipe; sorted for the
  // child's closing of everything else.
  std::vector<int> kept = {socket_fd, start_pipe[1]};
  kept.insert(kept.end(), o.leaked_sockets.begin(), o.leaked_sockets.end());
  std::sort(kept.begin(), kept.end());

  auto fail = [&](int step) {
    const int report[2] = {step, errno};
    ssize_t ignored = write(start_pipe[1], report, sizeof report);
    (void)ignored;
    _exit(127);
  };
  {
    std::lock_guard<std::mutex> lock(SpawnLock());
    waited_ = fork();
  }
  pid_ = waited_;
  if (pid_ == 0) {
    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) fail(1);
    if (session_tty >= 0) {
      setsid();
      ioctl(session_tty, TIOCSCTTY, 0);
      if (!door_leads) {
        // The shell: it leads the terminal's session and runs the door as
        // its foreground job, then reports how the door ended.
        const pid_t door = fork();
        if (door > 0) {
          for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) signal(sig, SIG_IGN);
          ssize_t ignored = write(pid_pipe[1], &door, sizeof door);
          (void)ignored;
          // The shell holds none of the door's lines: the caller's hang-up
          // must reach the door.
          close_range(0, ~0U, 0);
          int st = 0;
          while (waitpid(door, &st, 0) < 0 && errno == EINTR) {
          }
          _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        }
        if (door < 0) _exit(127);
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(session_tty, getpid());
        signal(SIGTTOU, SIG_DFL);
      }
    }
    if (o.console_pty) {
      dup2(console_slave, 0);
      dup2(console_slave, 1);
      dup2(console_slave, 2);
    } else {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(stderr_pipe[1], 2);
    }
    if (o.caller == CallerLine::kSocket) {
      dup2(caller_child, socket_fd);
    } else if (o.caller == CallerLine::kPty) {
      // The BBS runs the door on the caller's pty: stdin and stdout.
      dup2(caller_child, 0);
      dup2(caller_child, 1);
      if (!o.console_pty) dup2(o.stderr_on_caller_pty ? caller_child : stderr_pipe[1], 2);
    } else if (o.caller == CallerLine::kPipes) {
      dup2(pipe_in[0], 0);
      dup2(pipe_out[1], 1);
    }
    // Sockets a BBS leaks into its doors (its listening socket, the
    // caller's raw socket beside the pty): open, and read by nobody.
    for (size_t i = 0; i < o.leaked_sockets.size(); ++i) dup2(leaked[i], o.leaked_sockets[i]);
    // Everything else goes, however high: other threads' lines and pipes
    // must not reach this door.
    unsigned next = 3;
    for (int fd : kept) {
      if (fd < int(next)) continue;
      if (unsigned(fd) > next) close_range(next, unsigned(fd) - 1, 0);
      next = unsigned(fd) + 1;
    }
    close_range(next, ~0U, 0);
    if (o.file_size_limit) {
      const struct rlimit limit = {*o.file_size_limit, *o.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (o.run_as) {
      if (setgroups(0, nullptr) != 0 || setgid(o.run_as->second) != 0 ||
          setuid(o.run_as->first) != 0) {
        _exit(126);
      }
    }
    // A copy of the binary another test program is still writing, or one a
    // child forked elsewhere meanwhile holds open, refuses exec for a moment.
    for (int attempt = 0; attempt < 200; ++attempt) {
      execve(exec_path.c_str(), argv.data(), envp.data());
      if (errno != ETXTBSY) break;
      usleep(10000);
    }
    fail(2);
  }
  close(start_pipe[1]);
  {
    // A child that neither execs nor reports (stuck before its exec) is
    // not waited for without end: the test then fails on what it waits for.
    int report[2];
    ssize_t n = -1;
    pollfd started = {start_pipe[0], POLLIN, 0};
    int ready;
    while ((ready = poll(&started, 1, 30000)) < 0 && errno == EINTR) {
    }
    if (ready == 0) start_error_ = "the child neither started the door nor failed in 30 s";
    while (ready > 0 && (n = read(start_pipe[0], report, sizeof report)) < 0 && errno == EINTR) {
    }
    if (n == ssize_t(sizeof report)) {
      start_error_ = std::string(report[0] == 1 ? "chdir " + o.dir : "exec " + binary) + ": " +
                     std::strerror(report[1]);
    }
    close(start_pipe[0]);
  }
  if (!o.launch_shell.empty()) {
    // The door is the shell's child: found by its parent, once started.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const std::string door_exe = fs::canonical(binary).string();
    while (pid_ == waited_ && std::chrono::steady_clock::now() < until) {
      // The shell's descendants: a script it runs forks the door in turn.
      std::vector<pid_t> look = {waited_};
      for (size_t i = 0; i < look.size() && pid_ == waited_; ++i) {
        std::ifstream children("/proc/" + std::to_string(look[i]) + "/task/" +
                               std::to_string(look[i]) + "/children");
        for (pid_t child; children >> child;) {
          char exe[4096] = {};
          const std::string link = "/proc/" + std::to_string(child) + "/exe";
          const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
          if (n > 0 && std::string(exe, size_t(n)) == door_exe) pid_ = child;
          look.push_back(child);
        }
      }
      if (pid_ == waited_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (pid_pipe[1] >= 0) {
    close(pid_pipe[1]);
    pid_t door = -1;
    if (read(pid_pipe[0], &door, sizeof door) == ssize_t(sizeof door)) pid_ = door;
    close(pid_pipe[0]);
  }
  for (int fd : leaked) close(fd);
  if (caller_child >= 0) close(caller_child);
  if (console_slave >= 0) close(console_slave);
  if (stderr_pipe[1] >= 0) close(stderr_pipe[1]);
  for (int fd : {pipe_in[0], pipe_out[1]}) {
    if (fd >= 0) close(fd);
  }
  for (int fd : {caller_fd_, console_fd_, stderr_fd_}) {
    if (fd >= 0) SetNonBlocking(fd);
  }
}

DoorProcess::~DoorProcess() {
  if (running()) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
  for (int fd : {caller_fd_, caller_write_fd_, listen_fd_, console_fd_, stderr_fd_, console_slave_,
                 caller_slave_}) {
    if (fd >= 0) close(fd);
  }
  for (int fd : leaked_peers_) close(fd);
}

void DoorProcess::Pump(std::chrono::milliseconds wait) {
  if (listen_fd_ >= 0 && caller_fd_ < 0) {
    caller_fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (caller_fd_ >= 0) {
      close(listen_fd_);
      listen_fd_ = -1;
    }
  }
  pollfd fds[3];
  int n = 0;
  const int caller = caller_paused_ ? -1 : caller_fd_;
  for (int fd : {caller, console_fd_, stderr_fd_}) {
    if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
  }
  if (n > 0) {
    poll(fds, nfds_t(n), int(wait.count()));
  } else if (wait.count() > 0) {
    poll(nullptr, 0, int(wait.count()));
  }
  if (caller >= 0 && !Drain(caller_fd_, caller_bytes_, &caller_screen_)) {
    // keep the descriptor: a pty master reports EIO once the child is gone
    caller_eof_ = true;
  }
  if (console_fd_ >= 0) Drain(console_fd_, console_bytes_, nullptr);
  if (stderr_fd_ >= 0) Drain(stderr_fd_, stderr_bytes_, nullptr);
}

bool DoorProcess::WaitForCaller(const std::string& text, std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  while (caller_bytes_.find(text) == std::string::npos) {
    if (Clock::now() > end) return false;
    Pump();
  }
  return true;
}

bool DoorProcess::WaitForCallerFrom(size_t from, const std::string& text,
                                    std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  while (caller_bytes_.size() < from || caller_bytes_.find(text, from) == std::string::npos) {
    if (Clock::now() > end) return false;
    Pump();
  }
  return true;
}

bool DoorProcess::NextCaller(const std::string& text, std::chrono::milliseconds deadline) {
  if (!WaitForCallerFrom(caller_mark_, text, deadline)) return false;
  caller_mark_ = caller_bytes_.find(text, caller_mark_) + text.size();
  return true;
}

size_t DoorProcess::CallerUnread() const {
  int n = 0;
  if (caller_fd_ < 0 || ioctl(caller_fd_, FIONREAD, &n) != 0) return 0;
  return size_t(n);
}

namespace {

std::string RowText(const support::VtermScreen& screen, int row) {
  std::string text;
  for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
    text += char(UnicodeToCp437(screen.CellAt(row, col).chars[0]));
  }
  return text;
}

// Whether one of rows `first` to `last` held `text` at some moment while the
// terminal took `bytes`. Looked at before every escape sequence: between two
// of them a row can only gain characters.
bool RowsShowed(const std::string& bytes, int first, int last, const std::string& text) {
  support::VtermScreen screen;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t next = bytes.find('\x1b', at + 1);
    if (next == std::string::npos) next = bytes.size();
    screen.Push(std::string_view(bytes).substr(at, next - at));
    for (int row = first; row <= last; ++row) {
      if (RowText(screen, row).find(text) != std::string::npos) return true;
    }
    at = next;
  }
  return false;
}

}  // namespace

bool DoorProcess::ConsoleRowShowed(int row, const std::string& text) const {
  return RowsShowed(console_bytes_, row, row, text);
}

bool DoorProcess::WaitForConsoleRow(int row, const std::string& text,
                                    std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  while (!ConsoleRowShowed(row, text)) {
    if (Clock::now() > end) return false;
    Pump(std::chrono::milliseconds(50));
  }
  return true;
}

bool DoorProcess::ConsoleShowed(const std::string& text) const {
  return RowsShowed(console_bytes_, 1, ScreenBuffer::kRows, text);
}

std::optional<termios> DoorProcess::ConsoleTermios() const {
  termios t{};
  if (console_slave_ < 0 || tcgetattr(console_slave_, &t) != 0) return std::nullopt;
  return t;
}

std::optional<termios> DoorProcess::CallerTermios() const {
  termios t{};
  if (caller_slave_ < 0 || tcgetattr(caller_slave_, &t) != 0) return std::nullopt;
  return t;
}

bool DoorProcess::WaitForConsole(const std::string& text, std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  while (console_bytes_.find(text) == std::string::npos &&
         stderr_bytes_.find(text) == std::string::npos) {
    if (Clock::now() > end) return false;
    Pump();
  }
  return true;
}

void DoorProcess::SendCaller(const std::string& bytes) {
  const int fd = caller_write_fd_ >= 0 ? caller_write_fd_ : caller_fd_;
  if (fd >= 0) {
    ssize_t ignored = write(fd, bytes.data(), bytes.size());
    (void)ignored;
  }
}

void DoorProcess::SendConsole(const std::string& bytes) {
  if (console_fd_ >= 0) {
    ssize_t ignored = write(console_fd_, bytes.data(), bytes.size());
    (void)ignored;
  }
}

void DoorProcess::HangUpCaller() {
  for (int* fd : {&caller_fd_, &caller_write_fd_, &listen_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void DoorProcess::Signal(int sig) {
  if (running()) kill(pid_, sig);
}

bool DoorProcess::running() {
  if (status_) return false;
  int st;
  pid_t r = waitpid(waited_, &st, WNOHANG);
  if (r == waited_) {
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return r == 0;
}

std::optional<int> DoorProcess::Wait(std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  while (running()) {
    if (Clock::now() > end) return std::nullopt;
    Pump(std::chrono::milliseconds(5));
  }
  // Everything the door sent before it ended.
  for (size_t seen = SIZE_MAX; seen != caller_bytes_.size() + console_bytes_.size() + stderr_bytes_.size();) {
    seen = caller_bytes_.size() + console_bytes_.size() + stderr_bytes_.size();
    Pump(std::chrono::milliseconds(0));
  }
  return status_;
}

namespace {

// Door directories made for this test program, removed when it exits.
// Tests make them from several threads at once.
struct MadeDirs {
  std::mutex mutex;
  std::vector<fs::path> dirs;
};

MadeDirs& Made() {
  static MadeDirs* made = [] {
    auto* m = new MadeDirs;
    std::atexit([] {
      MadeDirs& all = Made();
      std::lock_guard<std::mutex> lock(all.mutex);
      std::error_code ignored;
      for (const fs::path& dir : all.dirs) fs::remove_all(dir, ignored);
    });
    return m;
  }();
  return *made;
}

}  // namespace

void RemoveAtExit(const std::string& path) {
  MadeDirs& made = Made();
  std::lock_guard<std::mutex> lock(made.mutex);
  made.dirs.push_back(path);
}

std::string Fill(std::string text, const Placeholders& values) {
  for (const auto& [key, value] : values) {
    for (size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size()) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

void RemoveTree(const std::string& path) {
  // A door that is ending may still append its last log line meanwhile.
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::remove_all(path, ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string MakeDoorDir(const std::string& name, const std::string& drop_file, bool with_data,
                        const std::string& seventh_line) {
  fs::path dir = fs::temp_directory_path() / ("zm_e2e_" + std::to_string(getpid()) + "_" + name);
  // A directory of an earlier test program that had this pid may be there.
  RemoveTree(dir.string());
  fs::create_directories(dir);
  RemoveAtExit(dir.string());
  if (with_data) {
    fs::path data = fs::path(SourceDir()) / "data";
    for (const auto& entry : fs::directory_iterator(data)) {
      if (entry.is_regular_file() && entry.path().filename() != "zorvo1.cfg") {
        fs::copy_file(entry.path(), dir / entry.path().filename());
      }
    }
  }
  std::ofstream cfg(dir / "zorvo1.cfg", std::ios::binary);
  cfg << drop_file << "\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
  if (!seventh_line.empty()) cfg << seventh_line << "\r\n";
  return dir.string();
}

void WriteDoor32Sys(const std::string& path, int comm_type, int handle) {
  std::ofstream(path, std::ios::binary)
      << comm_type << "\r\n" << handle << "\r\n38400\r\nTest BBS\r\n1\r\nJohn Smith\r\nJS\r\n"
      << "100\r\n60\r\n1\r\n1\r\n";
}

void WriteDayWords(const std::string& dir, const std::string& word,
                   const std::vector<std::string>& antonyms) {
  constexpr size_t kRecord = 24;  // bytes of one day-file record
  auto record = [](std::string text) {
    text.resize(kRecord, ' ');
    return text;
  };
  std::string list;
  for (const std::string& a : antonyms) list += record(a);
  for (int day = 1; day <= 31; ++day) {
    std::ofstream(dir + "/ant" + std::to_string(day) + ".dat", std::ios::binary) << record(word);
    std::ofstream(dir + "/anwd" + std::to_string(day) + ".dat", std::ios::binary) << list;
  }
}

bool ProcessGone(pid_t pid, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<pid_t> ProcessesLeftBy(pid_t pid) {
  std::vector<pid_t> left;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is looked at: its file then reads as
    // nothing (read fails with ESRCH).
    std::string stat;
    const int fd = open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) continue;
    stat.assign(buf, size_t(n));
    // pid (comm) state ppid pgrp session ...; comm may hold blanks and ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state;
    long ppid = 0, pgrp = 0, session = 0;
    if (!(fields >> state >> ppid >> pgrp >> session)) continue;
    const pid_t other = pid_t(std::stol(name));
    if (other != pid && (ppid == pid || pgrp == pid || session == pid)) left.push_back(other);
  }
  return left;
}

}  // namespace zm::testing
