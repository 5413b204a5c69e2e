// How the door finds its caller on Linux. A BBS starts a native door in
// one of a handful of ways (the caller on a pty, on pipes, on an inherited
// socket, on a socket the door connects back to, on a serial device), and
// its drop file does not always say which. The door looks at what it was
// actually given, chooses the caller's line and decides whether the
// terminal it runs on is the sysop's, so that no caller ever reaches the
// sysop's keys. The decision is a pure function of the facts, so it can be
// tested as a table; gathering the facts is separate.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/link.h"

namespace zm::linux_platform {

// ---- The node's link setting ----

struct LinkSetting {
  enum class Line { kAuto, kLocal, kStdio, kFd, kDevice };
  Line line = Line::kAuto;  // kAuto: the door chooses
  int fd = -1;              // kFd
  std::string device;       // kDevice
  bool telnet = false;
  LinkSpec::Charset charset = LinkSpec::Charset::kDetect;
  LinkSpec::Screen screen = LinkSpec::Screen::kDetect;
  bool dorinfo_rbbs = false;  // DORINFO=RBBS
  bool names_line() const;
};

// Reads the setting's words (see link_setting.cpp); blanks and case do not
// matter. Unknown words give nullopt and, when `error` is given, a message
// for the sysop.
std::optional<LinkSetting> ParseLinkSetting(std::string_view text, std::string* error = nullptr);

// ---- What the door was given ----

enum class FdKind { kClosed, kNull, kSocket, kTerminal, kPipe, kFile, kOther };
const char* FdKindName(FdKind kind);
FdKind KindOfDescriptor(int fd);

struct LaunchFacts {
  // The node's setting (already parsed); `setting_error` when it named no
  // link the door knows.
  LinkSetting setting;
  std::string setting_error;
  // The drop file, when one was named.
  bool drop_file = false;
  std::string drop_kind;     // "DOOR32.SYS", "DOOR.SYS", ... for the log
  int port = 0;              // the drop file's port; 0: it reads as local
  int door32_comm = -1;      // -1: no DOOR32.SYS
  long door32_handle = -1;
  FdKind handle_kind = FdKind::kClosed;  // what the DOOR32.SYS handle is
  // Standard input and output.
  FdKind in = FdKind::kClosed, out = FdKind::kClosed;
  // The door's terminal (stdin) is the controlling terminal of a session
  // that another process leads. That is the sysop's shell when the sysop
  // starts the door by hand, but just as well a BBS's launch shell or a
  // script that does not exec the door, so it never makes the terminal
  // the sysop's console by itself: it only lets a game without a drop file
  // be local.
  bool sysop_terminal = false;
  // The door leads its own session, as on a pty a BBS made for a caller.
  bool leads_session = false;
  // Known BBS variables in the environment (SBBSNODE, ...).
  bool bbs_environment = false;
  // A socket among the inherited descriptors (a BBS's, or the caller's).
  bool inherited_socket = false;
  // The drop file could not be read as far as the launch needs (a short
  // file, an unreadable one): the cause, said first in the log line.
  std::string drop_problem;
  // How the drop file was found when the command line did not name it
  // (the BBS's node directory); empty when it was named.
  std::string drop_found;
  // The BBS's node directory was searched for this call's drop file and
  // held none: why (the launch is refused with it).
  std::string drop_search_problem;
  // --local on the command line: the sysop asks for a local game.
  bool local_asked = false;
  // --connect: the socket the door opened to the BBS, and where to.
  int connect_fd = -1;
  std::string connect_to;
  // Whether the caller's line `spec` is the same device as the terminal on
  // stdin/stdout (a pty the console would read keys from).
  std::function<bool(const LinkSpec&)> same_as_terminal;
};

// What says a BBS started the door ("BBS variables in the environment",
// "an inherited socket", "the door leads its session"), or empty.
std::string BbsSigns(const LaunchFacts& facts);

struct LaunchPlan {
  enum class Outcome {
    kLocalGame,  // no caller: the console is the only screen
    kCaller,     // the caller is on `link`
    kRefuse,     // no line the door can use: end at once with `why`
  };
  Outcome outcome = Outcome::kRefuse;
  LinkSpec link;               // kCaller
  bool console = false;        // the terminal is the sysop's: paint it, read its keys
  std::string why;             // the reason, for the log line
  std::string refusal;         // kRefuse: the line for the sysop
  std::string setting_error;   // a setting that names no link: failure 52 at open
};

// The table: see the README's "How the door finds its caller".
LaunchPlan DecideLaunch(const LaunchFacts& facts);

// ---- Gathering ----

// The descriptor-facts of this process: stdin, stdout, the DOOR32.SYS
// handle, the terminal's session, the environment.
void GatherDescriptorFacts(LaunchFacts& facts);

// The drop file a BBS has just written for this call in its node
// directory, for a launch that names none: with SBBSNODE set, the
// DOOR32.SYS there (else DOOR.SYS, names matched ignoring case), a regular
// file of this user's written at most kFreshDropFile ago. `path` is empty
// when SBBSNODE is not set; `problem` says why no file was taken.
struct FoundDropFile {
  std::string path;
  std::string how;      // for the log: which file, from where, how old
  std::string problem;  // set: SBBSNODE is set but holds no file of this call
};
inline constexpr std::chrono::seconds kFreshDropFile{90};
FoundDropFile FindBbsDropFile();

// Terminals the door can see (stdin, stdout, stderr, its controlling
// terminal) that are neither the caller's line nor the sysop's console are
// set raw while the door runs, so no byte typed there raises a signal in
// it (Ctrl-C, Ctrl-\, Ctrl-Z); their modes are given back at the end.
class QuietTerminals {
 public:
  explicit QuietTerminals(const std::vector<int>& caller_fds);
  ~QuietTerminals();
  QuietTerminals(const QuietTerminals&) = delete;
  QuietTerminals& operator=(const QuietTerminals&) = delete;

