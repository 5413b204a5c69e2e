// The Linux links on real descriptors: socketpairs for sockets, pty pairs
// for terminals and serial devices, pipes for stdio, a forked child where a
// signal could kill the process.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#if __has_include(<vterm.h>)
#include <vterm.h>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "platform/linux/linux_platform.h"

namespace zm::linux_platform {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using SteadyClock = std::chrono::steady_clock;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The door's end and the caller's end of a local stream socket.
struct SocketPair {
  SocketPair() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair");
    door = sv[0];
    peer = sv[1];
  }
  ~SocketPair() {
    CloseFd(door);
    CloseFd(peer);
  }
  int door = -1;
  int peer = -1;
};

// A pty: `slave` is the line the door gets, `master` the caller's side.
struct Pty {
  Pty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    path = ttyname(slave);
  }
  ~Pty() {
    CloseFd(master);
    CloseFd(slave);
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

LinkSpec FdSpec(int fd, bool telnet = false) {
  LinkSpec spec;
  spec.kind = LinkSpec::Kind::kFd;
  spec.fd = fd;
  spec.telnet = telnet;
  return spec;
}

LinkSpec DeviceSpec(const std::string& path) {
  LinkSpec spec;
  spec.kind = LinkSpec::Kind::kDevice;
  spec.device = path;
  return spec;
}

LinkOptions QuickOptions() {
  LinkOptions o;
  o.stall_limit = 200ms;
  o.hangup_flag = nullptr;
  o.terminate_flag = nullptr;
  return o;
}

// Reads from `fd` until `want` bytes came or `max` passed.
std::string ReadFd(int fd, size_t want, std::chrono::milliseconds max = 3000ms) {
  std::string got;
  const auto end = SteadyClock::now() + max;
  while (got.size() < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
    if (left.count() <= 0) break;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, want - got.size()));
    if (n <= 0) break;
    got.append(buffer, size_t(n));
  }
  return got;
}

void WriteFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(size_t(n));
  }
}

// Reads from the link, waiting on its descriptor, until `want` bytes came.
std::string ReadLink(Link& link, size_t want, std::chrono::milliseconds max = 3000ms) {
  std::string got;
  const auto end = SteadyClock::now() + max;
  while (got.size() < want && SteadyClock::now() < end) {
    if (link.InputWaiting()) {
      got.push_back(char(link.ReadChar()));
      continue;
    }
    pollfd p = {link.PollFd(), POLLIN, 0};
    poll(&p, 1, 20);
  }
  return got;
}

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 7 + i / 251) & 0xff);
  return s;
}

// ---- Streams on a socket ----

TEST(SocketLink, BytesArriveInOrderBothWays) {
  SocketPair sp;
  auto link = OpenLinuxLink(FdSpec(sp.door), QuickOptions());
  EXPECT_EQ(link->PollFd(), sp.door);
  EXPECT_FALSE(link->InputWaiting());
  EXPECT_EQ(link->ReadChar(), -1);

  // 300 KB in display-file pieces, more than the socket buffer holds.
  const std::string sent = Pattern(300 * 1024);
  std::string received;
  std::thread reader([&] { received = ReadFd(sp.peer, sent.size(), 10s); });
  for (size_t at = 0; at < sent.size(); at += 12) link->Write(std::string_view(sent).substr(at, 12));
  link->Flush();
  reader.join();
  EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size();
  EXPECT_FALSE(link->CarrierLost());

  const std::string typed = "\n\r\xff\x00\x1b[A"s;
  WriteFd(sp.peer, typed);
  EXPECT_EQ(ReadLink(*link, typed.size()), typed);
}

TEST(SocketLink, EnterFromATelnetClientIsOneCr) {
  // CR LF and CR NUL are one Enter, also when the pair is split between
  // two reads; a LF or NUL anywhere else is a byte of its own.
  SocketPair sp;
  auto link = OpenLinuxLink(FdSpec(sp.door), QuickOptions());
  WriteFd(sp.peer, "a\r\nb\r\0c\n\0\r"s);
  EXPECT_EQ(ReadLink(*link, 8), "a\rb\rc\n\0\r"s);
  WriteFd(sp.peer, "\nd\r\r\n"s);
  EXPECT_EQ(ReadLink(*link, 4), "d\r\r"s);
}

