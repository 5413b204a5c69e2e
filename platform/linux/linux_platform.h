// The real platform on Linux: console on the sysop's terminal, BIOS-style
// clock, links on serial devices, stdin/stdout and inherited sockets, and the
// signal handlers.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zm::linux_platform {

// Installs the handlers: SIGHUP and SIGPIPE mark the carrier lost, SIGTERM
// and SIGINT ask the door to leave through ExitToBBS; fatal signals restore
// the console terminal before the default action.
void InstallSignalHandlers();
// A write past the file-size limit (ulimit -f) fails with EFBIG, which the
// callers undo and report, instead of killing the process part way through
// a file. The door and the sysop's commands both set this.
void IgnoreFileSizeSignal();
// True once after each SIGWINCH (and before the first look); always true
// when InstallSignalHandlers has not run, as nothing else would tell.
bool TakeResizeSignal();
const volatile int* HangupFlag();
// The read end of the pipe the signal handlers write to (-1 before
// InstallSignalHandlers), which every wait for input polls too, and the
// drain of what it holds.
int SignalWakeFd();
void TakeSignalWakes();
const volatile int* TerminateFlag();

// ---- The caller's link ----

// How a link behaves under load. The defaults are what the door uses; tests
// shorten the stall limit.
struct LinkOptions {
  // A flush that makes no progress for this long (the peer stopped reading)
  // drops what is left and reports the carrier lost.
  std::chrono::milliseconds stall_limit{5000};
  // Write() pushes the queue out once it holds this many bytes: on a
  // terminal or serial line, whose driver holds a few KB and may drain at
  // modem speed, a push that must wait stays short ...
  size_t flush_threshold = 4096;
  // ... and on a socket or a pipe, whose peer (the BBS's telnet or SSH
  // server) reads at memory speed from a buffer of hundreds of KB, a
  // display leaves in few large writes: each write() costs a system call
  // and a wake-up of the reader whatever its size.
  size_t stream_flush_threshold = 32768;
  // Set by SIGHUP/SIGPIPE; a set flag is a lost carrier. May be null.
  const volatile int* hangup_flag = HangupFlag();
  // Set by SIGTERM/SIGINT: the door is told to end, so a flush that would
  // have to wait for a slow peer gives up at once. May be null.
  const volatile int* terminate_flag = TerminateFlag();
  // How long the terminal probe of SetUpTerminal waits for the two cursor
  // reports; a terminal that has not answered by then is taken as code
  // page 437.
  std::chrono::milliseconds probe_wait{750};
};

// Counters of one link, for benchmarks and tests.
struct LinkStats {
  uint64_t write_calls = 0;    // write()/send() system calls that moved bytes
  uint64_t bytes_written = 0;  // bytes the descriptor took
  uint64_t bytes_dropped = 0;  // queued bytes dropped (stall, hang-up, discard)
  uint64_t read_calls = 0;     // read() calls that returned data
  uint64_t bytes_read = 0;     // raw bytes read (before telnet decoding)
};

// Opens the link `spec` names:
//   kInert   a link that drops everything (MakeInertLink);
//   kDevice  a serial device by path: raw mode with speed, character size,
//            parity, stop bits, flow control and CLOCAL as found; DCD watched
//            when the device has modem lines and CLOCAL is clear;
//   kStdio   the caller on stdin (read) and stdout (write);
//   kFd      one inherited descriptor, read and written (a socket, a tty).
// Terminals are put in raw mode and every descriptor gets O_NONBLOCK; Close
// (or the destructor) restores both. Descriptors of kStdio and kFd are never
// closed. Throws Failure (the number of the errno, "<what>: <strerror>")
// when the device cannot be opened or a descriptor is not open (a door
// never talks to a descriptor it was not given). Failure is a
// std::runtime_error, as Platform::open_link promises.
std::unique_ptr<Link> OpenLinuxLink(const LinkSpec& spec);
std::unique_ptr<Link> OpenLinuxLink(const LinkSpec& spec, const LinkOptions& options);

// The counters of a link OpenLinuxLink made, or null for any other link.
const LinkStats* StatsOf(const Link& link);

// True when `fd` is an open descriptor of this process.
bool DescriptorIsOpen(int fd);

// ---- Clock ----

// BIOS ticks for a time of day: floor(ms * 1573040 / 86400000), never more
// than a day's count less one (a leap second stays in the last tick).
uint32_t TicksSinceMidnight(std::chrono::milliseconds since_midnight);

