// The caller's key decoder: a table of transitions over classes of bytes.
#include "door/input/caller_keys.h"

#include <algorithm>
#include <iterator>

#include "door/input/keys.h"

namespace zm {

namespace {

using State = CallerKeyDecoder::State;

constexpr uint8_t kEscByte = 0x1b;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1a;

enum ByteClass : uint8_t {
  kControl,       // 0x00-0x1F but CAN, SUB and ESC
  kCancel,        // CAN, SUB
  kEscape,        // ESC
  kIntermediate,  // 0x20-0x2F
  kParameter,     // 0x30-0x3F
  kBracket,       // "["
  kLetterO,       // "O"
  kFinal,         // the rest of 0x40-0x7E
  kDelete,        // 0x7F
  kHigh,          // 0x80-0xFF
  kClassCount,
};

ByteClass ClassOf(uint8_t b) {
  if (b == kEscByte) return kEscape;
  if (b == kCan || b == kSub) return kCancel;
  if (b < 0x20) return kControl;
  if (b < 0x30) return kIntermediate;
  if (b < 0x40) return kParameter;
  if (b == '[') return kBracket;
  if (b == 'O') return kLetterO;
  if (b < 0x7f) return kFinal;
  if (b == 0x7f) return kDelete;
  return kHigh;
}

enum Action : uint8_t {
  kPrint,          // the byte is a key
  kStart,          // ESC: a new escape begins
  kEnter,          // "[" or "O" after ESC: the sequence's introducer
  kKeep,           // a parameter or intermediate byte
  kDispatch,       // the final byte: the sequence is finished
  kDrop,           // swallowed
  kEscThenPrint,   // the ESC was alone; the byte is a key of its own
};

struct Transition {
  Action action;
  State next;
};

constexpr Transition P{kPrint, State::kGround};
constexpr Transition S{kStart, State::kEscape};
constexpr Transition X{kDrop, State::kGround};
constexpr Transition D{kDispatch, State::kGround};

// kTransitions[state][class]. Columns: control, cancel, ESC, intermediate,
// parameter, "[", "O", final, DEL, high.
constexpr Transition kTransitions[][kClassCount] = {
    // kGround: everything but ESC is a key.
    {P, P, S, P, P, P, P, P, P, P},
    // kEscape: "[" and "O" begin sequences; another printable byte is an
    // Alt key and swallowed with its ESC; a byte that no sequence starts
    // with leaves the ESC alone.
    {{kEscThenPrint, State::kGround}, X, S, X, X, {kEnter, State::kCsiEntry},
     {kEnter, State::kSs3}, X, {kEscThenPrint, State::kGround},
     {kEscThenPrint, State::kGround}},
    // kCsiEntry: "[" right after ESC [ is the Linux console's F1-F5.
    {P, X, S, {kKeep, State::kCsi}, {kKeep, State::kCsi}, {kDrop, State::kLinuxFn}, D, D,
     P, P},
    // kCsi
    {P, X, S, {kKeep, State::kCsi}, {kKeep, State::kCsi}, D, D, D, P, P},
    // kSs3
    {P, X, S, {kKeep, State::kSs3}, {kKeep, State::kSs3}, D, D, D, P, P},
    // kLinuxFn: one more byte ends it; no key the door knows.
    {P, X, S, X, X, X, X, X, P, P},
    // kSkip: swallowed up to the final byte.
    {P, X, S, {kDrop, State::kSkip}, {kDrop, State::kSkip}, X, X, X, P, P},
};

// Sequences that are keys, by introducer, final byte and first parameter
// (for letters, "1" counts as no parameter: it is the count of one key).
struct SequenceEntry {
  char introducer;
  char final_byte;
  std::string_view first;
  const Text* key;
};

const SequenceEntry kSequenceKeys[] = {
    {'O', 'A', "", &kKeyUp},   {'O', 'B', "", &kKeyDown}, {'O', 'C', "", &kKeyRight},
    {'O', 'D', "", &kKeyLeft}, {'O', 'F', "", &kKeyEnd},  {'O', 'H', "", &kKeyHome},
    {'[', 'A', "", &kKeyUp},   {'[', 'B', "", &kKeyDown}, {'[', 'C', "", &kKeyRight},
    {'[', 'D', "", &kKeyLeft}, {'[', 'F', "", &kKeyEnd},  {'[', 'H', "", &kKeyHome},
    {'[', 'K', "", &kKeyEnd},  {'[', '~', "1", &kKeyHome}, {'[', '~', "4", &kKeyEnd},
    {'[', '~', "7", &kKeyHome}, {'[', '~', "8", &kKeyEnd},
};

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string SequenceKey(char introducer, std::string_view middle, char final_byte) {
  // Decimal parameters only: the key's own, then at most a modifier.
  std::string_view first = middle.substr(0, middle.find(';'));
  std::string_view modifier;
  if (first.size() < middle.size()) modifier = middle.substr(first.size() + 1);
  if (!AllDigits(first) || !AllDigits(modifier)) return {};
  if (final_byte != '~' && first == "1") first = {};
  auto entry = std::find_if(std::begin(kSequenceKeys), std::end(kSequenceKeys),
                            [&](const SequenceEntry& e) {
                              return e.introducer == introducer &&
                                     e.final_byte == final_byte && e.first == first;
                            });
  if (entry == std::end(kSequenceKeys)) return {};
  return *entry->key;
}

void CallerKeyDecoder::Feed(uint8_t byte, std::vector<Key>& out) {
  const Transition t = kTransitions[size_t(state_)][ClassOf(byte)];
  state_ = t.next;
  switch (t.action) {
    case kPrint:
      out.push_back(Key(1, char(byte)));
      break;
    case kStart:
      len_ = 0;
      break;
    case kEnter:
      introducer_ = byte;
      len_ = 0;
      break;
    case kKeep:
      Keep(byte);
      break;
    case kDispatch:
      Dispatch(byte, out);
      break;
    case kDrop:
      break;
    case kEscThenPrint:
      out.push_back(Key(1, char(kEscByte)));
      out.push_back(Key(1, char(byte)));
      break;
  }
}

void CallerKeyDecoder::Timeout(std::vector<Key>& out) {
  if (state_ != State::kEscape) return;
  state_ = State::kGround;
  out.push_back(Key(1, char(kEscByte)));
}

void CallerKeyDecoder::Reset() {
  state_ = State::kGround;
  len_ = 0;
}

void CallerKeyDecoder::Keep(uint8_t byte) {
  if (len_ == seq_.size()) {
    state_ = State::kSkip;
    return;
  }
  seq_[len_++] = byte;
}

void CallerKeyDecoder::Dispatch(uint8_t final_byte, std::vector<Key>& out) {
  std::string_view middle(reinterpret_cast<const char*>(seq_.data()), len_);
  Key key = SequenceKey(char(introducer_), middle, char(final_byte));
  if (!key.empty()) out.push_back(std::move(key));
  len_ = 0;
}

}  // namespace zm
