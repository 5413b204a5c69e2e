// Choosing the caller's line and the console's part from what the door was
// given. The order of the rules is the README's table "How the door finds
// its caller".
#include "platform/linux/launch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/linux/linux_platform.h"

namespace zm::linux_platform {

namespace {

bool Usable(FdKind k) {
  return k == FdKind::kSocket || k == FdKind::kTerminal || k == FdKind::kPipe;
}

std::string DropText(const LaunchFacts& f) {
  if (!f.drop_file) return "no drop file";
  std::string text = f.drop_kind.empty() ? std::string("drop file") : f.drop_kind;
  if (!f.drop_problem.empty()) {
    text += " (unread)";
  } else if (f.door32_comm >= 0) {
    text += " comm " + std::to_string(f.door32_comm) + " handle " +
            std::to_string(f.door32_handle);
  } else {
    text += f.port == 0 ? " (local port)" : " port COM" + std::to_string(f.port);
  }
  return text;
}

std::string StdioText(const LaunchFacts& f) {
  if (f.in == f.out) return std::string("stdin and stdout are ") + FdKindName(f.in);
  return std::string("stdin is ") + FdKindName(f.in) + ", stdout " + FdKindName(f.out);
}

LinkSpec Stdio() {
  LinkSpec s;
  s.kind = LinkSpec::Kind::kStdio;
  return s;
}

LinkSpec Fd(int fd) {
  LinkSpec s;
  s.kind = LinkSpec::Kind::kFd;
  s.fd = fd;
  return s;
}

LinkSpec Device(std::string path) {
  LinkSpec s;
  s.kind = LinkSpec::Kind::kDevice;
  s.device = std::move(path);
  return s;
}

// The caller's line, or nullopt for a local game; `why` says what decided.
// `refusal` is set when there is no line at all.
std::optional<LinkSpec> ChooseLine(const LaunchFacts& f, bool& local, std::string& why,
                                   std::string& refusal) {
  local = false;
  const LinkSetting& s = f.setting;
  if (f.connect_fd >= 0) {
    why = "connected to " + f.connect_to + " (--connect)";
    return Fd(f.connect_fd);
  }
  switch (s.line) {
    case LinkSetting::Line::kLocal:
      local = true;
      why = "the link setting says LOCAL";
      return std::nullopt;
    case LinkSetting::Line::kStdio:
      why = "the link setting says STDIO";
      return Stdio();
    case LinkSetting::Line::kFd:
      why = "the link setting says FD:" + std::to_string(s.fd);
      return Fd(s.fd);
    case LinkSetting::Line::kDevice:
      why = "the link setting names " + s.device;
      return Device(s.device);
    case LinkSetting::Line::kAuto:
      break;
  }
  if (!f.drop_file && !f.drop_search_problem.empty()) {
    refusal = f.drop_search_problem;
    return std::nullopt;
  }
  if (!f.drop_file) {
    local = true;
    why = "no drop file: a local game";
    return std::nullopt;
  }
  const long h = f.door32_handle;
  if (f.door32_comm >= 0 && h >= 0 && h <= INT_MAX && f.handle_kind == FdKind::kSocket) {
    why = "the DOOR32.SYS handle " + std::to_string(h) + " is an open socket";
    return Fd(int(h));
  }
  if (f.door32_comm == 1 && h > 2 && h <= INT_MAX && f.handle_kind == FdKind::kTerminal) {
    why = "the DOOR32.SYS handle " + std::to_string(h) + " is an open serial line";
    return Fd(int(h));
  }
  if (Usable(f.in) && Usable(f.out)) {
    why = "the drop file names no other open line and " + StdioText(f);
    return Stdio();
  }
  if (f.door32_comm < 0 && f.port > 0) {
    why = "COM" + std::to_string(f.port) + " and no other line: the serial device";
    return Device("/dev/ttyS" + std::to_string(f.port - 1));
  }
  refusal = "no line to the caller: " +
            (f.drop_problem.empty() ? DropText(f) + " names no open socket and " + StdioText(f)
                                    : f.drop_problem) +
            "; set line 7 of the node configuration (STDIO, FD:n or a device)";
  return std::nullopt;
}

}  // namespace

const char* FdKindName(FdKind kind) {
  switch (kind) {
    case FdKind::kClosed: return "closed";
    case FdKind::kNull: return "/dev/null";
    case FdKind::kSocket: return "a socket";
    case FdKind::kTerminal: return "a terminal";
    case FdKind::kPipe: return "a pipe";
    case FdKind::kFile: return "a file";
    case FdKind::kOther: return "a device";
  }
  return "?";
}

FdKind KindOfDescriptor(int fd) {
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0) return FdKind::kClosed;
  if (S_ISSOCK(st.st_mode)) return FdKind::kSocket;
  if (S_ISFIFO(st.st_mode)) return FdKind::kPipe;
  if (S_ISREG(st.st_mode)) return FdKind::kFile;
  if (S_ISCHR(st.st_mode)) {
    if (isatty(fd)) return FdKind::kTerminal;
    // /dev/null is character device 1,3 on Linux.
    if (major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) return FdKind::kNull;
  }
  return FdKind::kOther;
}

