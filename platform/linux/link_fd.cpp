// The caller's link on descriptors: a serial device opened by path, or a
// stream (stdin/stdout, or one inherited socket or terminal). One class
// serves all of them; what differs is found out from the descriptors
// themselves (terminal, socket, pipe, modem lines).
//
// Output goes to a user-space queue that is pushed out when it is large (a
// few KB on a terminal line, tens of KB on a socket or pipe) and on Flush(),
// so a display file sent in small pieces still leaves in large write()s.
// Every descriptor is non-blocking; a write that makes no progress for
// LinkOptions::stall_limit, or fails with EPIPE/ECONNRESET/EIO, drops the
// rest of the queue and marks the carrier lost, so a caller who hangs up or
// stops reading never holds the door.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/burst_throttle.h"
#include "platform/caller_charset.h"
#include "platform/failure.h"
#include "platform/telnet.h"

namespace zm::linux_platform {

namespace {

using SteadyClock = std::chrono::steady_clock;
// How long a door told to end (SIGTERM) still waits for a slow peer to take
// the rest of its output, the colour reset of the exit among it.
constexpr std::chrono::milliseconds kTerminateGrace{500};

// Received bytes are held here until the door reads them; beyond this the
// kernel keeps them (the peer is then slowed by its own flow control).
constexpr size_t kReceiveLimit = 64 * 1024;
constexpr size_t kReadChunk = 4096;
// PurgeInput reads at most this many chunks: a peer that floods cannot keep
// the door in the purge.
constexpr int kPurgeChunks = 64;

// Raw mode: bytes pass unchanged both ways, no echo, no line editing, no
// signals from the keyboard, no software flow control. The speed, character
// size, parity, stop bits, hardware flow control and CLOCAL stay as found:
// the BBS set up the line and the door keeps it.
void MakeRaw(termios& t) {
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                         IXOFF | IXANY);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// What one descriptor was like before the link took it: its status flags
// and, for a terminal, its modes. Restored at close.
struct FoundState {
  int fd = -1;
  int flags = 0;
  bool is_tty = false;
  termios modes = {};
};

FoundState Find(int fd) {
  FoundState s;
  s.fd = fd;
  s.flags = fcntl(fd, F_GETFL);
  s.is_tty = tcgetattr(fd, &s.modes) == 0;
  return s;
}

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsPipe(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// write() to a pipe whose reader is gone raises SIGPIPE; block it for the
// call and take a signal it raised, so only the EPIPE result remains.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  const ssize_t n = write(fd, data, size);
  const int err = errno;
  if (n < 0 && err == EPIPE && !sigismember(&old, SIGPIPE)) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      const timespec zero = {0, 0};
      sigtimedwait(&pipe_only, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

struct Descriptors {
  int read_fd = -1;
  int write_fd = -1;
  bool owned = false;  // opened here (a device): closed at Close
};

class FdLink final : public Link {
 public:
  FdLink(const Descriptors& d, const LinkSpec& spec, const LinkOptions& options)
      : read_fd_(d.read_fd), write_fd_(d.write_fd), owned_(d.owned), telnet_(spec.telnet),
        charset_(spec.charset), screen_(spec.screen), options_(options) {
    // Everything is looked at before anything is changed: stdin and stdout
    // may be one terminal, whose modes must be saved only as found.
    found_.push_back(Find(read_fd_));
    if (write_fd_ != read_fd_) found_.push_back(Find(write_fd_));
    for (const FoundState& s : found_) {
      if (s.flags >= 0) fcntl(s.fd, F_SETFL, s.flags | O_NONBLOCK);
      if (s.is_tty) {
        termios raw = s.modes;
        MakeRaw(raw);
        tcsetattr(s.fd, TCSANOW, &raw);
      }
    }
    write_socket_ = IsSocket(write_fd_);
    read_socket_ = IsSocket(read_fd_);
    write_pipe_ = IsPipe(write_fd_);
    flush_threshold_ = write_socket_ || write_pipe_ ? options_.stream_flush_threshold
                                                    : options_.flush_threshold;
    FindModemLines();
    // A telnet server speaks first: the offer to echo and to suppress
    // go-ahead puts the client in character mode before the first screen
    // and before the character-set probe, whose answer must not wait for
    // the caller's Enter.
    if (telnet_) {
      decoder_.Open(tx_);
      Drain();
    }
  }

  ~FdLink() override { Close(); }

  FdLink(const FdLink&) = delete;
  FdLink& operator=(const FdLink&) = delete;

  void Write(std::string_view bytes) override {
    if (lost_ || closed_) {
      stats_.bytes_dropped += bytes.size();
      return;
    }
    if (output_.translates() && !telnet_) {
      output_.Encode(bytes, tx_);  // straight into the queue
    } else if (output_.translates()) {
      translated_.clear();
      output_.Encode(bytes, translated_);
      telnet::Encode(translated_, tx_);
    } else if (telnet_) {
      // Byte 255 is doubled in the bytes actually sent (UTF-8 has none).
      telnet::Encode(bytes, tx_);
    } else {
      tx_.append(bytes);
    }
    wrote_ = true;
    if (tx_.size() - tx_head_ >= flush_threshold_) Drain();
  }

  // A flush comes before the door waits or when what was sent must be out
  // now: the next check asks the system.
  void Flush() override {
    Drain();
    check_next_ = true;
  }

  bool InputWaiting() override {
    if (RxPending() == 0 && CheckIsDue()) Check();
    return RxPending() > 0;
  }

  int ReadChar() override {
    if (RxPending() == 0 && CheckIsDue()) Check();
    if (RxPending() == 0) return -1;
    const int c = uint8_t(rx_[rx_head_++]);
    if (rx_head_ == rx_.size()) {
      rx_.clear();
      rx_head_ = 0;
    }
    return c;
  }

  void PurgeInput() override {
    rx_.clear();
    rx_head_ = 0;
    if (closed_) return;
    if (found_[0].is_tty) tcflush(read_fd_, TCIFLUSH);
    // What has already arrived is purged too; the telnet state goes on, so
    // a command cut by the purge is still taken as a command.
    for (int i = 0; i < kPurgeChunks && !lost_ && ReadOnce(); ++i) {
    }
    rx_.clear();
    rx_head_ = 0;
  }

  bool CarrierLost() override {
    if (lost_ || closed_) return lost_;
    // Unread bytes wait: the last check read everything there was, an end
    // of file behind them too, so nothing a key needs can be asked now.
    // A modem's carrier can drop at any time, and a wait since the last
    // check may have found new input behind the unread keys.
    if (HangupSignalled() || watch_dcd_ || waits_ != WaitCount() ||
        !(RxPending() > 0 && drained_)) {
      if (HangupSignalled() || CheckIsDue()) Check();
    }
    return lost_;
  }

  bool HangUpWakesPoll() const override { return !watch_dcd_; }

  BeforeWait StateBeforeWait() override {
    // A modem's carrier, and a hang-up signal, must be asked for: the poll
    // would not wake for them. Anything else the poll finds at once.
    if (!lost_ && !closed_ && (watch_dcd_ || HangupSignalled())) return Link::StateBeforeWait();
    return {lost_, RxPending() > 0};
  }

  void SetDtr(bool high) override {
    if (closed_) return;
    if (read_socket_ || write_socket_) {
      // A socket has no DTR: lowering it ends the connection for good.
      if (high) return;
      if (read_socket_) shutdown(read_fd_, SHUT_RDWR);
      if (write_socket_ && write_fd_ != read_fd_) shutdown(write_fd_, SHUT_RDWR);
      Lose();
      return;
    }
    if (modem_fd_ < 0) return;  // a pty or a pipe: nothing to drop
    int bits = TIOCM_DTR;
    ioctl(modem_fd_, high ? TIOCMBIS : TIOCMBIC, &bits);
  }

  // The pieces up to the next real check of a display's burst (see
  // CheckIsDue), when the check after the next piece would be answered
  // from the last one: no wait or flush since, nothing received unread.
  int TakeQuietPieces(int pieces) override {
    if (pieces <= 1 || lost_ || closed_ || HangupSignalled() || waits_ != WaitCount() ||
        check_next_ || RxPending() > 0) {
      return 1;
    }
    const int granted = std::min(pieces, kQuietRounds - quiet_rounds_);
    if (granted <= 1) return 1;
    // The check after the last piece counts itself.
    quiet_rounds_ += granted - 1;
    return granted;
  }

  // Nothing is dropped: see Link::DiscardOutput.
  void DiscardOutput() override {}

  CallerTerminal SetUpTerminal(bool takes_escapes) override {
    CallerTerminal t;
    t.utf8 = charset_ == LinkSpec::Charset::kUtf8;
    if (charset_ == LinkSpec::Charset::kDetect && takes_escapes && !lost_ && !closed_) {
      t.probed = true;
      t.utf8 = ProbeUtf8(t.answered);
    }
    // A UTF-8 terminal is taken as xterm-class, a code page 437 one as a
    // BBS terminal, unless the node says which it is.
    t.xterm = screen_ == LinkSpec::Screen::kDetect ? t.utf8 : screen_ == LinkSpec::Screen::kXterm;
    if (!takes_escapes) t.xterm = false;
    output_ = CallerOutput(t.utf8, t.xterm);
    if (t.utf8 && !utf8_input_) {
      // Keys that arrived before the character set was known.
      utf8_input_ = true;
      const std::string raw = rx_.substr(rx_head_);
      rx_.clear();
      rx_head_ = 0;
      input_decoder_.Decode(raw, rx_);
    }
    return t;
  }

  void Close() override {
    if (closed_) return;
    Drain();
    closed_ = true;
    for (auto it = found_.rbegin(); it != found_.rend(); ++it) {
      if (it->is_tty) {
        // Output the caller can no longer take would make close() wait
        // for the driver's drain time.
        if (lost_) tcflush(it->fd, TCOFLUSH);
        tcsetattr(it->fd, TCSANOW, &it->modes);
      }
      if (it->flags >= 0) fcntl(it->fd, F_SETFL, it->flags);
    }
    if (owned_) close(read_fd_);
  }

  int PollFd() const override { return closed_ && owned_ ? -1 : read_fd_; }

  const LinkStats& stats() const { return stats_; }

 private:
  size_t RxPending() const { return rx_.size() - rx_head_; }

  bool HangupSignalled() const {
    return options_.hangup_flag != nullptr && *options_.hangup_flag != 0;
  }

  bool TerminateSignalled() const {
    return options_.terminate_flag != nullptr && *options_.terminate_flag != 0;
  }

  // Gives up what is still queued without calling the line lost.
  void DropQueue() {
    stats_.bytes_dropped += tx_.size() - tx_head_;
    tx_.clear();
    tx_head_ = 0;
  }

  // The terminal with modem lines, if any: DTR goes there, and DCD is
  // watched when the line was not set up to ignore it (CLOCAL clear). A
  // pty has no modem lines (TIOCMGET fails).
  void FindModemLines() {
    for (const FoundState& s : found_) {
      int bits = 0;
      if (!s.is_tty || ioctl(s.fd, TIOCMGET, &bits) != 0) continue;
      modem_fd_ = s.fd;
      watch_dcd_ = (s.modes.c_cflag & CLOCAL) == 0;
      return;
    }
  }

  void Lose() {
    lost_ = true;
    DropQueue();
  }

  // Whether this input or carrier check must ask the system. Between two
  // pieces of a display (output queued since the last check) the first
  // check decides for the few that follow it before the next piece, and
  // most such rounds are answered from the last real check: the door has
  // not waited since, and a real one comes every kQuietRounds pieces.
  // Checks with no output before them (a polling loop, a test) ask.
  bool CheckIsDue() {
    if (waits_ != WaitCount()) {
      // The door has waited: what its wait found on the line is the answer
      // when it polled the line (nothing: as good as a check then).
      round_checks_ = 0;
      check_next_ = false;
      known_ = WaitFound(waits_, read_fd_);
      waits_ = WaitCount();
      if (known_ != 0) return true;
      wrote_ = false;
      quiet_rounds_ = 0;
      return false;
    }
    if (check_next_) {
      round_checks_ = 0;
      return true;
    }
    if (wrote_) {
      wrote_ = false;
      round_checks_ = 1;
      return ++quiet_rounds_ >= kQuietRounds;
    }
    if (round_checks_ > 0 && round_checks_ < kChecksPerRound) {
      ++round_checks_;
      return false;
    }
    round_checks_ = 0;
    return true;
  }

  // One real check of the line, input and carrier in one poll: input that
  // waits is read now, even behind unread keys, so an EOF behind it is a
  // hang-up; a hang-up or an error reported by the poll is one too.
  void Check() {
    waits_ = WaitCount();
    quiet_rounds_ = 0;
    wrote_ = false;
    check_next_ = false;
    const int known = known_;
    known_ = -1;
    if (lost_ || closed_) return;
    if (HangupSignalled()) return Lose();
    pollfd fds[2] = {{read_fd_, POLLIN | POLLRDHUP, 0}, {write_fd_, 0, 0}};
    const nfds_t count = write_fd_ != read_fd_ ? 2 : 1;
    // The wait that just ended polled the line (for the same events): its
    // answer stands, no second poll.
    const bool answered = known > 0 && count == 1;
    if (answered) fds[0].revents = short(known);
    drained_ = true;
    if (answered || poll(fds, count, 0) > 0) {
      if (fds[0].revents & POLLIN) {
        // What has arrived, up to a short read (the socket is empty then);
        // with the far end shut, on as far as the end of file, even
        // behind unread keys.
        const bool shut = (fds[0].revents & (POLLRDHUP | POLLHUP)) != 0;
        int i = 0;
        for (; i < 16; ++i) {
          const size_t n = ReadSome();
          if (n == 0 || (n < kReadChunk && !shut)) break;
        }
        drained_ = i < 16 && !(RxPending() >= kReceiveLimit);
      }
      for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) return Lose();
      }
    }
    if (lost_) return;
    if (watch_dcd_) {
      int bits = 0;
      if (ioctl(modem_fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) == 0) Lose();
    }
  }

  // One non-blocking read into the receive buffer. False when nothing more
  // can be read now (nothing waits, the buffer is full, or the line is gone).
  bool ReadOnce() { return ReadSome() > 0; }

  // One non-blocking read: the bytes it took, 0 when none.
  size_t ReadSome() {
    if (lost_ || closed_) return 0;
    const size_t room = kReceiveLimit > RxPending() ? kReceiveLimit - RxPending() : 0;
    if (room == 0) return 0;
    char buffer[kReadChunk];
    const ssize_t n = read(read_fd_, buffer, std::min(room, sizeof buffer));
    if (n > 0) {
      ++stats_.read_calls;
      stats_.bytes_read += uint64_t(n);
      if (rx_head_ > 0) {  // keep the buffer from creeping forward
        rx_.erase(0, rx_head_);
        rx_head_ = 0;
      }
      const std::string_view got(buffer, size_t(n));
      std::string& data = utf8_input_ ? received_ : rx_;
      if (utf8_input_) received_.clear();
      if (telnet_) {
        decoder_.Feed(got, data);
        // Answers to the client's option commands go out at once, behind
        // whatever output is queued.
        if (decoder_.TakeReplies(tx_)) Drain();
      } else {
        telnet::FoldEnter(got, after_cr_, data);
      }
      if (utf8_input_) input_decoder_.Decode(received_, rx_);
      return size_t(n);
    }
    if (n == 0) {
      Lose();  // end of file: the caller is gone
      return 0;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Lose();  // EIO, ECONNRESET...
    return 0;
  }

  // Asks where the cursor is, sends a zero-width no-break space in UTF-8
  // (EF BB BF) and asks again: a UTF-8 terminal stays put, a code page 437
  // one draws three glyphs. Waits at most probe_wait for both answers;
  // every other byte that comes meanwhile stays a key.
  bool ProbeUtf8(bool& answered) {
    Drain();
    tx_.append("\x1b[6n\xef\xbb\xbf\x1b[6n");
    Drain();
    if (rx_head_ > 0) {  // offsets below stay valid while reading
      rx_.erase(0, rx_head_);
      rx_head_ = 0;
    }
    CursorReport reports[2];
    int found = 0;
    size_t scan = 0;
    const auto deadline = SteadyClock::now() + options_.probe_wait;
    while (found < 2 && !lost_) {
      while (found < 2 && TakeCursorReport(rx_, scan, reports[found])) ++found;
      if (found == 2) break;
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0) break;
      // A full receive buffer takes nothing more: polling again would spin.
      if (RxPending() >= kReceiveLimit) break;
      pollfd in = {read_fd_, POLLIN, 0};
      NoteWait();
      const int r = poll(&in, 1, int(left));
      if (r < 0 && errno != EINTR) break;
      if (r > 0) {
        if ((in.revents & POLLIN) == 0) {
          Lose();
          break;
        }
        for (int i = 0; i < 4 && ReadOnce(); ++i) {
        }
      }
    }
    answered = found == 2;
    return answered && reports[0].row == reports[1].row && reports[0].col == reports[1].col;
  }

  ssize_t WriteSome(const char* data, size_t size) {
    if (write_socket_) return send(write_fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (write_pipe_) return WriteWithoutSigpipe(write_fd_, data, size);
    return write(write_fd_, data, size);
  }

  // Pushes the queue out, waiting in poll() while the peer is slow, but no
  // longer than the stall limit without progress.
  void Drain() {
    if (tx_head_ == tx_.size() || closed_) return;
    if (lost_ || HangupSignalled()) return Lose();
    SteadyClock::time_point last_progress = SteadyClock::now();
    while (tx_head_ < tx_.size()) {
      const ssize_t n = WriteSome(tx_.data() + tx_head_, tx_.size() - tx_head_);
      if (n > 0) {
        ++stats_.write_calls;
        stats_.bytes_written += uint64_t(n);
        tx_head_ += size_t(n);
        last_progress = SteadyClock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) {
        if (HangupSignalled()) return Lose();
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return Lose();  // EPIPE, EIO...
      // Told to end, the door waits only a moment for a slow peer; what it
      // cannot take then is dropped, and the line is not called lost.
      const bool ending = TerminateSignalled();
      const auto limit = ending ? std::min<std::chrono::milliseconds>(options_.stall_limit,
                                                                      kTerminateGrace)
                                : options_.stall_limit;
      const auto waited = SteadyClock::now() - last_progress;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - waited);
      if (left.count() <= 0) return ending ? DropQueue() : Lose();  // the peer stopped reading
      pollfd out = {write_fd_, POLLOUT, 0};
      NoteWait();
      const int r = poll(&out, 1, int(std::min<int64_t>(left.count(), 0x7fffffff)));
      if (r < 0 && errno == EINTR && HangupSignalled()) return Lose();
      if (r > 0 && (out.revents & POLLOUT) == 0 &&
          (out.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return Lose();
      }
    }
    tx_.clear();
    tx_head_ = 0;
  }

  const int read_fd_;
  const int write_fd_;
  const bool owned_;
  const bool telnet_;
  const LinkSpec::Charset charset_;
  const LinkSpec::Screen screen_;
  const LinkOptions options_;
  CallerOutput output_;
  std::string translated_;
  bool utf8_input_ = false;
  Utf8Input input_decoder_;
  std::string received_;
  std::vector<FoundState> found_;
  bool read_socket_ = false;
  bool write_socket_ = false;
  bool write_pipe_ = false;
  size_t flush_threshold_ = 0;  // the options' threshold for the write descriptor's kind
  int modem_fd_ = -1;
  bool watch_dcd_ = false;
  bool lost_ = false;
  // Checks of a display's burst answered without a system call (see
  // CheckIsDue): at most kQuietRounds pieces in a row.
  static constexpr int kQuietRounds = 128;
  // A key check (KeyReady, then ReadKey) asks the link this many times.
  static constexpr int kChecksPerRound = 4;
  bool wrote_ = false;         // output queued since the last check
  int round_checks_ = 0;       // checks of the current round so far
  bool check_next_ = false;    // flushed since the last check
  int known_ = -1;             // what the door's last wait found on the line
  bool drained_ = false;       // the last check read all there was
  int quiet_rounds_ = 0;
  uint64_t waits_ = 0;         // the platform's wait count at the last real check
  bool closed_ = false;
  std::string tx_;
  size_t tx_head_ = 0;
  std::string rx_;
  size_t rx_head_ = 0;
  telnet::Decoder decoder_;
  bool after_cr_ = false;  // the last byte received was a CR
  LinkStats stats_;
};

Descriptors OpenDevice(const std::string& path) {
  if (path.empty()) ThrowErrno("no serial device named", ENOENT);
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    ThrowErrno("cannot open serial device " + path, err);
  }
  if (!isatty(fd)) {
    close(fd);
    ThrowErrno(path + " is not a terminal device", ENOTTY);
  }
  return {fd, fd, true};
}

void RequireOpen(int fd, const std::string& name) {
  if (!DescriptorIsOpen(fd)) ThrowErrno(name + " is not an open descriptor", EBADF);
}

}  // namespace

bool DescriptorIsOpen(int fd) { return fd >= 0 && (fcntl(fd, F_GETFD) != -1 || errno != EBADF); }

std::unique_ptr<Link> OpenLinuxLink(const LinkSpec& spec) { return OpenLinuxLink(spec, LinkOptions()); }

std::unique_ptr<Link> OpenLinuxLink(const LinkSpec& spec, const LinkOptions& options) {
  Descriptors d;
  switch (spec.kind) {
    case LinkSpec::Kind::kInert:
      return MakeInertLink();
    case LinkSpec::Kind::kDevice:
      d = OpenDevice(spec.device);
      break;
    case LinkSpec::Kind::kStdio:
      RequireOpen(0, "standard input");
      RequireOpen(1, "standard output");
      d = {0, 1, false};
      break;
    case LinkSpec::Kind::kFd:
      RequireOpen(spec.fd, "FD:" + std::to_string(spec.fd));
      d = {spec.fd, spec.fd, false};
      break;
  }
  return std::make_unique<FdLink>(d, spec, options);
}

const LinkStats* StatsOf(const Link& link) {
  const auto* fd_link = dynamic_cast<const FdLink*>(&link);
  return fd_link ? &fd_link->stats() : nullptr;
}

}  // namespace zm::linux_platform
