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

bool Trusts(uid_t user, uid_t other) { return other == user || other == 0; }

int OpenRunDir(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string RunDirFault(int fd, uid_t user) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return std::string("cannot be looked at: ") + std::strerror(errno);
  if (!Trusts(user, st.st_uid)) return "belongs to uid " + std::to_string(st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "is writable by others";
  return "";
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
    bool readable = false;  // the last look at the sockets found input
    std::string in;
    std::string out;
    size_t sent = 0;
    // What this watcher's terminal shows; watchers at the same state share
    // one painter, so a frame is painted once for all of them.
    std::shared_ptr<ScreenPainter> painter;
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
  // When the sockets are served, and a frame painted, next while output
  // flows; and the platform's wait count when Pump and Present last looked.
  SteadyClock::time_point next_serve{};
  SteadyClock::time_point next_frame{};
  uint64_t pump_waits = 0;
  uint64_t present_waits = 0;
  int present_calls = 0;
  bool any_fresh = false;  // a watcher waits for its first whole frame
  std::function<ConsoleStatus()> status_source;

  SteadyClock::time_point Now() const { return options.clock ? options.clock() : CoarseNow(); }

  void Log(const std::string& line) const {
    if (options.log) options.log(line);
  }

  void Setup();
  void Serve(std::vector<WatcherKey>& keys);
  void Accept();
  void Refuse(int fd, const std::string& line);
  void Read(Conn& c, std::vector<WatcherKey>& keys);
  void Paint(const ScreenBuffer& screen, SteadyClock::time_point now);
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

// The run folder (made 0700 when missing, made 0700 when this user's; it
// must be a folder, not a link, that only this user or root may write),
// then the socket: a stale one (nothing accepts on it) is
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
  const int dir_fd = watch::OpenRunDir(dir);
  if (dir_fd < 0) {
    Log("watch socket: " + dir + "/ is not a folder (" + std::strerror(errno) +
        "): no watch socket");
    return;
  }
  struct stat st{};
  if (fstat(dir_fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 0777) != 0700) {
    fchmod(dir_fd, 0700);
  }
  const std::string fault = watch::RunDirFault(dir_fd, geteuid());
  close(dir_fd);
  if (!fault.empty()) {
    Log("watch socket: " + dir + "/ " + fault + ": no watch socket");
    return;
  }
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
    if (!watch::Trusts(geteuid(), cred.uid)) {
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
    c->readable = true;  // its first byte may be there already
    c->since = c->progress = Now();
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
      c.painter = std::make_shared<ScreenPainter>();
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
      } else if (type == watch::kRows) {
        // A painter of its own for the new size (a resize clears or
        // reflows the terminal anyway): the whole screen again.
        const int rows = uint8_t(c.in[at + 1]) << 8 | uint8_t(c.in[at + 2]);
        auto painter = std::make_shared<ScreenPainter>();
        painter->SetRows(rows);
        c.painter = painter;
        any_fresh = true;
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
      c.progress = Now();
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

// Looks at the sockets once (epoll, no waiting) and serves the ready ones:
// a connection pending on the listening socket is accepted, a watcher with
// input is read; then the limits, and what is queued goes out.
void WatchServer::State::Serve(std::vector<WatcherKey>& keys) {
  const SteadyClock::time_point now = Now();
  next_serve = now + options.present_interval;
  epoll_event ready[32];
  const int n = epoll_wait(epoll_fd, ready, 32, 0);
  bool pending_connection = false;
  for (int i = 0; i < n; ++i) {
    if (ready[i].data.fd == listen_fd) pending_connection = true;
    for (auto& c : conns) {
      if (c->fd == ready[i].data.fd) c->readable = true;
    }
  }
  if (n == 32) {  // more may be ready than were reported
    pending_connection = true;
    for (auto& c : conns) c->readable = true;
  }
  if (pending_connection) Accept();
  for (auto& c : conns) {
    if (c->readable) {
      c->readable = false;
      Read(*c, keys);
    }
    if (c->fd < 0) continue;
    if (c->kind == Kind::kHello && now - c->since > kHelloLimit) {
      Close(*c);
    } else if (c->pending() > 0 && now - c->progress > options.stall_drop) {
      Log("watch socket: dropped a watcher that stopped reading");
      Close(*c);
    } else {
      Flush(*c);
    }
  }
  Sweep();
}

// Paints the screen for the watchers that take frames now. Watchers whose
// painters agree are joined first; a painter is then run once and its
// frame queued for all its watchers that take it. Those of them that do not
// (in the shell, too far behind) keep a copy of the painter as it was, what
// their terminals show.
void WatchServer::State::Paint(const ScreenBuffer& screen, SteadyClock::time_point now) {
  auto takes_frames = [&](const Conn& c) {
    return c.fd >= 0 && c.kind == Kind::kWatcher && !c.in_shell &&
           c.pending() <= options.backlog_limit;
  };
  for (size_t i = 0; i < conns.size(); ++i) {
    Conn& c = *conns[i];
    if (c.painter == nullptr) continue;
    for (size_t j = 0; j < i; ++j) {
      const auto& other = conns[j]->painter;
      if (other != nullptr && other != c.painter && *other == *c.painter) {
        c.painter = other;
        break;
      }
    }
  }
  std::vector<const ScreenPainter*> painted;
  for (auto& conn : conns) {
    const std::shared_ptr<ScreenPainter> painter = conn->painter;
    if (painter == nullptr ||
        std::find(painted.begin(), painted.end(), painter.get()) != painted.end()) {
      continue;
    }
    painted.push_back(painter.get());
    std::vector<Conn*> taking, left;
    for (auto& c : conns) {
      if (c->painter == painter) (takes_frames(*c) ? taking : left).push_back(c.get());
    }
    if (taking.empty()) continue;
    if (!left.empty()) {
      const auto as_was = std::make_shared<ScreenPainter>(*painter);
      painted.push_back(as_was.get());
      for (Conn* c : left) c->painter = as_was;
    }
    const std::string bytes = painter->Paint(screen);
    if (bytes.empty()) continue;
    const std::string record = watch::Record(watch::kFrame, bytes);
    for (Conn* c : taking) {
      if (c->pending() == 0) c->progress = now;  // its queue starts moving now
      c->out += record;
    }
  }
}

void WatchServer::Pump(std::vector<WatcherKey>& keys, bool at_once) {
  State& s = *state_;
  if (s.listen_fd < 0) return;
  // After a wait that polled the sockets (through PollFd) and found
  // nothing, there is nothing to take; between waits the sockets are
  // looked at once every present_interval, and so are the time limits.
  const int found = WaitFound(s.pump_waits, s.epoll_fd);
  s.pump_waits = WaitCount();
  if (found == 0 && !at_once && s.Now() < s.next_serve) return;
  s.Serve(keys);
}

void WatchServer::Present(const ScreenBuffer& screen, bool force) {
  State& s = *state_;
  if (s.conns.empty()) return;
  // Nobody new and no frame forced: while output flows most calls end at
  // the counter, the others at a reading of the coarse clock. After a wait
  // the clock is read at once.
  if (!force && !s.any_fresh) {
    if (s.present_waits == WaitCount() && ++s.present_calls < kPresentEvery) return;
    s.present_calls = 0;
    s.present_waits = WaitCount();
    if (s.Now() < s.next_frame) return;
  }
  const SteadyClock::time_point now = s.Now();
  s.next_frame = now + s.options.present_interval;
  s.any_fresh = false;
  s.Paint(screen, now);
  for (auto& c : s.conns) s.Flush(*c);
  s.Sweep();
}

std::optional<std::chrono::steady_clock::time_point> WatchServer::WakeDeadline() const {
  const State& s = *state_;
  std::optional<SteadyClock::duration> in;
  auto consider = [&](SteadyClock::duration d) {
    if (!in || d < *in) in = d;
  };
  const SteadyClock::time_point now = s.Now();
  for (const auto& c : s.conns) {
    if (c->fd < 0) continue;
    if (c->kind == State::Kind::kHello) consider(c->since + kHelloLimit - now);
    if (c->pending() > 0) consider(std::chrono::seconds(1));
  }
  if (!in) return std::nullopt;
  return std::chrono::steady_clock::now() + std::max(*in, SteadyClock::duration::zero());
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
  if (c->pending() == 0) c->progress = s.Now();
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
    c->painter = std::make_shared<ScreenPainter>();
    s.any_fresh = true;
  }
  NoteWait();
}

}  // namespace zm::linux_platform
