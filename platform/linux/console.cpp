// The sysop's console on a Linux terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/burst_throttle.h"
#include "platform/console_keys.h"
#include "platform/console_render.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/linux/launch.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal_restore.h"
#include "platform/linux/watch.h"

namespace zm::linux_platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Local-only text kept to repeat on the sysop's own screen at the end.
constexpr size_t kKeptTextLimit = 4096;

// A pipe or a file: where a BBS collects what its doors print (its log).
// A terminal is not, headless: it may be a pty the BBS relays to the
// caller, and the local-only lines name files and paths.
bool IsLogSink(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode));
}

bool Writable(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// Writes everything, retrying interrupted and partial writes; a descriptor
// that someone made non-blocking is waited on for up to a second at a time.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

enum class Written { kAll, kStalled, kGone };

// Writes to the sysop's terminal without ever blocking the door for long: it
// waits for room at most kStallLimit at a time, and writes no more than a
// terminal takes without blocking once it reports room. A terminal that
// stays full (a suspended ssh client) stalls the write; one that fails is gone.
Written WriteToTerminal(int fd, std::string_view bytes) {
  constexpr int kStallLimitMs = 100;
  constexpr size_t kPiece = 256;  // a tty that polls writable takes this much
  while (!bytes.empty()) {
    pollfd p{fd, POLLOUT, 0};
    int r = poll(&p, 1, kStallLimitMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p.revents & (POLLERR | POLLNVAL))) return Written::kGone;
    if (r == 0) return Written::kStalled;
    if ((p.revents & POLLOUT) == 0) return Written::kGone;  // hung up
    ssize_t n = write(fd, bytes.data(), std::min(bytes.size(), kPiece));
    if (n > 0) {
      bytes.remove_prefix(size_t(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    } else {
      return Written::kGone;
    }
  }
  return Written::kAll;
}

}  // namespace

namespace {

// The screen as plain text lines, trailing blanks and leading empty rows
// left out: what the sysop had in view when the shell was asked for, its
// header and hint among it, carried onto their own screen. The lines run to
// the row above the cursor, or further to the last row that holds text (the
// header may stand below the row where the shell is placed).
std::string TextInView(const ScreenBuffer& screen) {
  auto blank = [&](int row, int col) {
    return screen.At(row, col).ch == ' ' || screen.At(row, col).ch == 0;
  };
  int last_row = std::min(screen.cursor_row - 1, ScreenBuffer::kRows);
  for (int row = ScreenBuffer::kRows; row > last_row; --row) {
    bool text = false;
    for (int col = 1; col <= ScreenBuffer::kCols && !text; ++col) text = !blank(row, col);
    if (text) {
      last_row = row;
      break;
    }
  }
  std::string out;
  bool started = false;
  for (int row = 1; row <= last_row; ++row) {
    int last = ScreenBuffer::kCols;
    while (last > 0 && blank(row, last)) --last;
    if (last == 0 && !started) continue;
    started = true;
    for (int col = 1; col <= last; ++col) out += Cp437Utf8(screen.At(row, col).ch);
    out += '\n';
  }
  return out;
}

}  // namespace

bool SameFile(int a, int b) {
  struct stat sa{}, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

struct LinuxConsole::State {
  ConsoleSetup setup;
  bool terminal = false;     // a real terminal shows the console
  bool text_fd_ok = false;   // headless text may go to setup.text_fd
  bool input_gone = false;   // the terminal hung up: no more reads
  bool output_gone = false;  // writes fail: no more painting
  termios found{};           // the sysop's modes, given back at the end
  ScreenPainter painter;
  ConsoleKeyDecoder decoder;
  std::vector<ConsoleKey> decoded;
  std::deque<ConsoleKey> keys;
  std::deque<int> key_from;  // who typed each key: -1 this terminal, else a watcher
  int last_from = -1;        // who typed the key taken last
  std::vector<WatcherKey> watcher_keys;
  const ScreenBuffer* shown_screen = nullptr;  // the buffer presented last
  SteadyClock::time_point last_present{};
  bool repaint = true;       // the next Present paints even if throttled
  winsize size{};
  std::string kept_text;     // local-only lines, repeated at the end
  std::string log_text;      // a local-only line not yet ended, for the log

  bool IsCallers(int fd) const {
    for (int c : setup.caller_fds) {
      if (fd == c || SameFile(fd, c)) return true;
    }
    return false;
  }

  void Write(std::string_view bytes) {
    if (output_gone || bytes.empty()) return;
    switch (WriteToTerminal(setup.out_fd, bytes)) {
      case Written::kAll:
        break;
      case Written::kStalled:
        // What the terminal shows is not known now: paint it all anew once
        // it takes output again.
        painter.Invalidate();
        break;
      case Written::kGone:
        output_gone = true;
        break;
    }
  }

  void EnterRaw() {
    SetModes(setup.in_fd, RawModes(found));
    ArmEmergency(this, setup.in_fd, setup.out_fd, found);
    Write(kEnterScreen);
    painter.Invalidate();
    repaint = true;
  }

  void LeaveRaw() {
    DisarmEmergency(this);
    Write(kLeaveScreen);
    SetModes(setup.in_fd, found);
  }

  // Reads what the terminal has sent, without waiting, into the decoder,
  // and moves decoded keys into the keyboard buffer.
  BurstThrottle checks;  // keyboard polls in a burst share one read

  void Push(const ConsoleKey& k, int from) {
    if (keys.size() >= kKeyBufferSize) return;
    keys.push_back(k);
    key_from.push_back(from);
  }

  // Keys of the sysops watching from other terminals join the buffer in the
  // order they came.
  void PumpWatchers(bool ask) {
    if (setup.watch == nullptr || !ask) return;
    setup.watch->Pump(watcher_keys);
    for (const WatcherKey& k : watcher_keys) Push(k.key, k.watcher);
    watcher_keys.clear();
  }

  void Pump() {
    const SteadyClock::time_point now = CoarseNow();
    const bool ask = !checks.Skip(now);
    PumpWatchers(ask);
    if (!terminal) return;
    for (int round = 0; ask && round < 4 && !input_gone; ++round) {
      pollfd p{setup.in_fd, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || p.revents == 0) break;
      char buf[256];
      ssize_t n = read(setup.in_fd, buf, sizeof buf);
      if (n > 0) {
        decoder.Feed(std::string_view(buf, size_t(n)), now, decoded);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_gone = true;  // hang-up or error: stop polling the terminal
        if (setup.watch != nullptr) setup.watch->RemovePollFd(setup.in_fd);
      }
    }
    decoder.Poll(now, decoded);
    for (const ConsoleKey& k : decoded) Push(k, -1);
    decoded.clear();
  }

  // A resized terminal reflows or clears what it showed: paint it all anew.
  // Asked at once after SIGWINCH, otherwise at most once a second: a
  // terminal that is not the door's controlling one sends no signal.
  SteadyClock::time_point size_asked{};
  void CheckSize() {
    const SteadyClock::time_point asked = SteadyClock::now();
    if (!TakeResizeSignal() && asked - size_asked < std::chrono::seconds(1)) return;
    size_asked = asked;
    winsize now{};
    if (ioctl(setup.out_fd, TIOCGWINSZ, &now) != 0) return;
    if (now.ws_row != size.ws_row || now.ws_col != size.ws_col) {
      size = now;
      painter.Invalidate();
      painter.SetRows(now.ws_row);
    }
  }

  void SinkText(std::string_view text) {
    std::string utf8 = Cp437TextToUtf8(text);
    if (utf8.empty()) return;
    if (text_fd_ok && WriteAll(setup.text_fd, utf8)) return;
    // In the log each line is a line of its own, with the time and the
    // node; the rest of a line waits for its end (or the console's close).
    log_text += utf8;
    for (size_t end; (end = log_text.find('\n')) != std::string::npos;) {
      LogLocalLine(log_text.substr(0, end));
      log_text.erase(0, end + 1);
    }
  }

  void LogLocalLine(std::string_view line) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return;
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    AppendLogLine(setup.log_path, setup.log_node, "local: " + std::string(line));
  }

};

LinuxConsole::LinuxConsole(ConsoleSetup setup) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.setup = std::move(setup);
  const int in = s.setup.in_fd, out = s.setup.out_fd;
  s.terminal = !s.setup.headless && isatty(in) && isatty(out) && !s.IsCallers(in) &&
               !s.IsCallers(out) && tcgetattr(in, &s.found) == 0;
  const int text = s.setup.text_fd;
  s.text_fd_ok = text >= 0 && Writable(text) && IsLogSink(text) && !s.IsCallers(text);
  if (!s.terminal) return;
  InstallEmergencyRestore();
  s.EnterRaw();
  if (s.setup.watch != nullptr) s.setup.watch->AddPollFd(in);
}

