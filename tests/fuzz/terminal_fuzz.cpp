// Fuzzes the local terminal emulator with arbitrary bytes. The first byte
// chooses the settings (bit 0 AVATAR codes off, bit 1 mono display, bits
// 2-4 the line count of an AVATAR scroll of 0 lines); the rest is fed once
// byte by byte and once in chunks, which must draw the same. After every
// chunk the cursor must be inside the window, and the status rows (24 and
// 25, filled with a sentinel) must never be written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "door/output/terminal.h"
#include "platform/screen_buffer.h"

namespace {

const zm::Cell kSentinel{0xB1, 0x5A};

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Rig {
  zm::ScreenBuffer screen;
  zm::LocalTerminal term{screen};

  explicit Rig(uint8_t settings) {
    for (int r = 24; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) screen.At(r, c) = kSentinel;
    }
    term.set_avatar_local((settings & 1) ? 0 : 1);
    term.set_mono((settings & 2) != 0);
    term.set_text_bottom_row(int16_t(((settings >> 2) & 7) * 4 - 1));
    term.Reset(1, 1, 80, 23);
  }

  void CheckInvariants() const {
    Check(term.row() >= 1 && term.row() <= 23);
    Check(term.col() >= 1 && term.col() <= 80);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t settings = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1),
                               size - 1);

  Rig bytewise(settings);
  for (char c : input) {
    bytewise.term.PutByte(uint8_t(c));
    bytewise.CheckInvariants();
  }

  // Chunk sizes taken from the input itself, so splits land anywhere.
  Rig chunked(settings);
  size_t pos = 0;
  size_t step = 1 + settings % 13;
  while (pos < input.size()) {
    const size_t n = std::min(step, input.size() - pos);
    chunked.term.Put(input.substr(pos, n));
    chunked.CheckInvariants();
    pos += n;
    step = 1 + (step * 7 + n) % 29;
  }

  Check(bytewise.screen == chunked.screen);
  Check(bytewise.term.row() == chunked.term.row());
  Check(bytewise.term.col() == chunked.term.col());
  Check(bytewise.term.CurrentAttribute() == chunked.term.CurrentAttribute());
  for (int r = 24; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) Check(bytewise.screen.At(r, c) == kSentinel);
  }
  return 0;
}
