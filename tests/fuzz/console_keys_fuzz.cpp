// Fuzzes the console key decoder: any bytes, cut into reads at any points
// and with any gaps of time, never crash it, every key it gives is a BIOS
// value, and without gaps the cuts never change the keys.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/console_keys.h"

namespace {

using zm::ConsoleKey;
using zm::ConsoleKeyDecoder;
using std::chrono::milliseconds;

// A decoded key is a character, or character 0 with a scan code; only an
// Alt key may have scan code 0 and no character.
void CheckKey(const ConsoleKey& k) {
  if (k.alt && k.ch != 0) __builtin_trap();
  if (!k.alt && k.ch == 0 && k.scan == 0) __builtin_trap();
  if (k.ch != 0 && k.scan != 0) __builtin_trap();
}

}  // namespace

// Input: the first byte seeds the cuts; then the bytes of the stream. A cut
// byte's low bits choose the read length, its high bits a pause.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t seed = data[0];
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  // All at once.
  ConsoleKeyDecoder whole;
  std::vector<ConsoleKey> all;
  const auto t0 = ConsoleKeyDecoder::TimePoint{} + milliseconds(1000);
  whole.Feed(stream, t0, all);
  whole.Poll(t0 + milliseconds(1000), all);
  if (whole.Deadline()) __builtin_trap();  // settled after the delay

  // Cut into reads at the same instant: the same keys.
  ConsoleKeyDecoder cut;
  std::vector<ConsoleKey> pieces;
  uint32_t state = seed * 2654435761u + 1;
  size_t at = 0;
  while (at < stream.size()) {
    state = state * 1103515245u + 12345u;
    size_t len = 1 + (state >> 16) % 7;
    if (len > stream.size() - at) len = stream.size() - at;
    cut.Feed(stream.substr(at, len), t0, pieces);
    at += len;
  }
  cut.Poll(t0 + milliseconds(1000), pieces);
  if (pieces != all) __builtin_trap();

  // With pauses (some past the ESC delay): no crash, valid keys, settled.
  ConsoleKeyDecoder paused;
  std::vector<ConsoleKey> keys;
  auto now = t0;
  at = 0;
  while (at < stream.size()) {
    state = state * 1103515245u + 12345u;
    size_t len = 1 + (state >> 16) % 5;
    if (len > stream.size() - at) len = stream.size() - at;
    now += milliseconds((state >> 24) % 80);
    paused.Feed(stream.substr(at, len), now, keys);
    if ((state >> 8) & 1) paused.Poll(now + milliseconds(20), keys);
    at += len;
  }
  paused.Poll(now + milliseconds(1000), keys);
  if (paused.Deadline()) __builtin_trap();
  for (const ConsoleKey& k : all) CheckKey(k);
  for (const ConsoleKey& k : keys) CheckKey(k);
  // Never more keys than bytes.
  if (all.size() > stream.size() || keys.size() > stream.size()) __builtin_trap();
  return 0;
}