LinuxConsole::~LinuxConsole() {
  State& s = *state_;
  if (!s.log_text.empty()) s.LogLocalLine(s.log_text);
  if (!s.terminal) return;
  s.LeaveRaw();
  // The alternate screen is gone with its last picture: a start-up failure,
  // the error notice or the closing line stays readable on the sysop's own.
  s.Write(LineEnds(Cp437TextToUtf8(s.kept_text), s.found));
}

void LinuxConsole::Present(const ScreenBuffer& screen, bool force) {
  State& s = *state_;
  s.shown_screen = &screen;
  if (s.setup.watch != nullptr) {
    // Before the door blocks (a forced present) the watchers' sockets are
    // looked at whatever the keyboard throttle says, so a key that came
    // meanwhile is taken; while output flows only the watch server's own
    // pacing decides, and most pieces cost it a counter.
    if (force) s.PumpWatchers(true);
    s.setup.watch->Present(screen, force);
  }
  if (!s.terminal) return;
  // Keys are read here too, as the BIOS took them while a program was busy:
  // an ESC and the key after it are timed when they come, not when the
  // door next asks.
  s.Pump();
  if (s.output_gone) return;
  const SteadyClock::time_point now = CoarseNow();
  if (!force && !s.repaint && now - s.last_present < kPresentInterval) return;
  s.CheckSize();
  s.Write(s.painter.Paint(screen));
  s.repaint = false;
  // Counted from the end of the write: a slow terminal gets its breath.
  s.last_present = SteadyClock::now();
}