 private:
  struct Kept;
  std::vector<Kept> kept_;
};

// Connects to HOST:PORT ("127.0.0.1:5000", "[::1]:5000", "bbs.local:5000")
// within `timeout`. The socket's descriptor, or -1 with `error` set.
int ConnectTo(std::string_view host_port, std::chrono::milliseconds timeout, std::string* error);

// One line for the node's log: what the door saw and what it chose.
std::string DescribeLaunch(const LaunchFacts& facts, const LaunchPlan& plan);

// Appends "YYYY-MM-DD HH:MM:SS node N: text" and a line end to the log at
// `path` (never into a FIFO or a device, nor through a link out of the door
// directory); line ends inside `text` become blanks. One log serves every
// node of the directory. A log that has reached kLogRotateBytes is first
// renamed to `path`.1 (replacing the older one), and a new one begun. False
// when it cannot be written; the door goes on. `path` is taken in the
// directory `dir`.
inline constexpr uintmax_t kLogRotateBytes = 1u << 20;
bool AppendLogLine(const std::string& path, std::string_view node, std::string_view text,
                   const std::string& dir = ".");

// Where a caller may be told that the door could not start: the line
// `plan` chose, else an open DOOR32.SYS socket, the --connect socket, or a
// terminal or socket on stdout. None in a local game.
std::vector<int> NoticeDescriptors(const LaunchFacts& facts, const LaunchPlan& plan);
// Writes `line` to each of `fds`, giving up on one that takes no bytes
// within half a second (a write to a terminal whose output nobody reads
// must not hold the door). SIGPIPE is never raised.
void TellCaller(const std::vector<int>& fds, std::string_view line);
// The line a caller gets when the door cannot start.
inline constexpr std::string_view kCannotStartLine =
    "\r\nZorvo Merla could not start. Please tell the sysop.\r\n";

// The descriptors that carry the caller under `plan` (for the console,
// which must never take them for the sysop's terminal).
std::vector<int> CallerDescriptors(const LaunchPlan& plan);

}  // namespace zm::linux_platform
