// The sysop's side of the watch socket: `zorvo --attach N` and
// `zorvo --nodes` (see watch.h).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console_keys.h"
#include "platform/cp437.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/watch.h"

namespace zm::linux_platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

void WriteOut(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Why a node could not be reached: `line` for the sysop; `distrusted` when
// something at the other end is not the sysop's or root's, so nothing may
// be sent to it nor shown from it.
struct NodeError {
  std::string line;
  bool distrusted = false;
};

// The door directory as a refusal names it.
std::string DoorDirName(const std::string& dir) {
  if (!dir.empty()) return dir;
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string(".");
}

// Opens the run folder of the current directory and checks it is this
// user's or root's, and nobody else's to write. -1 with `error` set.
int OpenTrustedRunDir(const std::string& dir, const std::string& node, NodeError* error) {
  const int fd = watch::OpenRunDir(watch::kRunDir);
  const std::string run = std::string(watch::kRunDir) + "/ in " + DoorDirName(dir);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) {
      error->line = "node " + node + " is not running here (no " + watch::kRunDir + "/)";
    } else if (err == EACCES) {
      error->line = "no permission to watch node " + node + " (" + watch::kRunDir + "/)";
    } else if (err == ELOOP || err == ENOTDIR) {
      error->line = run + " is not a folder (" + std::strerror(err) + ")";
      error->distrusted = true;
    } else {
      error->line = "cannot open " + run + ": " + std::strerror(err);
    }
    return -1;
  }
  if (const std::string fault = watch::RunDirFault(fd, geteuid()); !fault.empty()) {
    close(fd);
    *error = {run + " " + fault, true};
    return -1;
  }
  return fd;
}