std::string BbsSigns(const LaunchFacts& f) {
  std::string signs;
  auto add = [&signs](const char* sign) { signs += (signs.empty() ? "" : ", ") + std::string(sign); };
  if (f.bbs_environment) add("BBS variables in the environment");
  if (f.handle_kind == FdKind::kSocket || f.inherited_socket) add("an inherited socket");
  if (f.leads_session) add("the door leads its session");
  return signs;
}

LaunchPlan DecideLaunch(const LaunchFacts& f) {
  LaunchPlan plan;
  plan.setting_error = f.setting_error;
  bool local = false;
  std::optional<LinkSpec> line = ChooseLine(f, local, plan.why, plan.refusal);
  const bool terminal = f.in == FdKind::kTerminal && f.out == FdKind::kTerminal;

  if (local) {
    plan.outcome = LaunchPlan::Outcome::kLocalGame;
    if (!terminal) {
      plan.outcome = LaunchPlan::Outcome::kRefuse;
      plan.refusal = "a local game needs the sysop's terminal, and " + StdioText(f) +
                     "; a caller needs a drop file (-D) or a line in the link setting";
      return plan;
    }
    const std::string signs = BbsSigns(f);
    const bool setting_local = f.setting.line == LinkSetting::Line::kLocal;
    if (!f.local_asked && setting_local && f.drop_file && !signs.empty()) {
      // A sample configuration copied beside a BBS's drop file: the
      // terminal is the caller's, and LOCAL would give it the sysop's keys.
      plan.outcome = LaunchPlan::Outcome::kRefuse;
      plan.refusal = "the link setting says LOCAL beside a drop file, and " + signs +
                     ": take LOCAL out of line 7 (or ZORVO_LINK) for a BBS's callers";
      return plan;
    }
    if (!f.local_asked && !setting_local && (!f.sysop_terminal || !signs.empty())) {
      // Whoever started the door made this terminal for it, as a BBS does
      // for a caller: its keys must not reach the sysop's functions.
      plan.outcome = LaunchPlan::Outcome::kRefuse;
      plan.refusal = "no drop file, and this terminal looks like a caller's (" +
                     (signs.empty() ? std::string("the door leads its session") : signs) +
                     "): give the drop file with -D, or start \"zorvo --local\" for a local game";
      return plan;
    }
    plan.console = true;
    return plan;
  }
  if (!line) {
    plan.outcome = LaunchPlan::Outcome::kRefuse;
    return plan;
  }
  if (!f.drop_file) {
    // Without a drop file nothing says who the caller is, what terminal
    // they have or how long they may stay.
    plan.outcome = LaunchPlan::Outcome::kRefuse;
    plan.refusal = !f.drop_search_problem.empty()
                       ? f.drop_search_problem
                       : "there is a line to a caller (" + plan.why +
                             ") but no drop file to say who they are: give it with -D or on line 1";
    return plan;
  }
  plan.outcome = LaunchPlan::Outcome::kCaller;
  plan.link = *line;
  plan.link.telnet = f.setting.telnet && plan.link.kind != LinkSpec::Kind::kDevice;
  plan.link.charset = f.setting.charset;
  plan.link.screen = f.setting.screen;
  // Beside a caller the door's terminal is the sysop's only where the
  // node's setting names the caller's serial device: the BBS then runs on
  // the sysop's own terminal, as with a modem. Every other launch is
  // headless, whoever leads the terminal (a launch shell or a script that
  // does not exec the door looks just like the sysop's shell), and the
  // sysop's seat is a watcher. A terminal the door leads was made for it,
  // never the sysop's.
  const bool same = f.same_as_terminal && f.same_as_terminal(plan.link);
  plan.console = terminal && !f.leads_session && f.setting.line == LinkSetting::Line::kDevice &&
                 plan.link.kind == LinkSpec::Kind::kDevice && !same;
  return plan;
}

