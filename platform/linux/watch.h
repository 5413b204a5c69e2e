// The door's console offered to sysops on other terminals: a Unix-domain
// socket per node in the door directory's run folder (run/node<N>.sock,
// the folder 0700, the socket 0600). A watcher (`zorvo --attach N`) sees
// the node's local screen, all 25 rows, painted by the console's own
// painter, and types the sysop's keys, which join the console's keyboard
// buffer. `zorvo --nodes` asks each node's socket for one status line.
//
// Only the door's own user and root may connect (the peer's credentials are
// checked); others get one line saying so and are logged. The door never
// waits for a watcher: sockets are non-blocking, sends never raise SIGPIPE,
// and a watcher that stops reading gets no more frames until it has taken
// what is queued (its painter then sends what changed since its last frame,
// so nothing shown is wrong once it reads again).
//
// What watchers cost the door while output flows: the sockets are served
// (accepted, read, written) from one place at a bounded rate, and only
// those the kernel reports ready; frames are painted at the door's waits
// and at most every `present_interval` between them. Watchers that show the
// same picture share one painter, so a frame is encoded once for all of
// them. Between those moments a display's piece costs a counter and, now
// and then, a reading of the coarse clock.
//
// The protocol, both ways on one stream socket:
//   watcher -> door: first byte 'W' (watch) or 'S' (status), then for 'W'
//     four-byte records: 'K' ch scan alt (a key), 'E' 0 0 0 (the shell the
//     door asked for has ended).
//   door -> watcher: records of a type byte, a four-byte little-endian
//     length and that many bytes: 'F' terminal bytes of a frame, 'T' a line
//     for the sysop (a refusal), 'J' run the shell now (the payload is the
//     text above the cursor, to show first), 'S' the status line
//     (tab-separated: node, name, alias, minutes left, doing, since).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/screen_buffer.h"

namespace zm::linux_platform {

namespace watch {
inline constexpr char kWatch = 'W';
inline constexpr char kStatus = 'S';
inline constexpr char kKey = 'K';
inline constexpr char kShellEnded = 'E';
inline constexpr char kFrame = 'F';
inline constexpr char kText = 'T';
inline constexpr char kRunShell = 'J';
// Watcher -> door, 4 bytes: the rows of the watcher's terminal (high, low
// byte) and a 0; sent first and after each resize.
inline constexpr char kRows = 'R';
inline constexpr size_t kRecordHeader = 5;
// A record longer than this is malformed (a frame is at most a few tens of
// kilobytes).
inline constexpr uint32_t kMaxRecord = 1 << 20;

// The run folder and a node's socket in it, relative to the door directory.
inline constexpr const char* kRunDir = "run";
std::string SocketPath(std::string_view node);
// The node's number text when it can name a socket (1 to 5 digits).
bool NodeNamesSocket(std::string_view node);

// Whom a process of user `user` trusts at the other end of a watch socket,
// and with the run folder and the socket file: its own user and root. The
// door admits only such watchers; `zorvo --attach` and `--nodes` talk only
// to such a door through such a folder and socket.
bool Trusts(uid_t user, uid_t other);
// Opens the run folder at `path` (O_DIRECTORY | O_NOFOLLOW: a link to a
// folder is not followed). -1 with errno set when it cannot be opened.
int OpenRunDir(const std::string& path);
// What makes the run folder open at `fd` (fstat on it, so nothing swapped
// in at the path afterwards counts) untrustworthy for `user`: "belongs to
// uid N" (neither `user` nor root owns it) or "is writable by others" (a
// group or other write bit: anyone so allowed could put a socket of theirs
// in it). Empty when it is to be trusted.
std::string RunDirFault(int fd, uid_t user);

// One door -> watcher record.
std::string Record(char type, std::string_view payload);
// Takes one whole record off the front of `buffer`: its type and payload.
// Nullopt while incomplete; a malformed length gives type 0.
std::optional<std::pair<char, std::string>> TakeRecord(std::string& buffer);

// The table of `zorvo --nodes`: its heading, and the row of one node's
// status line (the tab-separated payload of a status record, its texts in
// code page 437). Columns are padded by the characters a terminal shows,
// not by bytes, and a control byte in a field shows as "?".
std::string NodesHeading();
std::string NodeRow(std::string_view status);
}  // namespace watch

// What a watcher key looks like when it reaches the console.
struct WatcherKey {
  ConsoleKey key;
  int watcher = -1;  // which watcher typed it
};

struct WatchOptions {
  std::string node;                  // the node id; no socket unless it names one
  std::string run_dir = watch::kRunDir;
  // Logs a line (refusals, a socket not taken); may be empty.
  std::function<void(std::string_view)> log;
  // While output flows, frames closer together than this are skipped; the
  // door forces one before it waits, so what it waits on is always shown.
  std::chrono::milliseconds present_interval{50};
  // A watcher whose queue holds more than this gets no new frame.
  size_t backlog_limit = 64 * 1024;
  // A watcher whose queue has not moved for this long is dropped.
  std::chrono::milliseconds stall_drop{30000};
  size_t max_watchers = 16;
  // The clock of the pacing and the time limits; the coarse steady clock
  // unless a test drives its own.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

class WatchServer {
 public:
  // Sets up the socket; when it cannot be had (a live door holds it, the
  // path is not a socket, the folder is not ours) the reason is logged and
  // the server stays inert.
  explicit WatchServer(WatchOptions options);
  ~WatchServer();
  WatchServer(const WatchServer&) = delete;
  WatchServer& operator=(const WatchServer&) = delete;

