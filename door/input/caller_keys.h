// The caller's key stream decoded: plain bytes are keys as they are; every
// escape sequence a caller's terminal sends for one key press is taken as one
// unit and becomes a navigation key or nothing, so no byte of it ever acts
// as a key of its own.
//
// Grammar of the input (after ESC):
//   ESC                lone Escape, once the reader says the wait for a
//                      following byte ran out (Timeout)
//   ESC <0x20-0x7E>    an Alt key (meta sends escape): swallowed, except
//                      "[" and "O", which begin the two sequences below
//   ESC ESC            the first ESC is dropped, the second begins anew
//   ESC <other byte>   a lone Escape, then that byte as its own key
//   ESC [ P* I* F      CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F,
//                      a final byte 0x40-0x7E (cursor position reports
//                      ESC [ row ; col R included)
//   ESC [ [ F          Linux console F1-F5
//   ESC O P* F         SS3: application cursor keys and F1-F4
// Inside a sequence, a byte that cannot belong to one (a control byte, DEL,
// a byte above 127) ends it unfinished and is then a key of its own; ESC
// begins a new sequence; CAN and SUB cancel it. Parameters and
// intermediates beyond kMaxSequence bytes are not kept: the rest is
// swallowed up to the final byte and the sequence gives nothing.
//
// Keys: ESC [ A/B/C/D/H/K are Up, Down, Right, Left, Home and End, as are
// their SS3 forms ESC O A/B/C/D/H, and the forms other terminals send for
// Home and End (ESC [ F, ESC O F, ESC [ 1 ~, ESC [ 4 ~, ESC [ 7 ~,
// ESC [ 8 ~). A modifier parameter (Ctrl-Up is ESC [ 1 ; 5 A) is dropped:
// the key is the cursor key. Every other sequence gives nothing.
//
// The decoder is pure and incremental: bytes may come in any chunks, and
// nothing here reads a clock. The one-tick wait that tells a lone ESC from
// the start of a sequence belongs to the reader (door/input/keys.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zm {

class CallerKeyDecoder {
 public:
  using Key = std::string;  // a key value: one byte, or byte 0 + scan code

  // Longest run of parameter and intermediate bytes kept.
  static constexpr size_t kMaxSequence = 16;

  enum class State : uint8_t {
    kGround,    // between keys
    kEscape,    // ESC received, nothing after it yet
    kCsiEntry,  // ESC [ and nothing after it
    kCsi,       // ESC [ and parameters or intermediates
    kSs3,       // ESC O and perhaps parameters
    kLinuxFn,   // ESC [ [
    kSkip,      // an over-long sequence, swallowed up to its final byte
  };

  // Decodes one byte, appending the keys it finishes to `out` (none, one,
  // or two: a lone ESC and the byte after it).
  void Feed(uint8_t byte, std::vector<Key>& out);
  // The wait for a byte after ESC ran out: a pending ESC is a lone Escape.
  // An unfinished sequence stays pending.
  void Timeout(std::vector<Key>& out);
  // True while an ESC waits for the byte that decides what it is.
  bool EscapePending() const { return state_ == State::kEscape; }
  State state() const { return state_; }
  void Reset();

 private:
  void Keep(uint8_t byte);
  void Dispatch(uint8_t final_byte, std::vector<Key>& out);

  State state_ = State::kGround;
  uint8_t introducer_ = 0;  // '[' or 'O'
  std::array<uint8_t, kMaxSequence> seq_{};
  size_t len_ = 0;
};

// The navigation key of a finished sequence, given without its ESC: the
// introducer ('[' or 'O'), the parameter and intermediate bytes, and the
// final byte. Empty when the sequence means no key the door knows.
std::string SequenceKey(char introducer, std::string_view middle, char final_byte);

// The caller's side of the key stream: the decoder and the keys it has
// finished that were not taken yet.
struct CallerInput {
  CallerKeyDecoder decoder;
  std::deque<std::string> ready;

  void Reset() {
    decoder.Reset();
    ready.clear();
  }
};

}  // namespace zm
