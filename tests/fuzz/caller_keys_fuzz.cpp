// Fuzzes the caller's key decoder with structured input: a list of tokens,
// each a plain key, a lone ESC (followed by the reader's timeout), or one
// escape sequence a terminal sends (CSI with any parameters and
// intermediates, long ones included; SS3; the Linux console's ESC [ [ x; an
// Alt key). Every plain key must come out as itself, in order; a sequence
// gives nothing or one navigation key, so no byte inside a sequence is ever
// delivered as a key; and the decoder is back between keys after each token.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/input/caller_keys.h"

namespace {

using zm::CallerKeyDecoder;

constexpr uint8_t kEsc = 0x1b;

// Reads the input a byte at a time; 0 once it is used up.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
};

// A byte in [lo, hi].
uint8_t InRange(Input& in, uint8_t lo, uint8_t hi) {
  return uint8_t(lo + in.next() % (hi - lo + 1));
}

std::string Sequence(Input& in, uint8_t kind) {
  std::string s(1, char(kEsc));
  switch (kind) {
    case 0: {  // CSI: parameters and intermediates, then a final byte
      s += '[';
      const size_t n = in.next() % 48;  // often past the decoder's bound
      for (size_t i = 0; i < n; ++i) s += char(InRange(in, 0x20, 0x3f));
      const uint8_t final_byte = InRange(in, 0x40, 0x7e);
      s += char(final_byte);
      // ESC [ [ is the Linux console's prefix: one more byte ends it.
      if (n == 0 && final_byte == '[') s += char(InRange(in, 0x20, 0x7e));
      break;
    }
    case 1: {  // SS3, perhaps with a modifier
      s += 'O';
      const size_t n = in.next() % 4;
      for (size_t i = 0; i < n; ++i) s += char(InRange(in, 0x30, 0x3f));
      s += char(InRange(in, 0x40, 0x7e));
      break;
    }
    default: {  // an Alt key: ESC and a printable byte other than [ and O
      uint8_t b = InRange(in, 0x20, 0x7e);
      if (b == '[' || b == 'O') b = 'x';
      s += char(b);
      break;
    }
  }
  return s;
}

bool IsNavigationKey(const std::string& key) {
  return key.size() == 2 && key[0] == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  CallerKeyDecoder decoder;
  std::vector<std::string> out;
  while (in.more()) {
    const uint8_t kind = in.next() % 5;
    out.clear();
    if (kind == 0) {  // a plain key: any byte but ESC
      uint8_t b = in.next();
      if (b == kEsc) b = 'e';
      decoder.Feed(b, out);
      if (out.size() != 1 || out[0] != std::string(1, char(b))) __builtin_trap();
    } else if (kind == 1) {  // a lone ESC: nothing follows within the wait
      decoder.Feed(kEsc, out);
      if (!out.empty() || !decoder.EscapePending()) __builtin_trap();
      decoder.Timeout(out);
      if (out.size() != 1 || out[0] != std::string(1, char(kEsc))) __builtin_trap();
    } else {
      const std::string seq = Sequence(in, uint8_t(kind - 2));
      for (char c : seq) decoder.Feed(uint8_t(c), out);
      if (out.size() > 1) __builtin_trap();
      if (out.size() == 1 && !IsNavigationKey(out[0])) __builtin_trap();
    }
    if (decoder.state() != CallerKeyDecoder::State::kGround) __builtin_trap();
  }
  return 0;
}
