// The door's side of the watch socket: see watch.h.
#include "platform/linux/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/burst_throttle.h"
#include "platform/console_render.h"

namespace zm::linux_platform {

namespace watch {

bool NodeNamesSocket(std::string_view node) {
  return !node.empty() && node.size() <= 5 &&
         node.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string SocketPath(std::string_view node) {
  return std::string(kRunDir) + "/node" + std::string(node) + ".sock";
}

std::string Record(char type, std::string_view payload) {
  std::string r(kRecordHeader, '\0');
  r[0] = type;
  const uint32_t n = uint32_t(payload.size());
  for (int i = 0; i < 4; ++i) r[size_t(1 + i)] = char((n >> (8 * i)) & 0xFF);
  r += payload;
  return r;
}

std::optional<std::pair<char, std::string>> TakeRecord(std::string& buffer) {
  if (buffer.size() < kRecordHeader) return std::nullopt;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(buffer[size_t(1 + i)])) << (8 * i);
  if (n > kMaxRecord) return std::make_pair(char(0), std::string());
  if (buffer.size() < kRecordHeader + n) return std::nullopt;
  std::pair<char, std::string> r(buffer[0], buffer.substr(kRecordHeader, n));
  buffer.erase(0, kRecordHeader + n);
  return r;
}

}  // namespace watch

namespace {

using SteadyClock = std::chrono::steady_clock;

// A connection waits this long for its first byte before it is dropped.
constexpr std::chrono::seconds kHelloLimit{5};
// Bytes read from one connection in one pump; the rest waits for the next.
constexpr size_t kReadPerPump = 4096;

// Makes a status field safe for a tab-separated line: no tabs, no line
// ends, no control bytes (a caller's name comes from the drop file).
std::string Field(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += c < 32 || c == 127 ? '?' : char(c);
  return out;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

struct WatchServer::State {
  enum class Kind { kHello, kWatcher, kClosing };
  struct Conn {
    int fd = -1;
    int id = 0;
    Kind kind = Kind::kHello;
    std::string in;
    std::string out;
    size_t sent = 0;
    ScreenPainter painter;
    bool in_shell = false;   // running the shell at its terminal: no frames
    bool shell_ended = false;
    SteadyClock::time_point since;     // connected
    SteadyClock::time_point progress;  // last time its queue moved
    size_t pending() const { return out.size() - sent; }
  };

  WatchOptions options;
  int listen_fd = -1;
  int epoll_fd = -1;
  std::string path;
  struct stat bound{};
  std::vector<std::unique_ptr<Conn>> conns;
  int next_id = 1;
  SteadyClock::time_point last_present{};
  // Calls of Pump and Present since they last did their work, and the
  // platform's wait count then: between the pieces of a display most calls
  // return before reading a clock.
  int pump_calls = 0;
  uint64_t pump_waits = 0;
  int present_calls = 0;
  static constexpr int kPresentEvery = 32;
  bool any_fresh = false;  // a watcher waits for its first whole frame
  std::function<ConsoleStatus()> status_source;

  void Log(const std::string& line) const {
    if (options.log) options.log(line);
  }

  void Setup();
  void Accept();
  void Refuse(int fd, const std::string& line);
  void Read(Conn& c, std::vector<WatcherKey>& keys);
  void Flush(Conn& c);
  void Close(Conn& c) {
    if (c.fd < 0) return;
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    c.fd = -1;
  }
  void Sweep() {
    std::erase_if(conns, [](const std::unique_ptr<Conn>& c) { return c->fd < 0; });
  }
  Conn* Find(int id) {
    for (auto& c : conns) {
      if (c->id == id && c->fd >= 0) return c.get();
    }
    return nullptr;
  }
  size_t Watchers() const {
    return size_t(std::count_if(conns.begin(), conns.end(), [](const std::unique_ptr<Conn>& c) {
      return c->fd >= 0 && c->kind == Kind::kWatcher;
    }));
  }
  std::string StatusLine() const {
    ConsoleStatus s;
    if (status_source) {
      s = status_source();
    } else {
      s.doing = "starting";
    }
    return Field(options.node) + '\t' + Field(s.name) + '\t' + Field(s.alias) + '\t' +
           (s.minutes_left < 0 ? std::string("-") : std::to_string(s.minutes_left)) + '\t' +
           Field(s.doing) + '\t' + Field(s.since);
  }
};

// The run folder (made 0700 when missing; it must be a folder of this user,
// not a link), then the socket: a stale one (nothing accepts on it) is
// replaced; a live one, or anything that is not a socket, is left alone.
void WatchServer::State::Setup() {
  const std::string& node = options.node;
  if (!watch::NodeNamesSocket(node)) {
    Log("node id \"" + Field(node) + "\" is not a number: no watch socket");
    return;
  }
  const std::string dir = options.run_dir;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    Log("watch socket: cannot make " + dir + "/: " + std::strerror(errno));
    return;
  }
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    Log("watch socket: " + dir + "/ is not a folder of this user: no watch socket");
    return;
  }
  if ((st.st_mode & 0777) != 0700) chmod(dir.c_str(), 0700);
  const std::string where = dir + "/node" + node + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (where.size() >= sizeof addr.sun_path) {
    Log("watch socket: the path " + where + " is too long");
    return;
  }
  std::memcpy(addr.sun_path, where.c_str(), where.size() + 1);
  const auto* sa = reinterpret_cast<const sockaddr*>(&addr);