// A display file's 12-byte pieces leave in large writes: tens of KB on a
// socket, whose reader is woken once a write; a few KB on a terminal line,
// whose driver may drain at modem speed while the door waits in the write.
TEST(SocketLink, SmallWritesLeaveInLargeWrites) {
  for (const bool pty : {false, true}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    SocketPair sp;
    Pty line;
    auto link = OpenLinuxLink(FdSpec(pty ? line.slave : sp.door), QuickOptions());
    const int peer = pty ? line.master : sp.peer;
    const std::string file = Pattern(256 * 1024);
    std::string received;
    std::thread reader([&] { received = ReadFd(peer, file.size(), 10s); });
    for (size_t at = 0; at < file.size(); at += 12) {
      link->Write(std::string_view(file).substr(at, 12));
    }
    link->Flush();
    reader.join();
    ASSERT_EQ(received.size(), file.size());
    EXPECT_TRUE(received == file);
    const LinkStats* stats = StatsOf(*link);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->bytes_written, file.size());
    const uint64_t per_write = stats->bytes_written / stats->write_calls;
    EXPECT_GE(per_write, 1024u);
    if (pty) {
      EXPECT_LE(per_write, 4096u + 12);
    } else {
      EXPECT_GE(per_write, 16384u);
    }
  }
}

