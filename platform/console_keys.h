// The sysop's keyboard as the BIOS would report it, decoded from the bytes a
// Linux terminal sends: plain bytes, ESC-prefixed Alt keys, and the cursor
// and function-key sequences of xterm, VT220 (tmux, screen), rxvt and the
// Linux console.
//
// Grammar of the input (after ESC):
//   ESC               lone Escape once kEscapeDelay passes with nothing after
//   ESC <byte>        that key with Alt held (the terminal sends both at once)
//   ESC [ P* I* F     CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F,
//                     a final byte 0x40-0x7E; modifiers (";5") are dropped
//   ESC [ [ F         Linux console F1-F5
//   ESC O P* F        SS3: xterm cursor keys and F1-F4
// Text typed on a UTF-8 terminal is turned back into code page 437 bytes.
//
// The decoder is incremental (a sequence split across reads is kept) and
// pure: the caller passes the time of each read and of each "time passes"
// poll; nothing here reads a clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace zm {

// BIOS scan codes of the extended keys the console delivers (character 0).
namespace scan {
inline constexpr uint8_t kCtrlAt = 3;  // Ctrl-@ (byte 0)
inline constexpr uint8_t kShiftTab = 15;
inline constexpr uint8_t kF1 = 59;
inline constexpr uint8_t kF2 = 60;
inline constexpr uint8_t kF3 = 61;
inline constexpr uint8_t kF4 = 62;
inline constexpr uint8_t kF5 = 63;
inline constexpr uint8_t kF6 = 64;
inline constexpr uint8_t kF7 = 65;
inline constexpr uint8_t kF8 = 66;
inline constexpr uint8_t kF9 = 67;
inline constexpr uint8_t kF10 = 68;
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPgUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPgDn = 81;
inline constexpr uint8_t kIns = 82;
inline constexpr uint8_t kDel = 83;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;
// Alt combinations the door acts on (the sysop's keys).
inline constexpr uint8_t kAltR = 19;
inline constexpr uint8_t kAltH = 35;
inline constexpr uint8_t kAltJ = 36;
inline constexpr uint8_t kAltX = 45;
inline constexpr uint8_t kAltC = 46;
inline constexpr uint8_t kAltMinus = 130;
inline constexpr uint8_t kAltEquals = 131;
}  // namespace scan

// The BIOS scan code of `ch` typed with Alt held (Alt-X 45, Alt-1 120,
// Alt-minus 130...), or 0 when the BIOS has none for it. Letters of either
// case give the same code; shifted symbols give their key's code (US layout).
uint8_t AltScanCode(uint8_t ch);

// The extended key of an escape sequence, written without its ESC ("[A",
// "OP", "[15~", "[[A"), after modifiers are dropped; 0 when unknown.
uint8_t SequenceScanCode(std::string_view sequence);

class ConsoleKeyDecoder {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // How long after ESC a following byte still counts as the same key. A
  // terminal sends Alt-X (ESC x) and its cursor sequences in one write, so a
  // short delay tells them from an Escape key pressed by hand.
  static constexpr std::chrono::milliseconds kEscapeDelay{50};
  // Longest sequence kept; a longer one is skipped to its end and dropped.
  static constexpr size_t kMaxSequence = 32;

  // Decodes bytes that arrived at `now`, appending finished keys to `out`.
  // A pending ESC older than the delay is settled first.
  void Feed(std::string_view bytes, TimePoint now, std::vector<ConsoleKey>& out);
  // Time passes: settles a pending ESC, sequence or character whose delay
  // ran out by `now`.
  void Poll(TimePoint now, std::vector<ConsoleKey>& out);
  // When Poll next has something to settle; nullopt when nothing is pending.
  std::optional<TimePoint> Deadline() const;
  // Forgets anything half-received.
  void Reset();

 private:
  enum class State {
    kGround,   // between keys
    kEscape,   // ESC received
    kCsi,      // ESC [ and perhaps parameters
    kSs3,      // ESC O and perhaps parameters
    kLinuxFn,  // ESC [ [
    kSkip,     // an over-long sequence: swallowed up to its final byte
    kUtf8,     // inside a multi-byte UTF-8 character
  };

  void Byte(uint8_t b, std::vector<ConsoleKey>& out);
  void Ground(uint8_t b, std::vector<ConsoleKey>& out);
  void Escape(uint8_t b, std::vector<ConsoleKey>& out);
  void Sequence(uint8_t b, std::vector<ConsoleKey>& out);
  void Utf8(uint8_t b, std::vector<ConsoleKey>& out);
  void Finish(std::vector<ConsoleKey>& out);
  void Expire(std::vector<ConsoleKey>& out);
  void StartUtf8(uint8_t lead, bool alt);
  void Keep(uint8_t b);

  State state_ = State::kGround;
  TimePoint last_{};
  // The bytes of the sequence after ESC, or of the UTF-8 character.
  std::array<uint8_t, kMaxSequence> seq_{};
  size_t len_ = 0;
  // UTF-8: continuation bytes still expected, and whether Alt was held.
  int utf8_left_ = 0;
  bool utf8_alt_ = false;
};

}  // namespace zm
