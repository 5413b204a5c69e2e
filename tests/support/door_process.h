// The real build/zorvo run as a BBS runs it, for end-to-end tests: a door
// directory, the sysop's console on a pty, the caller on a socket (FD:3) or
// on a pty (STDIO), each side's bytes collected and fed to a terminal model.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/vterm_screen.h"

namespace zm::testing {

// kSocket: a socketpair on descriptor `socket_fd`; kPty: the caller's pty
// on stdin/stdout; kPipes: plain pipes on stdin/stdout; kConnectBack: the
// test listens on a loopback TCP port ("{port}" in args is replaced by it)
// and the connection the door makes is the caller's line; kDevicePty: a pty
// the door opens by its path ("{device}" in args and env is replaced by it),
// as it opens a serial device (ZORVO_LINK names it unless the test sets
// the link itself). kModemOrSocket: kDevicePty beside a console pty that a
// shell leads (a BBS on the sysop's own terminal with a modem: the one
// launch beside a caller whose terminal is the sysop's console), else
// kSocket.
enum class CallerLine { kNone, kSocket, kPty, kPipes, kConnectBack, kDevicePty, kModemOrSocket };

struct DoorRunOptions {
  std::string dir;                  // working directory (the door directory)
  std::vector<std::string> args = {"1"};
  std::vector<std::pair<std::string, std::string>> env;
  CallerLine caller = CallerLine::kModemOrSocket;
  bool console_pty = true;          // false: stdin /dev/null, stderr to a pipe
  int console_rows = 25;            // the console pty is console_rows x 80
  std::string binary;               // default: ZM_BINARY_DIR/zorvo
  // false: ZORVO_LINK is not set for the caller's line, so the node
  // configuration's seventh line (or `env`) decides.
  bool default_link_env = true;
  // With a console pty: false (the default) runs the door as the
  // foreground job of a shell that leads the terminal's session, as when a
  // sysop starts it by hand or a BBS runs on the sysop's terminal; true
  // makes the door the session's leader, as a BBS that makes a pty for a
  // caller does.
  bool console_led_by_door = false;
  // kPty without a console: the door leads the caller's pty's session (a
  // BBS that forkpty()s the door), or a shell does (a BBS that runs doors
  // through "sh -c" on the node's pty).
  bool caller_pty_led_by_door = true;
  int socket_fd = 3;                   // kSocket
  int pty_rows = 25;                   // kPty: the caller's pty is pty_rows x 80
  // kPty: the modes a BBS hands the pty over in (cooked: ICANON, ECHO,
  // ISTRIP, ICRNL, IXON...), instead of openpty's defaults.
  bool bbs_pty_modes = false;
  // kPty without a console: stderr is the caller's pty too (else a pipe,
  // as a BBS that logs what its doors print).
  bool stderr_on_caller_pty = false;
  // Set: the door runs as this user and group (the test must be root; the
  // child ends with 126 when the switch fails).
  std::optional<std::pair<uid_t, gid_t>> run_as;
  // Set: the door is started through /bin/sh -c with this command, as a
  // BBS's launch line or a script that does not exec the door: "{zorvo}"
  // is the binary and "{args}" the arguments, quoted. The shell leads the
  // session of the door's terminal (the console pty, else the caller's
  // pty) and the door is its child; pid() is the door's.
  std::string launch_shell;
  // Descriptors at which the door inherits a socket nobody reads, as BBSes
  // leak their listening socket or the caller's raw socket into a door.
  std::vector<int> leaked_sockets;
  // Set: the door's RLIMIT_FSIZE, the most bytes any file it writes may hold.
  std::optional<rlim_t> file_size_limit;
};

class DoorProcess {
 public:
  explicit DoorProcess(const DoorRunOptions& options);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Reads what both sides have been sent, for up to `wait`.
  void Pump(std::chrono::milliseconds wait = std::chrono::milliseconds(20));
  // Pumps until the caller's bytes (or the console's) contain `text`.
  bool WaitForCaller(const std::string& text,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10));
  bool WaitForConsole(const std::string& text,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // As WaitForCaller, for `text` at or after byte `from` of the caller's
  // bytes (a text that several screens show).
  bool WaitForCallerFrom(size_t from, const std::string& text,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // The screens in order: waits for `text` after the end of the previous
  // NextCaller match and moves past it.
  bool NextCaller(const std::string& text,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10));
  void SendCaller(const std::string& bytes);
  void SendConsole(const std::string& bytes);
  // Closes our end of the caller's line (the caller hangs up).
  void HangUpCaller();
  void Signal(int sig);
  // Waits for the process to end; its exit status (or nullopt on timeout).
  std::optional<int> Wait(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  bool running();
  // While paused, Pump leaves the caller's line unread (a caller whose
  // terminal has stopped taking bytes); the door's sends then back up.
  void PauseCallerReading(bool paused) { caller_paused_ = paused; }
  // Bytes the door has sent that the caller has not read yet.
  size_t CallerUnread() const;
  // The terminal modes of the console's pty (and of the caller's, for a
  // pty caller) as they are now, and as the pty had them before the door
  // started. A slave descriptor is held open, so the modes can be read
  // after the door has ended.
  std::optional<termios> ConsoleTermios() const;
  const termios& console_termios_at_start() const { return console_termios_at_start_; }
  std::optional<termios> CallerTermios() const;
  const termios& caller_termios_at_start() const { return caller_termios_at_start_; }

  // Whether row `row` of the sysop's screen, as a terminal (UTF-8, 80 x 25)
  // shows the console's bytes, held `text` at some moment of the run. The
  // painter skips cells that did not change, so a text on the console is
  // looked for on its screen, not in its bytes.
  bool ConsoleRowShowed(int row, const std::string& text) const;
  // The same for any row.
  bool ConsoleShowed(const std::string& text) const;
  // Pumps until ConsoleRowShowed(row, text): the console is painted after
  // the caller's bytes are sent, so a screen the caller has may not be on
  // the console yet.
  bool WaitForConsoleRow(int row, const std::string& text,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10));

  // The caller's line has reported its end (the door hung up or is gone).
  bool caller_eof() const { return caller_eof_; }

  pid_t pid() const { return pid_; }
  const std::string& caller_bytes() const { return caller_bytes_; }
  const std::string& console_bytes() const { return console_bytes_; }
  const std::string& stderr_bytes() const { return stderr_bytes_; }
  // Why the door could not be started (the working directory or the exec
  // refused), else empty.
  const std::string& start_error() const { return start_error_; }
  VtermScreen& caller_screen() { return caller_screen_; }

 private:
  pid_t pid_ = -1;     // the door
  pid_t waited_ = -1;  // our child: the door, or the shell that runs it
  int caller_fd_ = -1;   // our end of the caller's line (read; and written unless below)
  int caller_write_fd_ = -1;  // kPipes: where the caller's keys go
  int listen_fd_ = -1;        // kConnectBack: until the door has connected
  int console_fd_ = -1;  // pty master of the sysop's console
  int stderr_fd_ = -1;   // when the console is not a pty
  int console_slave_ = -1;  // held open to read the modes after the door ends
  int caller_slave_ = -1;
  termios console_termios_at_start_{}, caller_termios_at_start_{};
  bool caller_paused_ = false;
  bool caller_eof_ = false;
  size_t caller_mark_ = 0;  // where NextCaller looks from
  std::optional<int> status_;
  std::vector<int> leaked_peers_;  // our ends of the leaked sockets
  std::string caller_bytes_, console_bytes_, stderr_bytes_;
  std::string start_error_;
  VtermScreen caller_screen_{25, 80};
};

// `text` with every "{name}" of `values` replaced by its value.
using Placeholders = std::vector<std::pair<std::string, std::string>>;
std::string Fill(std::string text, const Placeholders& values);

// Removes the tree at `path` now, retrying while a door that is ending
// still writes into it; never throws.
void RemoveTree(const std::string& path);

// Removes `path` (a directory made for a test) when the test program exits.
void RemoveAtExit(const std::string& path);

// The door's binary. For a process that runs as another user, a copy in a
// directory of the temporary tree every user may enter: a build inside a
// directory others cannot enter (a clone under /root, or in mktemp -d) is
// out of that user's reach.
std::string ZorvoBinary(bool other_user = false);

// A fresh door directory under the temp dir with zorvo1.cfg (six lines:
// local mode unless `drop_file` is given) and, when `with_data`, the
// shipped art, help and word files.
std::string MakeDoorDir(const std::string& name, const std::string& drop_file = "",
                        bool with_data = false, const std::string& seventh_line = "");

// A DOOR32.SYS at `path`: comm type, handle, speed 38400, caller John Smith
// (alias JS), security 100, 60 minutes, emulation 1 (ANSI).
void WriteDoor32Sys(const std::string& path, int comm_type = 2, int handle = 3);

// The day word files of every day of the month in `dir`: `word` as the word
// of the day and `antonyms` as its list, so a turn does not depend on the date.
void WriteDayWords(const std::string& dir, const std::string& word,
                   const std::vector<std::string>& antonyms);

// Whether the process `pid` has ended (gone, or a zombie) within `deadline`:
// for a door that is not the test's own child.
bool ProcessGone(pid_t pid, std::chrono::milliseconds deadline);

// Processes that the one with `pid` left behind: those whose parent, process
// group or session is `pid` (a door is its session's leader).
std::vector<pid_t> ProcessesLeftBy(pid_t pid);

}  // namespace zm::testing