// Local wall-clock time, poll() waits, nanosleep. The tick count starts
// from the local time of day at its first reading and then runs on the
// monotonic clock, so a step of the wall clock (a time server's correction,
// a daylight-saving change) neither ends a session nor gives a caller an
// hour; it wraps at midnight of that count like the BIOS's.
class LinuxClock final : public Clock {
 public:
  uint32_t BiosTicks() override;
  std::string DateText() override;
  std::string TimeText() override;
  void Sleep(std::chrono::milliseconds duration) override;
  // Returns early on input, hang-up or error on one of `fds`, or a signal.
  void WaitForInput(std::span<const int> fds, std::chrono::milliseconds max) override;

 private:
  bool started_ = false;
  int64_t start_ms_of_day_ = 0;
  std::chrono::steady_clock::time_point start_;
};

// ---- The sysop's console ----

class WatchServer;  // platform/linux/watch.h

// Where the console lives. The door passes the caller's descriptors so the
// console never takes the caller's line for the sysop's terminal.
struct ConsoleSetup {
  int in_fd = 0;   // the sysop's keyboard
  int out_fd = 1;  // the sysop's screen
  // Where lines "on the local console only" go when headless: this
  // descriptor (stderr) when it is a pipe or a file open for writing and
  // not the caller's line; otherwise (closed, read-only, /dev/null, a
  // terminal, a socket) appended to `log_path`.
  int text_fd = 2;
  std::string log_path = "zorvo.log";
  // The node named on those lines in the log (AppendLogLine).
  std::string log_node = "?";
  // Descriptors that carry the caller: {0, 1} when the link is STDIO, the
  // socket of FD:n. A console descriptor that is one of them, or the same
  // open file (device and inode), makes the console headless.
  std::vector<int> caller_fds;
  // Headless whatever the descriptors are.
  bool headless = false;
  // The node's watch socket: sysops on other terminals see the screen and
  // type keys into the same keyboard buffer. May be null; not owned.
  WatchServer* watch = nullptr;
};

// True when both descriptors are open and name the same file (st_dev and
// st_ino): a dup, the same pipe or socket, or the same terminal device.
bool SameFile(int a, int b);

// The console on the sysop's terminal: raw mode (no echo, no line editing,
// no signal keys, no CR translation), the alternate screen, the screen
// buffer painted in colour, keys decoded to BIOS values. The terminal is
// given back as found on every way out: the destructor, exit(), a fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), and around the shell.
// Headless (no terminal, or the terminal is the caller's) it paints nothing,
// reads no keys and sends the local-only lines to the text sink.
class LinuxConsole final : public Console {
 public:
  // Keys buffered at most, like the BIOS type-ahead buffer; extras are lost.
  static constexpr size_t kKeyBufferSize = 64;
  // Unforced presents closer together than this are skipped.
  static constexpr std::chrono::milliseconds kPresentInterval{20};

  explicit LinuxConsole(ConsoleSetup setup = {});
  ~LinuxConsole() override;
  LinuxConsole(const LinuxConsole&) = delete;
  LinuxConsole& operator=(const LinuxConsole&) = delete;

  void Present(const ScreenBuffer& screen, bool force) override;
  bool KeyWaiting() override;
  std::optional<ConsoleKey> PeekKey() override;
  std::optional<ConsoleKey> TakeKey() override;
  bool AltHeld() override;
  void LocalText(std::string_view text) override;
  void Bell() override;
  bool HasTerminal() const override;
  void RunShell() override;
  int PollFd() const override;

  // When a pending ESC or sequence settles (a lone Escape is delivered
  // then); nullopt when nothing is pending. For waits that want to wake then.
  std::optional<std::chrono::steady_clock::time_point> WakeDeadline() const override;
  void SetStatusSource(std::function<ConsoleStatus()> source) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- A sysop's terminal (the console's, and a watcher's) ----

// Alternate screen (xterm 1049: saves the sysop's screen), no auto-wrap (a
// glyph in the last column never scrolls), cursor shown.
inline constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[?25h";
// Default pen, auto-wrap and cursor back, the sysop's own screen back.
inline constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// The terminal modes `found` with everything that would interpret keys
// turned off; output processing stays as found.
termios RawModes(const termios& found);
// tcsetattr after output drains, retried when interrupted.
bool SetModes(int fd, const termios& modes);
// Line feeds of `text` as a terminal in `modes` needs them.
std::string LineEnds(std::string_view text, const termios& modes);
// Runs $SHELL (else /bin/sh) on the terminal `in`/`out` in its own
// foreground process group and waits for it.
void RunCommandInterpreter(int in, int out);

// Async-signal-safe: gives the console terminal its modes back and leaves
// the alternate screen, if a LinuxConsole holds it. For handlers of signals
// that end the process.
void RestoreConsoleTerminal();

}  // namespace zm::linux_platform