  bool listening() const;
  // An epoll descriptor that polls readable when a watcher connects or
  // sends; the console adds its own keyboard to it. -1 when inert.
  int PollFd() const;
  void AddPollFd(int fd);
  void RemovePollFd(int fd);

  // Serves the sockets (never blocks): accepts, reads keys and requests
  // (keys go to `keys`), answers, and drops watchers past their limits.
  // It does so after a wait that found something on PollFd() (or did not
  // look), and between waits at most every `present_interval`: the door
  // checks its keyboard between every few bytes of a display. `now` serves
  // them whatever the pacing says (a caller that waits on its own).
  void Pump(std::vector<WatcherKey>& keys, bool now = false);
  // Paints `screen` for the watchers and pushes out what is queued: when
  // forced (the door is about to wait), for a watcher that has just come,
  // and otherwise at most every `present_interval`.
  void Present(const ScreenBuffer& screen, bool force);
  // Present calls between two readings of the clock while output flows.
  static constexpr int kPresentEvery = 16;
  // When the sockets need serving though nothing on PollFd() wakes a wait:
  // a queue the last flush could not empty is pushed on a second later, and
  // a greeting has a time limit. None while every connection is idle.
  std::optional<std::chrono::steady_clock::time_point> WakeDeadline() const;
  // Watchers attached now (status requests not counted).
  size_t watchers() const;
  bool Attached(int watcher) const;
  // Asks `watcher` to run the shell on its terminal, showing `above` first,
  // and waits until it says the shell ended, goes away, or `give_up` says
  // so. Other watchers keep being served; their keys go to `keys`.
  void RunShellAt(int watcher, std::string_view above, const ScreenBuffer& screen,
                  std::vector<WatcherKey>& keys, const std::function<bool()>& give_up);
  // Where a status request's answer comes from.
  void SetStatusSource(std::function<ConsoleStatus()> source);

  // The path of the socket (relative to the door directory), when listening.
  const std::string& path() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- The sysop's side ----

// `zorvo --attach NODE`: watches the node in door directory `dir` from the
// terminal on stdin/stdout until the sysop detaches (Ctrl-]) or the door
// ends. Returns the process exit code; a line on stderr says why it failed.
int AttachToNode(const std::string& dir, const std::string& node);
// `zorvo --nodes`: one line per running node of `dir` on stdout.
int ListNodes(const std::string& dir);

// The detach key: Ctrl-], as telnet clients use it.
inline constexpr unsigned char kDetachKey = 0x1d;

}  // namespace zm::linux_platform