// Connects to the node's socket in the run folder open at `run_fd`: by the
// folder's descriptor (/proc/self/fd/N/...), so a path swapped after the
// folder was checked leads nowhere else. The socket file must be the
// sysop's or root's, and so must the process that listens on it
// (SO_PEERCRED). -1 with `error` set.
int ConnectToNode(int run_fd, const std::string& node, NodeError* error) {
  // Each call says its own why: --nodes asks node after node with one.
  *error = {};
  const std::string path = watch::SocketPath(node);
  const std::string name = "node" + node + ".sock";
  struct stat st{};
  if (fstatat(run_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    error->line = errno == EACCES ? "no permission to watch node " + node + " (" + path + ")"
                                  : "node " + node + " is not running here (no " + path + ")";
    return -1;
  }
  if (!S_ISSOCK(st.st_mode)) {
    error->line = path + " is not a socket: no door serves node " + node + " there";
    return -1;
  }
  const uid_t me = geteuid();
  if (!watch::Trusts(me, st.st_uid)) {
    *error = {"the socket " + path + " belongs to uid " + std::to_string(st.st_uid), true};
    return -1;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", run_fd, name.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error->line = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    close(fd);
    if (err == ECONNREFUSED) {
      error->line = "node " + node + " is not running (" + path + " is left from a door that ended)";
    } else if (err == EACCES) {
      error->line = "no permission to watch node " + node + " (" + path + ")";
    } else {
      error->line = "cannot connect to " + path + ": " + std::strerror(err);
    }
    return -1;
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    close(fd);
    *error = {"the user of the door on node " + node + " could not be told", true};
    return -1;
  }
  if (!watch::Trusts(me, cred.uid)) {
    close(fd);
    *error = {"the door on node " + node + " runs as uid " + std::to_string(cred.uid) +
                  ", not you" + (me == 0 ? "" : " or root"),
              true};
    return -1;
  }
  return fd;
}

// Reads what the door sent into `buffer`; false at its end or an error.
bool ReadInto(int fd, std::string& buffer) {
  char buf[16384];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      buffer.append(buf, size_t(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// A status field as the terminal is to show it: code page 437 as UTF-8,
// every control byte (a tab or line end would break the row) as "?", and
// padded with blanks to `width` characters, on the right unless `right`.
// Every code page 437 glyph takes one column.
std::string Column(std::string_view cp437, size_t width, bool right = false) {
  std::string shown;
  size_t chars = 0;
  for (unsigned char c : cp437) {
    shown += c < 32 || c == 127 ? std::string("?") : Cp437Utf8(c);
    ++chars;
  }
  const std::string pad(chars < width ? width - chars : 0, ' ');
  return right ? pad + shown : shown + pad;
}

std::string KeyRecord(const ConsoleKey& k) {
  return std::string{watch::kKey, char(k.ch), char(k.scan), char(k.alt ? 1 : 0)};
}

// The rows of the watcher's terminal; 0 when it cannot say.
int TerminalRows() {
  winsize ws{};
  return ioctl(1, TIOCGWINSZ, &ws) == 0 ? ws.ws_row : 0;
}

std::string RowsRecord(int rows) {
  return std::string{watch::kRows, char((rows >> 8) & 0xFF), char(rows & 0xFF), 0};
}

// The watcher's terminal: raw while attached, the alternate screen, a hint
// on the row below the door's 25 when there is one.
class WatcherTerminal {
 public:
  WatcherTerminal(const std::string& node) : node_(node) {
    tty_ = isatty(0) && tcgetattr(0, &found_) == 0;
    Enter();
  }
  ~WatcherTerminal() { Leave(); }

  void Enter() {
    if (tty_) SetModes(0, RawModes(found_));
    // The window's title says how to leave, whatever the terminal's size.
    WriteOut(1, std::string(kEnterScreen) + "\x1b]2;zorvo node " + node_ +
                    " (Ctrl-] detaches)\a");
    shown_ = true;
  }
  void Leave() {
    if (!shown_) return;
    WriteOut(1, kLeaveScreen);
    if (tty_) SetModes(0, found_);
    shown_ = false;
  }
  // A frame of the door's painter; a full one (it clears the screen)
  // clears the hint too, which is drawn again below the door's rows.
  void Frame(std::string_view bytes) {
    WriteOut(1, bytes);
    if (bytes.find("\x1b[2J") == std::string_view::npos) return;
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > ScreenBuffer::kRows) {
      WriteOut(1, "\x1b" "7\x1b[26;1H\x1b[0mWatching node " + node_ +
                      ": Ctrl-] detaches, the door goes on.\x1b" "8");
    }
  }
  void RunShell(std::string_view above) {
    Leave();
    WriteOut(1, LineEnds(Cp437TextToUtf8(above), found_));
    RunCommandInterpreter(0, 1);
    Enter();
  }
  const termios& found() const { return found_; }

 private:
  std::string node_;
  bool tty_ = false;
  bool shown_ = false;
  termios found_{};
};

}  // namespace

int AttachToNode(const std::string& dir, const std::string& node) {
  if (!dir.empty() && chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "zorvo: cannot enter %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  if (!watch::NodeNamesSocket(node)) {
    std::fprintf(stderr, "zorvo: a node is a number (1 to 5 digits), not \"%s\"\n", node.c_str());
    return 1;
  }
  // Nothing is sent to the node, nor drawn on the terminal, before the
  // folder, the socket and the door behind it are known to be the sysop's.
  NodeError error;
  int fd = -1;
  if (const int run_fd = OpenTrustedRunDir(dir, node, &error); run_fd >= 0) {
    fd = ConnectToNode(run_fd, node, &error);
    close(run_fd);
  }
  if (fd < 0) {
    std::fprintf(stderr, "zorvo: %s%s\n", error.line.c_str(),
                 error.distrusted ? ": refusing to attach" : "");
    return 1;
  }
  // The door paints for the terminal's rows: a terminal of fewer than 25
  // gets the top rows only, never row 25 drawn over its last.
  int rows = TerminalRows();
  if (!SendAll(fd, std::string(1, watch::kWatch) + RowsRecord(rows))) {
    // A door that turns the watcher away says why, and may have closed
    // before the request arrived: its line is still there to read.
    std::string said;
    while (ReadInto(fd, said)) {
    }
    const auto r = watch::TakeRecord(said);
    const std::string why = r && r->first == watch::kText
                                ? r->second
                                : "zorvo: node " + node + " closed the connection";
    std::fprintf(stderr, "%s\n", why.c_str());
    close(fd);
    return 1;
  }
  std::string closing;  // the line printed after the screen is left
  int code = 0;
  {
    WatcherTerminal term(node);
    ConsoleKeyDecoder decoder;
    std::vector<ConsoleKey> keys;
    std::string from_door;
    bool stdin_open = true;
    bool done = false;
    // The door's end: its socket closed, seen by a read or by a send.
    const auto door_ended = [&] {
      if (closing.empty()) closing = "node " + node + "'s door has ended.";
      done = true;
    };
    while (!done) {
      // At least once a second: a resized terminal is noticed then.
      int timeout = 1000;
      if (auto deadline = decoder.Deadline()) {
        auto until = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
        timeout = int(std::clamp<int64_t>(until.count(), 1, 1000));
      }
      pollfd p[2] = {{fd, POLLIN, 0}, {stdin_open ? 0 : -1, POLLIN, 0}};
      if (poll(p, 2, timeout) < 0 && errno != EINTR) break;
      const SteadyClock::time_point now = SteadyClock::now();
      if (p[0].revents != 0) {
        if (!ReadInto(fd, from_door)) door_ended();
        while (auto r = watch::TakeRecord(from_door)) {
          if (r->first == watch::kFrame) {
            term.Frame(r->second);
          } else if (r->first == watch::kText) {
            closing = r->second;
            code = 1;
          } else if (r->first == watch::kRunShell) {
            term.RunShell(r->second);
            decoder.Reset();
            // The door may have ended while the shell ran.
            if (!SendAll(fd, std::string{watch::kShellEnded, 0, 0, 0})) door_ended();
          } else if (r->first == 0) {
            closing = "node " + node + " sent what is not a watch record";
            code = 1;
            done = true;
            break;
          }
        }
      }
      if (p[1].revents != 0) {
        char buf[256];
        const ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0 && !(n < 0 && errno == EINTR)) {
          stdin_open = false;  // no more keys; the screen is still shown
        } else if (n > 0) {
          std::string_view bytes(buf, size_t(n));
          const size_t detach = bytes.find(char(kDetachKey));
          decoder.Feed(bytes.substr(0, detach), now, keys);
          if (detach != std::string_view::npos) {
            closing = "Detached from node " + node + "; the door goes on.";
            done = true;
          }
        }
      }
      decoder.Poll(now, keys);
      std::string out;
      if (const int now_rows = TerminalRows(); now_rows != rows) {
        rows = now_rows;
        out += RowsRecord(rows);
      }
      for (const ConsoleKey& k : keys) out += KeyRecord(k);
      keys.clear();
      if (!out.empty() && !SendAll(fd, out)) door_ended();
    }
  }
  close(fd);
  if (!closing.empty()) std::fprintf(code == 0 ? stdout : stderr, "%s\n", closing.c_str());
  return code;
}

namespace watch {

std::string NodesHeading() {
  return Column("Node", 5) + ' ' + Column("Caller", 25) + ' ' + Column("Alias", 25) + ' ' +
         Column("Left", 8, true) + "  " + Column("Doing", 14) + " Since\n";
}

std::string NodeRow(std::string_view status) {
  std::vector<std::string_view> f;
  size_t at = 0;
  for (size_t tab; (tab = status.find('\t', at)) != std::string_view::npos; at = tab + 1) {
    f.push_back(status.substr(at, tab - at));
  }
  f.push_back(status.substr(at));
  f.resize(6);
  const std::string left = f[3] == "-" ? "-" : std::string(f[3]) + " min";
  return Column(f[0], 5) + ' ' + Column(f[1], 25) + ' ' + Column(f[2], 25) + ' ' +
         Column(left, 8, true) + "  " + Column(f[4], 14) + ' ' + Column(f[5], 0) + '\n';
}

}  // namespace watch

int ListNodes(const std::string& dir) {
  if (!dir.empty() && chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "zorvo: cannot enter %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  NodeError error;
  const int run_fd = OpenTrustedRunDir(dir, "", &error);
  if (run_fd < 0 && error.distrusted) {
    // No socket in a folder others control is asked anything.
    std::fprintf(stderr, "zorvo: %s: not asking its nodes\n", error.line.c_str());
    return 1;
  }
  std::vector<std::string> nodes;
  if (DIR* d = run_fd < 0 ? nullptr : fdopendir(dup(run_fd))) {
    while (dirent* e = readdir(d)) {
      std::string_view name = e->d_name;
      if (!name.starts_with("node") || !name.ends_with(".sock")) continue;
      name.remove_prefix(4);
      name.remove_suffix(5);
      if (watch::NodeNamesSocket(name)) nodes.emplace_back(name);
    }
    closedir(d);
  }
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::fputs(watch::NodesHeading().c_str(), stdout);
  int listed = 0;
  for (const std::string& node : nodes) {
    const int fd = ConnectToNode(run_fd, node, &error);
    if (fd < 0) {
      // A socket left by a door that ended is not listed; one that is not
      // the sysop's is, so a stranger's socket in the folder is noticed.
      if (error.distrusted) {
        std::printf("%s not trusted: %s\n", Column(node, 5).c_str(), error.line.c_str());
        ++listed;
      }
      continue;
    }
    std::string answer;
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (SendAll(fd, std::string(1, watch::kStatus))) {
      while (ReadInto(fd, answer)) {
      }
    }
    close(fd);
    auto r = watch::TakeRecord(answer);
    if (!r) continue;
    if (r->first == watch::kText) {
      std::printf("%s %s\n", Column(node, 5).c_str(), Column(r->second, 0).c_str());
      ++listed;
      continue;
    }
    if (r->first != watch::kStatus) continue;
    std::fputs(watch::NodeRow(r->second).c_str(), stdout);
    ++listed;
  }
  if (run_fd >= 0) close(run_fd);
  if (listed == 0) std::printf("No node is running in this door directory.\n");
  return 0;
}

}  // namespace zm::linux_platform