namespace {

// Any open descriptor that is a socket.
bool HasInheritedSocket() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return false;
  const int own = dirfd(fds);
  bool found = false;
  while (dirent* e = readdir(fds)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == own || fd > INT_MAX) continue;
    if (KindOfDescriptor(int(fd)) == FdKind::kSocket) found = true;
  }
  closedir(fds);
  return found;
}

bool SameTerminal(const LinkSpec& spec) {
  struct stat console{}, line{};
  if (fstat(0, &console) != 0) return false;
  if (spec.kind == LinkSpec::Kind::kFd) {
    if (spec.fd == 0 || spec.fd == 1) return true;
    if (fstat(spec.fd, &line) != 0) return false;
  } else if (spec.kind == LinkSpec::Kind::kDevice) {
    if (stat(spec.device.c_str(), &line) != 0) return false;
  } else {
    return spec.kind == LinkSpec::Kind::kStdio;
  }
  if (S_ISCHR(console.st_mode) && S_ISCHR(line.st_mode)) {
    return console.st_rdev == line.st_rdev;
  }
  return console.st_dev == line.st_dev && console.st_ino == line.st_ino;
}

}  // namespace

void GatherDescriptorFacts(LaunchFacts& f) {
  f.in = KindOfDescriptor(0);
  f.out = KindOfDescriptor(1);
  if (f.door32_handle >= 0 && f.door32_handle <= INT_MAX) {
    f.handle_kind = KindOfDescriptor(int(f.door32_handle));
  }
  // The terminal is the controlling terminal of our session, and someone
  // else leads that session (the sysop's shell, or a BBS's launch shell).
  const pid_t session = getsid(0);
  f.leads_session = session == getpid();
  f.sysop_terminal = f.in == FdKind::kTerminal && !f.leads_session && tcgetsid(0) == session;
  for (const char* name : {"SBBSNODE", "SBBSNNUM"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') f.bbs_environment = true;
  }
  f.inherited_socket = HasInheritedSocket();
  f.same_as_terminal = SameTerminal;
}

int ConnectTo(std::string_view host_port, std::chrono::milliseconds timeout, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "--connect " + std::string(host_port) + ": " + why;
    return -1;
  };
  std::string host, port;
  if (!host_port.empty() && host_port.front() == '[') {
    size_t close = host_port.find(']');
    if (close == std::string_view::npos || close + 1 >= host_port.size() ||
        host_port[close + 1] != ':') {
      return fail("expected [ADDRESS]:PORT");
    }
    host = std::string(host_port.substr(1, close - 1));
    port = std::string(host_port.substr(close + 2));
  } else {
    size_t colon = host_port.rfind(':');
    if (colon == std::string_view::npos) return fail("expected HOST:PORT");
    host = std::string(host_port.substr(0, colon));
    port = std::string(host_port.substr(colon + 1));
  }
  if (host.empty()) return fail("no host");
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stol(port) < 1 || std::stol(port) > 65535) {
    return fail("the port must be a number from 1 to 65535");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return fail(gai_strerror(rc));
  }
  std::string last = "no address";
  int fd = -1;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      last = std::strerror(errno);
      continue;
    }
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int ready = poll(&p, 1, int(timeout.count()));
      int err = 0;
      socklen_t len = sizeof err;
      if (ready <= 0) {
        err = ETIMEDOUT;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
      }
      rc = err == 0 ? 0 : -1;
      errno = err;
    }
    if (rc == 0) break;
    last = std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) return fail(last);
  // The link sets its own flags; the socket starts blocking like an
  // inherited one, and is not passed on to the sysop's shell.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