bool LinuxConsole::KeyWaiting() {
  state_->Pump();
  return !state_->keys.empty();
}

std::optional<ConsoleKey> LinuxConsole::PeekKey() {
  state_->Pump();
  if (state_->keys.empty()) return std::nullopt;
  return state_->keys.front();
}

std::optional<ConsoleKey> LinuxConsole::TakeKey() {
  state_->Pump();
  if (state_->keys.empty()) return std::nullopt;
  ConsoleKey k = state_->keys.front();
  state_->keys.pop_front();
  state_->last_from = state_->key_from.front();
  state_->key_from.pop_front();
  return k;
}

bool LinuxConsole::AltHeld() {
  state_->Pump();
  return !state_->keys.empty() && state_->keys.front().alt;
}

void LinuxConsole::LocalText(std::string_view text) {
  State& s = *state_;
  if (!s.terminal) {
    s.SinkText(text);
    return;
  }
  // On the terminal the text is already in the screen buffer; it is kept
  // to be shown again after the alternate screen is left.
  s.kept_text += text;
  if (s.kept_text.size() > kKeptTextLimit) {
    s.kept_text.erase(0, s.kept_text.size() - kKeptTextLimit);
  }
}

void LinuxConsole::Bell() {
  if (state_->terminal) state_->Write("\a");
}

bool LinuxConsole::HasTerminal() const {
  const State& s = *state_;
  return s.terminal || (s.setup.watch != nullptr && s.setup.watch->watchers() > 0);
}

int LinuxConsole::PollFd() const {
  const State& s = *state_;
  // The watch socket's epoll descriptor holds the terminal too.
  if (s.setup.watch != nullptr && s.setup.watch->PollFd() >= 0) return s.setup.watch->PollFd();
  return s.terminal && !s.input_gone ? s.setup.in_fd : -1;
}

void LinuxConsole::SetStatusSource(std::function<ConsoleStatus()> source) {
  if (state_->setup.watch != nullptr) state_->setup.watch->SetStatusSource(std::move(source));
}

std::optional<std::chrono::steady_clock::time_point> LinuxConsole::WakeDeadline() const {
  std::optional<std::chrono::steady_clock::time_point> key = state_->decoder.Deadline();
  if (state_->setup.watch == nullptr) return key;
  std::optional<std::chrono::steady_clock::time_point> watch = state_->setup.watch->WakeDeadline();
  if (!key || (watch && *watch < *key)) return watch;
  return key;
}

void LinuxConsole::RunShell() {
  State& s = *state_;
  // The shell runs where the key that asked for it was typed: on a
  // watcher's terminal, by the watcher, while the door waits here; a
  // hang-up or an order to end stops the wait (the door then ends as
  // after any hang-up; the watcher's shell goes on at its terminal).
  if (s.last_from >= 0 && s.setup.watch != nullptr && s.setup.watch->Attached(s.last_from) &&
      s.shown_screen != nullptr) {
    s.setup.watch->RunShellAt(s.last_from, TextInView(s.painter.shown()), *s.shown_screen,
                              s.watcher_keys,
                              [] { return *TerminateFlag() != 0 || *HangupFlag() != 0; });
    for (const WatcherKey& k : s.watcher_keys) s.Push(k.key, k.watcher);
    s.watcher_keys.clear();
    return;
  }
  if (!s.terminal) return;
  s.decoder.Reset();
  s.LeaveRaw();
  s.Write(LineEnds(TextInView(s.painter.shown()), s.found));
  RunCommandInterpreter(s.setup.in_fd, s.setup.out_fd);
  s.EnterRaw();
}

}  // namespace zm::linux_platform