TEST(SocketLink, ClosedPeerIsLostCarrier) {
  struct Case {
    const char* name;
    bool half_close;   // shutdown(SHUT_WR): EOF only, the socket stays
    bool read_first;   // the peer takes what was sent; else its close resets
    bool write_first;  // found out through a write (EPIPE) rather than a poll
  };
  const Case cases[] = {
      {"close, then poll", false, true, false},
      {"close, then write", false, true, true},
      {"half close (EOF only)", true, true, false},
      {"reset (unread data at close), then poll", false, false, false},
      {"reset, then write", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair sp;
    auto link = OpenLinuxLink(FdSpec(sp.door), QuickOptions());
    link->Write("hello");
    link->Flush();
    if (c.read_first) {
      ASSERT_EQ(ReadFd(sp.peer, 5), "hello");
    }
    if (c.half_close) {
      shutdown(sp.peer, SHUT_WR);
    } else {
      CloseFd(sp.peer);
    }
    if (c.write_first) {
      link->Write("are you there?");
      link->Flush();  // EPIPE, without SIGPIPE killing the test
      link->Write("again");
      link->Flush();
    }
    EXPECT_TRUE(link->CarrierLost());
    link->Write("dropped");
    link->Flush();
    EXPECT_TRUE(link->CarrierLost());
  }
}

// Keys typed just before the hang-up do not hide it.
TEST(SocketLink, HangupBehindUnreadKeysIsSeen) {
  SocketPair sp;
  auto link = OpenLinuxLink(FdSpec(sp.door), QuickOptions());
  EXPECT_FALSE(link->CarrierLost());
  WriteFd(sp.peer, "abc");
  shutdown(sp.peer, SHUT_WR);
  ASSERT_TRUE(link->InputWaiting());
  EXPECT_EQ(link->ReadChar(), 'a');
  EXPECT_TRUE(link->CarrierLost());
}

// A display's bursts end where its real checks of the line fall when it
// is sent piece by piece: every 128 pieces after a check, and at once after
// a flush or with received bytes unread.
TEST(SocketLink, DisplayBurstsEndAtTheRealChecks) {
  SocketPair s;
  auto link = OpenLinuxLink(FdSpec(s.door));
  link->Flush();
  EXPECT_EQ(link->TakeQuietPieces(500), 1) << "after a flush the next check asks";
  EXPECT_FALSE(link->InputWaiting());  // a real check
  // One piece and its check, then a key arrives: it is found by the check
  // after the 128th piece, one by one or in bursts.
  link->Write("twelve bytes");
  EXPECT_FALSE(link->InputWaiting());
  ASSERT_EQ(write(s.peer, "k", 1), 1);
  EXPECT_EQ(link->TakeQuietPieces(50), 50);
  link->Write(std::string(50 * 12, 'a'));
  EXPECT_FALSE(link->InputWaiting()) << "answered from the last real check";
  EXPECT_EQ(link->TakeQuietPieces(500), 128 - 51) << "up to the 128th piece";
  link->Write(std::string(77 * 12, 'b'));
  EXPECT_TRUE(link->InputWaiting()) << "the check after the 128th piece asks";
  EXPECT_EQ(link->TakeQuietPieces(500), 1) << "a received byte waits unread";
  EXPECT_EQ(link->ReadChar(), 'k');
  EXPECT_EQ(link->TakeQuietPieces(1), 1);
  EXPECT_EQ(link->TakeQuietPieces(500), 128);
  link->Flush();
  std::string got;
  char buf[4096];
  for (ssize_t n; got.size() < 12 + 127 * 12 && (n = read(s.peer, buf, sizeof buf)) > 0;) {
    got.append(buf, size_t(n));
  }
  EXPECT_EQ(got, "twelve bytes" + std::string(50 * 12, 'a') + std::string(77 * 12, 'b'));
}

TEST(SocketLink, DtrLowShutsTheConnection) {
  SocketPair sp;
  auto link = OpenLinuxLink(FdSpec(sp.door), QuickOptions());
  link->Write("bye");
  link->Flush();
  link->SetDtr(false);
  EXPECT_TRUE(link->CarrierLost());
  EXPECT_EQ(ReadFd(sp.peer, 100), "bye") << "the peer reads what was sent, then EOF";
  char c;
  EXPECT_EQ(read(sp.peer, &c, 1), 0);
  link->SetDtr(true);  // cannot come back
  EXPECT_TRUE(link->CarrierLost());
}

TEST(SocketLink, HangupSignalIsLostCarrier) {
  SocketPair sp;
  volatile int flag = 0;
  LinkOptions options = QuickOptions();
  options.hangup_flag = &flag;
  auto link = OpenLinuxLink(FdSpec(sp.door), options);
  EXPECT_FALSE(link->CarrierLost());
  flag = 1;
  EXPECT_TRUE(link->CarrierLost());
  link->Write("not sent");
  link->Flush();
  EXPECT_EQ(ReadFd(sp.peer, 1, 100ms), "");
}

TEST(SocketLink, PurgeDropsWhatHasArrived) {
  SocketPair sp;
  auto link = OpenLinuxLink(FdSpec(sp.door), QuickOptions());
  WriteFd(sp.peer, "typed ahead");
  pollfd p = {link->PollFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  link->PurgeInput();
  EXPECT_FALSE(link->InputWaiting());
  WriteFd(sp.peer, "Y");
  EXPECT_EQ(ReadLink(*link, 1), "Y");
}

// What the door wrote has been drawn on the local screen already, and the
// queue may hold earlier screens (a clear, a prompt): a stopped display
// drops none of it, so both screens stay in step.
TEST(SocketLink, DiscardKeepsEveryWrittenByte) {
  SocketPair sp;
  auto link = OpenLinuxLink(FdSpec(sp.door), QuickOptions());
  link->Write("\x1b[2Jearlier screen ");
  link->Write("display");
  link->DiscardOutput();
  link->Write(" next");
  link->Flush();
  EXPECT_EQ(ReadFd(sp.peer, 31, 300ms), "\x1b[2Jearlier screen display next");
}

// A peer that never reads fills the socket or pty buffer; the flush gives
// up after the stall limit instead of holding the door.
TEST(StalledPeer, FlushIsBounded) {
  for (bool pty : {false, true}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    SocketPair sp;
    Pty line;
    auto link = OpenLinuxLink(pty ? DeviceSpec(line.path) : FdSpec(sp.door), QuickOptions());
    const auto start = SteadyClock::now();
    const std::string block = Pattern(64 * 1024);
    for (int i = 0; i < 64 && !link->CarrierLost(); ++i) link->Write(block);
    link->Flush();
    const auto took = SteadyClock::now() - start;
    EXPECT_TRUE(link->CarrierLost());
    EXPECT_LT(took, 20s) << "a stalled peer held the flush";
    EXPECT_GT(StatsOf(*link)->bytes_dropped, 0u);
  }
}

// A door told to end (SIGTERM) waits only a moment for a peer that stopped
// reading: then the rest of the queue is dropped, and the line is not lost.
TEST(StalledPeer, TerminateGivesUpTheFlush) {
  SocketPair sp;
  volatile int terminate = 0;
  LinkOptions o = QuickOptions();
  o.stall_limit = 60s;
  o.terminate_flag = &terminate;
  auto link = OpenLinuxLink(FdSpec(sp.door), o);
  terminate = 1;
  const auto start = SteadyClock::now();
  link->Write(Pattern(4 * 1024 * 1024));
  link->Flush();
  EXPECT_LT(SteadyClock::now() - start, 30s) << "the flush waited out the stall limit";
  EXPECT_FALSE(link->CarrierLost());
  EXPECT_GT(StatsOf(*link)->bytes_dropped, 0u);
}

// ---- Telnet on a socket ----

TEST(TelnetLink, DoublesIacOutAndStripsCommandsIn) {
  SocketPair sp;
  LinkSpec spec = FdSpec(sp.door, true);
  auto link = OpenLinuxLink(spec, QuickOptions());
  link->Write("a\xff" "b\r\n");
  link->Flush();
  // The server's offer (WILL ECHO, WILL SGA) comes before any output.
  EXPECT_EQ(ReadFd(sp.peer, 12), "\xff\xfb\x01\xff\xfb\x03" "a\xff\xff" "b\r\n");

  // A command cut between two reads is still dropped whole.
  WriteFd(sp.peer, "\xff\xfb");
  pollfd p = {link->PollFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_FALSE(link->InputWaiting());
  WriteFd(sp.peer, "\x01x\r\ny\r\0\xff\xff\xff\xfa\x18\x00vt100\xff\xf0z"s);
  EXPECT_EQ(ReadLink(*link, 5), "x\ry\r\xff");
  EXPECT_EQ(ReadLink(*link, 1), "z");
  // The client's WILL ECHO was refused on the wire, without a flush.
  EXPECT_EQ(ReadFd(sp.peer, 3), "\xff\xfe\x01");
}

// ---- Streams on a terminal ----

struct ModesOf {
  explicit ModesOf(int fd) {
    tcgetattr(fd, &t);
    flags = fcntl(fd, F_GETFL);
  }
  bool operator==(const ModesOf& o) const {
    return t.c_iflag == o.t.c_iflag && t.c_oflag == o.t.c_oflag && t.c_cflag == o.t.c_cflag &&
           t.c_lflag == o.t.c_lflag && memcmp(t.c_cc, o.t.c_cc, sizeof t.c_cc) == 0 &&
           cfgetospeed(&t) == cfgetospeed(&o.t) && flags == o.flags;
  }
  termios t = {};
  int flags = 0;
};

TEST(TerminalLink, RawModePassesEveryByteAndIsRestored) {
  Pty pty;
  const ModesOf before(pty.slave);
  ASSERT_TRUE(before.t.c_lflag & ECHO) << "a new pty starts in cooked mode";
  auto link = OpenLinuxLink(FdSpec(pty.slave), QuickOptions());

  const std::string out = "a\r\nb\xff\n\x7f\x03";
  link->Write(out);
  link->Flush();
  EXPECT_EQ(ReadFd(pty.master, out.size()), out) << "no CR/NL translation on output";

  const std::string in = "x\n\r\xff\x03\x1a\x11\x13\x7f\x00y"s;
  WriteFd(pty.master, in);
  EXPECT_EQ(ReadLink(*link, in.size()), in) << "no translation, signals or flow control on input";
  EXPECT_EQ(ReadFd(pty.master, 1, 200ms), "") << "no echo";
  EXPECT_FALSE(link->CarrierLost());

  link->Close();
  EXPECT_TRUE(ModesOf(pty.slave) == before) << "modes and flags as found";
}

// stdin and stdout on one terminal: its modes are saved before either is
// changed, so Close puts back the cooked modes, not the raw ones.
TEST(TerminalLink, StdioOnOneTerminalIsRestored) {
  Pty pty;
  const ModesOf before(pty.slave);
  const int saved_in = dup(0), saved_out = dup(1);
  dup2(pty.slave, 0);
  dup2(pty.slave, 1);
  std::string echoed_out, read_in;
  bool raw_while_open = false;
  {
    LinkSpec spec;
    spec.kind = LinkSpec::Kind::kStdio;
    auto link = OpenLinuxLink(spec, QuickOptions());
    raw_while_open = (ModesOf(pty.slave).t.c_lflag & (ECHO | ICANON)) == 0;
    link->Write("\r\n");
    link->Flush();
    echoed_out = ReadFd(pty.master, 2);
    WriteFd(pty.master, "\r");
    read_in = ReadLink(*link, 1);
    link->Close();
  }
  const ModesOf after(pty.slave);
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  EXPECT_TRUE(raw_while_open);
  EXPECT_EQ(echoed_out, "\r\n");
  EXPECT_EQ(read_in, "\r");
  EXPECT_TRUE(after == before);
}

// stdout a pipe whose reader is gone: the write fails with EPIPE and the
// carrier is lost, and SIGPIPE (default action: kill) never fires. Run in
// a child so a failure shows as a signal, not a dead test program.
TEST(PipeLink, ReaderGoneIsLostCarrierWithoutSigpipe) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);  // nobody will read the door's output
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(in[0], 0);
    dup2(out[1], 1);
    LinkSpec spec;
    spec.kind = LinkSpec::Kind::kStdio;
    auto link = OpenLinuxLink(spec, QuickOptions());
    link->Write("hello");
    link->Flush();
    _exit(link->CarrierLost() ? 0 : 1);
  }
  close(out[1]);
  close(in[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(in[1]);
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "carrier not reported lost";
}

// ---- Serial device (a pty stands in for the port) ----

TEST(DeviceLink, TalksRawAndKeepsTheLineSettings) {
  Pty pty;
  termios t;
  tcgetattr(pty.slave, &t);
  cfsetispeed(&t, B2400);
  cfsetospeed(&t, B2400);
  t.c_cflag |= CSTOPB;
  tcsetattr(pty.slave, TCSANOW, &t);
  const ModesOf before(pty.slave);

  auto link = OpenLinuxLink(DeviceSpec(pty.path), QuickOptions());
  const ModesOf open(pty.slave);
  EXPECT_EQ(cfgetospeed(&open.t), speed_t(B2400)) << "speed as found";
  EXPECT_EQ(open.t.c_cflag, before.t.c_cflag) << "line settings as found";
  EXPECT_EQ(open.t.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(open.t.c_oflag & OPOST, 0u);
  EXPECT_EQ(open.t.c_iflag & (ICRNL | IXON), 0u);

  link->Write("ATH\r\xff");
  link->Flush();
  EXPECT_EQ(ReadFd(pty.master, 5), "ATH\r\xff");
  WriteFd(pty.master, "OK\n\r");
  EXPECT_EQ(ReadLink(*link, 4), "OK\n\r");

  link->SetDtr(false);  // a pty has no modem lines: nothing happens
  link->SetDtr(true);
  EXPECT_FALSE(link->CarrierLost());

  // Nor does the driver's output buffer lose what is in it.
  link->Write("queued");
  link->Flush();
  link->DiscardOutput();
  EXPECT_EQ(ReadFd(pty.master, 6), "queued");

  link->Close();
  EXPECT_EQ(link->PollFd(), -1);
  EXPECT_TRUE(ModesOf(pty.slave) == before);
}

TEST(DeviceLink, HangUpOfTheOtherSideIsLostCarrier) {
  Pty pty;
  auto link = OpenLinuxLink(DeviceSpec(pty.path), QuickOptions());
  EXPECT_FALSE(link->CarrierLost());
  CloseFd(pty.master);
  EXPECT_TRUE(link->CarrierLost());
  link->Write("gone");
  link->Flush();
  link->Close();
}

TEST(OpenLinuxLink, RefusesWhatItWasNotGiven) {
  struct Case {
    const char* name;
    LinkSpec spec;
    int err;
  };
  // A descriptor number certainly not open here.
  const int closed_fd = [] {
    int fd = dup(0);
    close(fd);
    return fd;
  }();
  const Case cases[] = {
      {"closed descriptor", FdSpec(closed_fd), EBADF},
      {"missing device", DeviceSpec("/dev/zm-no-such-port"), ENOENT},
      {"not a terminal", DeviceSpec("/dev/null"), ENOTTY},
      {"empty device", DeviceSpec(""), ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      OpenLinuxLink(c.spec);
      ADD_FAILURE() << "opened";
    } catch (const Failure& e) {
      // The number and the text a system_error of the errno gave before.
      EXPECT_EQ(e.number(), FailureForErrno(c.err)) << e.what();
      EXPECT_TRUE(std::string(e.what()).ends_with(std::string(": ") + std::strerror(c.err)))
          << e.what();
    }
  }
  EXPECT_FALSE(DescriptorIsOpen(closed_fd));
  EXPECT_FALSE(DescriptorIsOpen(-1));
  EXPECT_TRUE(DescriptorIsOpen(0));

  auto inert = OpenLinuxLink(LinkSpec{});
  EXPECT_EQ(inert->PollFd(), -1);
  EXPECT_EQ(StatsOf(*inert), nullptr);
}


// ---- The caller's terminal, asked at the start of the session ----

#if __has_include(<vterm.h>)
// A caller's terminal on the far end of the socket: libvterm, in UTF-8 or
// in single-byte mode (a code page 437 terminal draws one glyph per byte),
// reading what the door sends and answering its questions. Keys given are
// typed before the first answer.
class AnsweringTerminal {
 public:
  AnsweringTerminal(int fd, bool utf8, std::string typed_first = "")
      : fd_(fd), vt_(vterm_new(25, 80)), typed_first_(std::move(typed_first)) {
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    vterm_state_reset(vterm_obtain_state(vt_), 1);
    vterm_output_set_callback(vt_, &AnsweringTerminal::Output, this);
    thread_ = std::thread([this] { Run(); });
  }
  ~AnsweringTerminal() {
    stop_ = true;
    thread_.join();
    vterm_free(vt_);
  }
  std::string received() const { return received_; }

 private:
  static void Output(const char* s, size_t len, void* user) {
    auto* self = static_cast<AnsweringTerminal*>(user);
    if (!self->typed_first_.empty()) {
      WriteFd(self->fd_, self->typed_first_);
      self->typed_first_.clear();
    }
    WriteFd(self->fd_, std::string_view(s, len));
  }
  void Run() {
    while (!stop_) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      received_.append(buffer, size_t(n));
      vterm_input_write(vt_, buffer, size_t(n));
    }
  }
  int fd_;
  VTerm* vt_;
  std::string typed_first_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(CallerTerminalProbe, Utf8TerminalIsFoundAndGetsUtf8BothWays) {
  SocketPair sp;
  auto link = OpenLinuxLink(FdSpec(sp.door), QuickOptions());
  CallerTerminal t;
  {
    AnsweringTerminal terminal(sp.peer, true, "4S");
    t = link->SetUpTerminal(true);
  }
  EXPECT_TRUE(t.probed);
  EXPECT_TRUE(t.answered);
  EXPECT_TRUE(t.utf8);
  EXPECT_TRUE(t.xterm) << "a UTF-8 terminal is taken as xterm-class";
  // The keys typed before the answers are kept, and nothing else is.
  EXPECT_EQ(ReadLink(*link, 2), "4S");
  EXPECT_FALSE(link->InputWaiting());
  // From now on text goes out as UTF-8 and a clear homes the cursor.
  link->Write("\x0c\xc9\xcd");
  link->Flush();
  EXPECT_EQ(ReadFd(sp.peer, 13), "\x1b[2J\x1b[H\xe2\x95\x94\xe2\x95\x90");
  // ... and UTF-8 typed comes in as code page 437, split where it may be.
  WriteFd(sp.peer, "\xe2\x96");
  EXPECT_FALSE(link->InputWaiting());
  WriteFd(sp.peer, "\x88y");
  EXPECT_EQ(ReadLink(*link, 2), "\xdby");
}

TEST(CallerTerminalProbe, CodePage437TerminalKeepsItsBytes) {
  SocketPair sp;
  auto link = OpenLinuxLink(FdSpec(sp.door), QuickOptions());
  CallerTerminal t;
  {
    AnsweringTerminal terminal(sp.peer, false);
    t = link->SetUpTerminal(true);
  }
  EXPECT_TRUE(t.answered);
  EXPECT_FALSE(t.utf8);
  EXPECT_FALSE(t.xterm);
  link->Write("\x0c\xc9\xff");
  link->Flush();
  EXPECT_EQ(ReadFd(sp.peer, 3), "\x0c\xc9\xff");
}

TEST(CallerTerminalProbe, SilentTerminalFallsBackWithinTheWait) {
  SocketPair sp;
  LinkOptions options = QuickOptions();
  options.probe_wait = 300ms;
  auto link = OpenLinuxLink(FdSpec(sp.door, true), options);
  WriteFd(sp.peer, "\xff\xfb\x01" "1");  // a telnet option and a key
  const CallerTerminal t = link->SetUpTerminal(true);
  EXPECT_TRUE(t.probed);
  EXPECT_FALSE(t.answered);
  EXPECT_FALSE(t.utf8);
  // The server's offer, the probe, and the refusal of the client's WILL ECHO
  // read during the probe.
  EXPECT_EQ(ReadFd(sp.peer, 20),
            "\xff\xfb\x01\xff\xfb\x03\x1b[6n\xef\xbb\xbf\x1b[6n\xff\xfe\x01");
  EXPECT_EQ(ReadLink(*link, 1), "1");
  // Code page 437 on telnet: 255 is doubled in what is sent.
  link->Write("\xff");
  link->Flush();
  EXPECT_EQ(ReadFd(sp.peer, 2), "\xff\xff");
}
#endif

// The node's setting decides without asking; an ASCII caller is never sent
// an escape code, not even the clear of an xterm-class terminal.
TEST(CallerTerminalProbe, NodeSettingAndAsciiCallersAskNothing) {
  struct Case {
    const char* name;
    LinkSpec::Charset charset;
    LinkSpec::Screen screen;
    bool takes_escapes;
    bool utf8, xterm;
    std::string sent;
  };
  const Case cases[] = {
      {"UTF8", LinkSpec::Charset::kUtf8, LinkSpec::Screen::kDetect, true, true, true,
       "\x1b[2J\x1b[H\xe2\x95\x94"},
      {"UTF8 BBS", LinkSpec::Charset::kUtf8, LinkSpec::Screen::kBbs, true, true, false,
       "\x0c\xe2\x95\x94"},
      {"CP437 XTERM", LinkSpec::Charset::kCp437, LinkSpec::Screen::kXterm, true, false, true,
       "\x1b[2J\x1b[H\xc9"},
      {"ASCII caller, UTF8 XTERM node", LinkSpec::Charset::kUtf8, LinkSpec::Screen::kXterm,
       false, true, false, "\x0c\xe2\x95\x94"},
      {"ASCII caller, nothing set", LinkSpec::Charset::kDetect, LinkSpec::Screen::kDetect,
       false, false, false, "\x0c\xc9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair sp;
    LinkSpec spec = FdSpec(sp.door);
    spec.charset = c.charset;
    spec.screen = c.screen;
    auto link = OpenLinuxLink(spec, QuickOptions());
    const CallerTerminal t = link->SetUpTerminal(c.takes_escapes);
    EXPECT_FALSE(t.probed);
    EXPECT_EQ(t.utf8, c.utf8);
    EXPECT_EQ(t.xterm, c.xterm);
    link->Write("\x0c\xc9");
    link->Flush();
    EXPECT_EQ(ReadFd(sp.peer, c.sent.size() + 1, 300ms), c.sent);
  }
}

}  // namespace
}  // namespace zm::linux_platform