std::string DescribeLaunch(const LaunchFacts& f, const LaunchPlan& plan) {
  // What went wrong comes first: a drop file that cannot be read explains
  // every choice after it.
  std::string line = f.drop_problem.empty() ? std::string() : f.drop_problem + "; ";
  if (!f.drop_found.empty()) line += f.drop_found + "; ";
  line += DropText(f) + "; " + StdioText(f) + "; ";
  switch (plan.outcome) {
    case LaunchPlan::Outcome::kLocalGame:
      line += "local game";
      break;
    case LaunchPlan::Outcome::kCaller:
      switch (plan.link.kind) {
        case LinkSpec::Kind::kStdio: line += "link STDIO"; break;
        case LinkSpec::Kind::kFd: line += "link FD:" + std::to_string(plan.link.fd); break;
        case LinkSpec::Kind::kDevice: line += "link " + plan.link.device; break;
        case LinkSpec::Kind::kInert: line += "no link"; break;
      }
      if (plan.link.telnet) line += " TELNET";
      break;
    case LaunchPlan::Outcome::kRefuse:
      line += "refused";
      break;
  }
  if (!plan.why.empty()) line += " (" + plan.why + ")";
  line += plan.console ? "; console: the sysop's terminal" : "; console: headless";
  if (!plan.refusal.empty()) line += "; " + plan.refusal;
  if (!plan.setting_error.empty()) line += "; " + plan.setting_error;
  return line;
}

bool AppendLogLine(const std::string& path, std::string_view node, std::string_view text,
                   const std::string& dir) {
  if (node.empty()) node = "?";
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + " node " + std::string(node) + ": ";
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  // The log is a file of the door directory: the working directory, which
  // a launch makes the door directory, unless the sysop named another.
  std::optional<files::Directory> here;
  try {
    here.emplace(dir);
  } catch (const Failure&) {
    return false;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    // As every file the door writes: never into a FIFO, never through a link
    // out of the door directory.
    const int fd = here->OpenDoorFile(path, O_WRONLY | O_APPEND | O_CREAT,
                                      files::Links::kStayInside).fd;
    if (fd < 0) return false;
    // The nodes take turns: a log that one node moves aside is never moved
    // again by another that opened it a moment before.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat open_file {}, named {};
    const bool current = fstat(fd, &open_file) == 0 &&
                         fstatat(here->fd(), path.c_str(), &named, 0) == 0 &&
                         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
    if (!current) {  // moved aside meanwhile: write to the new one
      close(fd);
      continue;
    }
    if (uintmax_t(open_file.st_size) >= kLogRotateBytes) {
      const std::string old = path + ".1";
      renameat(here->fd(), path.c_str(), here->fd(), old.c_str());
      close(fd);
      continue;
    }
    // One write: lines of several nodes never interleave. A line cut short
    // (a full disk, the file-size limit) is taken back out, so the log
    // holds whole lines only; the lock keeps other nodes out meanwhile.
    const bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size());
    if (!ok) {
      while (ftruncate(fd, open_file.st_size) != 0 && errno == EINTR) {
      }
    }
    close(fd);
    return ok;
  }
  return false;
}