  if (lstat(where.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      Log("watch socket: " + where + " is not a socket; left alone, no watch socket");
      return;
    }
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int r = probe < 0 ? -1 : connect(probe, sa, sizeof addr);
    const int err = errno;
    if (probe >= 0) close(probe);
    if (r == 0) {
      Log("watch socket: another running door serves node " + node + " on " + where +
          "; this one goes on without a watch socket");
      return;
    }
    if (err != ECONNREFUSED && err != ENOENT) {
      Log("watch socket: " + where + ": " + std::strerror(err) + "; no watch socket");
      return;
    }
    if (err == ECONNREFUSED) {
      unlink(where.c_str());
      Log("watch socket: replaced the stale " + where + " of a door that ended");
    }
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Log(std::string("watch socket: ") + std::strerror(errno));
    return;
  }
  const mode_t old_mask = umask(077);
  const int b = bind(fd, sa, sizeof addr);
  const int bind_err = errno;
  umask(old_mask);
  if (b != 0 || listen(fd, 8) != 0) {
    Log("watch socket: cannot listen on " + where + ": " +
        std::strerror(b != 0 ? bind_err : errno) + "; no watch socket");
    close(fd);
    return;
  }
  chmod(where.c_str(), 0600);
  lstat(where.c_str(), &bound);
  epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  if (epoll_fd < 0 || epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    Log(std::string("watch socket: epoll: ") + std::strerror(errno));
    if (epoll_fd >= 0) close(epoll_fd);
    epoll_fd = -1;
    close(fd);
    unlink(where.c_str());
    return;
  }
  listen_fd = fd;
  path = where;
}

void WatchServer::State::Refuse(int fd, const std::string& line) {
  const std::string r = watch::Record(watch::kText, line);
  // One try: a peer that does not take it at once is not waited for.
  ssize_t ignored = send(fd, r.data(), r.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
  close(fd);
}

void WatchServer::State::Accept() {
  for (;;) {
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: none left; anything else: try again next time
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      Refuse(fd, "zorvo: the watcher's user could not be told");
      continue;
    }
    if (cred.uid != geteuid() && cred.uid != 0) {
      Log("watch socket: refused user id " + std::to_string(cred.uid) + " (process " +
          std::to_string(cred.pid) + "): only this door's user and root may watch");
      Refuse(fd, "zorvo: node " + options.node +
                     "'s console is only for the door's own user and root");
      continue;
    }
    if (conns.size() >= options.max_watchers) {
      Log("watch socket: a watcher turned away: " + std::to_string(conns.size()) +
          " are attached already");
      Refuse(fd, "zorvo: node " + options.node + " has as many watchers as it takes");
      continue;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
      close(fd);
      continue;
    }
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->id = next_id++;
    c->since = c->progress = SteadyClock::now();
    conns.push_back(std::move(c));
  }
}

void WatchServer::State::Read(Conn& c, std::vector<WatcherKey>& keys) {
  char buf[1024];
  size_t taken = 0;
  while (c.fd >= 0 && taken < kReadPerPump) {
    const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      taken += size_t(n);
      if (c.kind != Kind::kClosing) c.in.append(buf, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Close(c);  // the watcher went away (or the socket failed)
    return;
  }
  size_t at = 0;
  if (c.kind == Kind::kHello && !c.in.empty()) {
    const char first = c.in[0];
    at = 1;
    if (first == watch::kWatch) {
      c.kind = Kind::kWatcher;
      any_fresh = true;
    } else if (first == watch::kStatus) {
      c.out += watch::Record(watch::kStatus, StatusLine());
      c.kind = Kind::kClosing;
    } else {
      Close(c);
      return;
    }
  }
  if (c.kind == Kind::kWatcher) {
    for (; at + 4 <= c.in.size(); at += 4) {
      const char type = c.in[at];
      if (type == watch::kKey) {
        ConsoleKey k{uint8_t(c.in[at + 1]), uint8_t(c.in[at + 2]), c.in[at + 3] != 0};
        keys.push_back({k, c.id});
      } else if (type == watch::kShellEnded) {
        c.shell_ended = true;
      }
      // Any other record is not one this door knows: skipped.
    }
  } else if (c.kind == Kind::kClosing) {
    at = c.in.size();
  }
  c.in.erase(0, at);
}

void WatchServer::State::Flush(Conn& c) {
  while (c.fd >= 0 && c.sent < c.out.size()) {
    const ssize_t n =
        send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.sent += size_t(n);
      c.progress = CoarseNow();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      Close(c);
      return;
    }
  }
  if (c.sent == c.out.size()) {
    c.out.clear();
    c.sent = 0;
    if (c.kind == Kind::kClosing) Close(c);
  } else if (c.sent > c.out.size() / 2) {
    c.out.erase(0, c.sent);
    c.sent = 0;
  }
}

WatchServer::WatchServer(WatchOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  state_->Setup();
}

WatchServer::~WatchServer() {
  State& s = *state_;
  for (auto& c : s.conns) s.Close(*c);
  if (s.listen_fd < 0) return;
  close(s.listen_fd);
  close(s.epoll_fd);
  // Only the socket this door made: a door that replaced it after a stall
  // keeps its own.
  struct stat now{};
  if (lstat(s.path.c_str(), &now) == 0 && SameInode(now, s.bound)) unlink(s.path.c_str());
}

bool WatchServer::listening() const { return state_->listen_fd >= 0; }
int WatchServer::PollFd() const { return state_->epoll_fd; }
const std::string& WatchServer::path() const { return state_->path; }

void WatchServer::AddPollFd(int fd) {
  if (state_->epoll_fd < 0 || fd < 0) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  epoll_ctl(state_->epoll_fd, EPOLL_CTL_ADD, fd, &ev);
}

void WatchServer::RemovePollFd(int fd) {
  if (state_->epoll_fd >= 0 && fd >= 0) epoll_ctl(state_->epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
}

void WatchServer::Pump(std::vector<WatcherKey>& keys, bool at_once) {
  State& s = *state_;
  if (s.listen_fd < 0) return;
  // After a wait that polled the sockets (through PollFd) and found
  // nothing, there is nothing to take; before a wait, the wait itself
  // looks. Between the pieces of a display every kPumpEvery-th call does.
  const int found = WaitFound(s.pump_waits, s.epoll_fd);
  const bool waited = s.pump_waits != WaitCount();
  s.pump_waits = WaitCount();
  if (found == 0) {
    if (waited) s.pump_calls = 0;
    if (waited || at_once || ++s.pump_calls < kPumpEvery) return;
  }
  s.pump_calls = 0;
  const SteadyClock::time_point now = CoarseNow();
  s.Accept();
  for (auto& c : s.conns) {
    s.Read(*c, keys);
    if (c->fd < 0) continue;
    if (c->kind == State::Kind::kHello && now - c->since > kHelloLimit) {
      s.Close(*c);
    } else if (c->pending() > 0 && now - c->progress > s.options.stall_drop) {
      s.Log("watch socket: dropped a watcher that stopped reading");
      s.Close(*c);
    } else {
      s.Flush(*c);
    }
  }
  s.Sweep();
}

void WatchServer::Present(const ScreenBuffer& screen, bool force) {
  State& s = *state_;
  if (s.conns.empty()) return;
  // Nobody new and no frame forced: most calls end here, and the others
  // read the coarse clock only.
  if (!force && !s.any_fresh && ++s.present_calls < State::kPresentEvery) return;
  s.present_calls = 0;
  const SteadyClock::time_point now = CoarseNow();
  const bool due = force || s.any_fresh || now - s.last_present >= s.options.present_interval;
  if (!due) return;
  s.any_fresh = false;
  for (auto& c : s.conns) {
    if (c->fd < 0) continue;
    if (c->kind == State::Kind::kWatcher && !c->in_shell &&
        c->pending() <= s.options.backlog_limit) {
      // A watcher behind by more than the limit gets nothing new; its
      // painter still knows what it was sent, so the frame after it has
      // caught up carries every change since.
      const std::string bytes = c->painter.Paint(screen);
      if (!bytes.empty()) {
        if (c->pending() == 0) c->progress = now;  // its queue starts moving now
        c->out += watch::Record(watch::kFrame, bytes);
      }
    }
    s.Flush(*c);
  }
  s.last_present = now;
  s.Sweep();
}

size_t WatchServer::watchers() const { return state_->Watchers(); }

bool WatchServer::Attached(int watcher) const {
  State::Conn* c = state_->Find(watcher);
  return c != nullptr && c->kind == State::Kind::kWatcher;
}

void WatchServer::SetStatusSource(std::function<ConsoleStatus()> source) {
  state_->status_source = std::move(source);
}

void WatchServer::RunShellAt(int watcher, std::string_view above, const ScreenBuffer& screen,
                             std::vector<WatcherKey>& keys, const std::function<bool()>& give_up) {
  State& s = *state_;
  State::Conn* c = s.Find(watcher);
  if (c == nullptr || c->kind != State::Kind::kWatcher) return;
  // Frames already painted go first; then the request, and no frames while
  // the shell has the watcher's terminal.
  if (c->pending() == 0) c->progress = CoarseNow();
  c->out += watch::Record(watch::kRunShell, above);
  c->in_shell = true;
  c->shell_ended = false;
  for (;;) {
    Pump(keys, true);
    Present(screen, false);
    c = s.Find(watcher);
    if (c == nullptr || c->shell_ended || give_up()) break;
    pollfd p{s.epoll_fd, POLLIN, 0};
    poll(&p, 1, 100);
    NoteWait();
  }
  if (c != nullptr) {
    c->in_shell = false;
    c->shell_ended = false;
    // The watcher's terminal comes back to a cleared screen.
    c->painter.Invalidate();
    s.any_fresh = true;
  }
  NoteWait();
}

}  // namespace zm::linux_platform
