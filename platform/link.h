// The caller's line. One of: inert (local session, port 0), a serial device,
// or a stream (stdin/stdout, or one inherited socket). Writes may be queued
// in user space; Flush() pushes them out and must be called before any wait,
// sleep or exit. No operation blocks for long: a peer that stops reading or
// hangs up makes writes give up (the bytes are dropped) and CarrierLost()
// report true.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zm {

// What the link settled on for the caller's terminal.
struct CallerTerminal {
  bool utf8 = false;      // text goes out, and comes in, as UTF-8
  bool xterm = false;     // clears are helped to home the cursor
  bool probed = false;    // the terminal was asked
  bool answered = false;  // ... and answered both questions
};

class Link {
 public:
  virtual ~Link() = default;

  virtual void Write(std::string_view bytes) = 0;
  virtual void Flush() = 0;
  // 1 when at least one received byte waits.
  virtual bool InputWaiting() = 0;
  // The next received byte (0..255), or -1 when none waits.
  virtual int ReadChar() = 0;
  virtual void PurgeInput() = 0;
  virtual bool CarrierLost() = 0;
  // Whether a lost carrier wakes a poll() on PollFd(): a stream's end of
  // file or hang-up does; a modem's carrier (DCD) is seen only when asked.
  virtual bool HangUpWakesPoll() const { return true; }
  // Asked just before the door sleeps in poll() on PollFd(): whether the
  // carrier is lost, and whether received bytes wait in the link's own
  // buffer (a poll would not wake for either once it has been taken). A
  // link answers without asking the system what that poll would wake for
  // at once anyway (input, a stream's hang-up), and asks what it would not
  // (a modem's carrier).
  struct BeforeWait {
    bool lost = false;
    bool input = false;
  };
  virtual BeforeWait StateBeforeWait() {
    const bool lost = CarrierLost();
    return {lost, InputWaiting()};
  }
  // Lowering DTR hangs the modem up; on a socket it shuts the connection.
  virtual void SetDtr(bool high) = 0;
  // Asked when a display is stopped by a key. Every link here is a direct
  // one: what the door has written has already been drawn on the local
  // screen, so dropping any of it would leave the two screens apart, and
  // bytes of earlier screens (clears, colours, prompts) may still wait in
  // the queue. Nothing is dropped; the display simply sends no more.
  virtual void DiscardOutput() = 0;
  // Asked by a display before its next pieces: how many of them, at most
  // `pieces`, may be written at once with one key check after the last
  // instead of one after each. A link grants what it would answer from
  // what it last found on the line, without asking the system, and counts
  // the granted pieces' checks as made, so its real checks come after as
  // many pieces as before. 1 (no burst) when every check may find
  // something new, as on a link that asks at every check.
  virtual int TakeQuietPieces(int pieces) {
    (void)pieces;
    return 1;
  }
  // Settles the caller's character set and terminal kind before anything
  // is shown, from the node's setting or, where that leaves them open and
  // the caller takes escape codes, by asking the terminal. Keys typed
  // meanwhile are kept. A caller who takes no escape codes is never sent
  // one, neither by the probe nor by the clear of an xterm-class terminal.
  virtual CallerTerminal SetUpTerminal(bool takes_escapes);
  // Restores the line as it was found (termios) and releases it.
  virtual void Close() = 0;
  // Descriptor to poll for input, or -1 (inert link).
  virtual int PollFd() const = 0;
};

// What kind of link the node asked for. Parsed from the node's link setting
// (seventh line of zorvo<node>.cfg, or the ZORVO_LINK environment variable)
// and the drop file.
struct LinkSpec {
  enum class Kind { kInert, kStdio, kFd, kDevice };
  Kind kind = Kind::kInert;
  int fd = -1;              // kFd
  std::string device;       // kDevice
  bool telnet = false;      // the door speaks telnet on this socket
  // The caller's character set: found out at the start of the session, or
  // set per node (code page 437 bytes as they are, or UTF-8 both ways).
  enum class Charset { kDetect, kCp437, kUtf8 };
  Charset charset = Charset::kDetect;
  // The caller's terminal: found out, a BBS terminal (form feed clears,
  // a clear homes the cursor), or an xterm-class one that needs help.
  enum class Screen { kDetect, kBbs, kXterm };
  Screen screen = Screen::kDetect;
};

// What the door asks of the platform when it opens the caller's port: the
// port number from the drop file, the node's link setting (seventh line of
// zorvo<node>.cfg; ZORVO_LINK in the environment overrides it), and what a
// DOOR32.SYS drop file said (comm type -1 when none was read).
struct LinkRequest {
  int port = 0;
  std::string setting;
  int door32_comm_type = -1;
  long door32_handle = -1;
};

inline CallerTerminal Link::SetUpTerminal(bool) { return {}; }

// Link that drops every write and never reports input or carrier loss.
std::unique_ptr<Link> MakeInertLink();

}  // namespace zm