FoundDropFile FindBbsDropFile() {
  FoundDropFile found;
  const char* env = std::getenv("SBBSNODE");
  if (env == nullptr || *env == '\0') return found;
  std::string node_dir = env;
  const int dir = open(env, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    found.problem = "SBBSNODE " + node_dir + " is no directory the door can read (" +
                    std::strerror(errno) + "): give the drop file with -D";
    return found;
  }
  // The newest entry of each name, whatever its case.
  struct Candidate {
    std::string name;
    struct stat st {};
  };
  std::optional<Candidate> door32, door_sys;
  std::string stale;
  const time_t now = time(nullptr);
  if (DIR* list = fdopendir(dup(dir))) {
    while (dirent* e = readdir(list)) {
      std::optional<Candidate>* slot = strcasecmp(e->d_name, "DOOR32.SYS") == 0 ? &door32
                                       : strcasecmp(e->d_name, "DOOR.SYS") == 0   ? &door_sys
                                                                                  : nullptr;
      if (slot == nullptr) continue;
      Candidate c{e->d_name, {}};
      // Never through a link, never a file of another user's: the BBS
      // writes its drop files as the account it runs the door under.
      if (fstatat(dir, e->d_name, &c.st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(c.st.st_mode) ||
          c.st.st_uid != geteuid()) {
        continue;
      }
      const long age = long(now - c.st.st_mtime);
      // A little of the future is a clock step, not a planted file.
      if (age > long(kFreshDropFile.count()) || age < -5) {
        stale += (stale.empty() ? "" : ", ") + c.name + " was written " +
                 std::to_string(age) + " s ago";
        continue;
      }
      if (!*slot || (*slot)->st.st_mtime < c.st.st_mtime) *slot = c;
    }
    closedir(list);
  }
  close(dir);
  const std::optional<Candidate>& take = door32 ? door32 : door_sys;
  if (!node_dir.empty() && node_dir.back() != '/') node_dir += '/';
  if (!take) {
    found.problem = "no drop file of this call in SBBSNODE " + node_dir + " (" +
                    (stale.empty() ? std::string("no DOOR32.SYS or DOOR.SYS of this user's")
                                   : stale + ", so it is an earlier call's") +
                    "): give the drop file with -D";
    return found;
  }
  found.path = node_dir + take->name;
  found.how = "drop file " + found.path + " from SBBSNODE, written " +
              std::to_string(std::max(0L, long(now - take->st.st_mtime))) + " s ago";
  return found;
}

struct QuietTerminals::Kept {
  int fd;
  termios modes;
};

QuietTerminals::QuietTerminals(const std::vector<int>& caller_fds) {
  std::vector<dev_t> seen;
  auto quiet = [&](int fd, bool owned) {
    struct stat st {};
    bool take = isatty(fd) && fstat(fd, &st) == 0 &&
                std::find(seen.begin(), seen.end(), st.st_rdev) == seen.end();
    for (int c : caller_fds) {
      struct stat line {};
      if (take && fstat(c, &line) == 0 && S_ISCHR(line.st_mode) && line.st_rdev == st.st_rdev) {
        take = false;
      }
    }
    termios found{};
    if (!take || tcgetattr(fd, &found) != 0) {
      if (owned) close(fd);
      return;
    }
    seen.push_back(st.st_rdev);
    // A door that is not the terminal's foreground job would be stopped by
    // changing its modes; the change is made all the same. TCSANOW: output
    // nobody reads must not hold the door up.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    const termios raw = RawModes(found);
    const bool set = tcsetattr(fd, TCSANOW, &raw) == 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!set) {
      if (owned) close(fd);
      return;
    }
    kept_.push_back({owned ? fd : fcntl(fd, F_DUPFD_CLOEXEC, 3), found});
  };
  bool controlling_seen = false;
  for (int fd : {0, 1, 2}) {
    const size_t before = kept_.size();
    quiet(fd, false);
    if (kept_.size() > before && tcgetsid(fd) == getsid(0)) controlling_seen = true;
  }
  // /dev/tty is a device of its own name: the terminal behind it may be
  // one already quieted, whose modes it would then "keep" as raw, or the
  // caller's line, which the link sets up itself.
  for (int c : caller_fds) {
    if (isatty(c) && tcgetsid(c) == getsid(0)) controlling_seen = true;
  }
  if (controlling_seen) return;
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty >= 0) quiet(tty, true);
}

QuietTerminals::~QuietTerminals() {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  // Last quieted first: each terminal ends with the modes it was found in.
  for (auto k = kept_.rbegin(); k != kept_.rend(); ++k) {
    if (k->fd < 0) continue;
    tcsetattr(k->fd, TCSANOW, &k->modes);
    close(k->fd);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::vector<int> NoticeDescriptors(const LaunchFacts& f, const LaunchPlan& plan) {
  switch (plan.outcome) {
    case LaunchPlan::Outcome::kLocalGame:
      return {};
    case LaunchPlan::Outcome::kCaller:
      if (plan.link.kind == LinkSpec::Kind::kStdio) return {1};
      if (plan.link.kind == LinkSpec::Kind::kFd) return {plan.link.fd};
      return {};
    case LaunchPlan::Outcome::kRefuse:
      break;
  }
  // No line was chosen: where a caller would be.
  if (f.connect_fd >= 0) return {f.connect_fd};
  if (f.handle_kind == FdKind::kSocket) return {int(f.door32_handle)};
  if (f.out == FdKind::kTerminal || f.out == FdKind::kSocket) return {1};
  return {};
}

void TellCaller(const std::vector<int>& fds, std::string_view line) {
  for (int fd : fds) {
    const bool socket = KindOfDescriptor(fd) == FdKind::kSocket;
    std::string_view rest = line;
    // Never held up by a caller who does not read: half a second at most.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!rest.empty() && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
      const ssize_t n = socket
                            ? send(fd, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                            : write(fd, rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(size_t(n));
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        break;
      }
    }
  }
}

std::vector<int> CallerDescriptors(const LaunchPlan& plan) {
  if (plan.outcome != LaunchPlan::Outcome::kCaller) return {};
  if (plan.link.kind == LinkSpec::Kind::kStdio) return {0, 1};
  if (plan.link.kind == LinkSpec::Kind::kFd) return {plan.link.fd};
  return {};
}

}  // namespace zm::linux_platform
