// The sysop's local console: presents the ScreenBuffer on a terminal and
// delivers the sysop's keys. Headless when there is no terminal or when
// stdin/stdout carry the caller; the buffer is still kept then, and lines
// meant for the local console go to a text sink (stderr or a log file).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen_buffer.h"

namespace zm {

// One key of the console keyboard buffer, as the BIOS keeps it: a character
// code, or character 0 with a scan code for extended keys. `alt` marks a key
// typed with Alt held (character 0, scan code of the Alt combination).
struct ConsoleKey {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool alt = false;
  bool operator==(const ConsoleKey&) const = default;
};

// What the door is doing, for a sysop who asks from elsewhere (the list of
// running nodes): the caller, the minutes left and the door's activity.
struct ConsoleStatus {
  std::string name;
  std::string alias;
  int minutes_left = -1;  // -1: not known yet (before the session clock runs)
  std::string doing;      // "title", "menu", "turn", "chat"...
  std::string since;      // the time of day it began doing it, "HH:MM:SS"
};

class Console {
 public:
  virtual ~Console() = default;

  // Shows the buffer on the terminal, repainting changed cells only. Without
  // `force` the repaint may be deferred for a few milliseconds (throttle);
  // with `force` it happens now. The door forces it before blocking.
  virtual void Present(const ScreenBuffer& screen, bool force) = 0;

  // Reads whatever the terminal has sent (never blocks) and reports whether
  // a decoded key waits in the keyboard buffer.
  virtual bool KeyWaiting() = 0;
  // The key at the head of the buffer, without taking it.
  virtual std::optional<ConsoleKey> PeekKey() = 0;
  // Takes the key at the head of the buffer; nullopt when empty.
  virtual std::optional<ConsoleKey> TakeKey() = 0;
  // The Alt bit of the shift state: set while an Alt key waits at the head.
  virtual bool AltHeld() = 0;

  // A line shown "on the local console only" (start-up failures, the error
  // notice, the closing line) has been written into the screen buffer; when
  // headless it also goes to the text sink (never to the caller).
  virtual void LocalText(std::string_view text) = 0;
  // Sounds the console bell (local only).
  virtual void Bell() = 0;

  // True when a real terminal shows the console.
  virtual bool HasTerminal() const = 0;
  // Runs the sysop's command interpreter on the console terminal with its
  // normal modes, waits for it, then takes raw mode back and repaints.
  // Does nothing when headless.
  virtual void RunShell() = 0;

  // Descriptor to poll for console input, or -1.
  virtual int PollFd() const = 0;
  // When the console has something to do that no input will wake a wait
  // for: bytes already read become a key (a lone ESC after the Alt delay),
  // or the watchers' sockets need serving (a queue to push on, a greeting's
  // time limit). A wait should wake by then. Nothing pending: none.
  virtual std::optional<std::chrono::steady_clock::time_point> WakeDeadline() const {
    return std::nullopt;
  }

  // Where the console gets the door's status when someone asks for it; an
  // empty function when there is no session. Consoles that cannot be asked
  // ignore it.
  virtual void SetStatusSource(std::function<ConsoleStatus()> source) { (void)source; }
};

}  // namespace zm
