// Throughput of the local terminal emulator, with libvterm (screen layer)
// fed the same ANSI streams in the same run so that the ratio can be read.
// The AVATAR stream has no meaning to libvterm; it gets the ANSI stream that
// draws the same screen.
#include <benchmark/benchmark.h>

#include <string>

#include "door/output/terminal.h"
#include "platform/screen_buffer.h"

#if __has_include(<vterm.h>)
#include <vterm.h>
#define ZM_BENCH_VTERM 1
#endif

namespace zm {
namespace {

constexpr size_t kStreamSize = 1 << 18;

std::string Sgr(int attr) {
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour to ANSI
  std::string s = "\x1b[0";
  if (attr & 0x08) s += ";1";
  if (attr & 0x80) s += ";5";
  s += ";3" + std::to_string(ansi[attr & 7]);
  s += ";4" + std::to_string(ansi[(attr >> 4) & 7]) + "m";
  return s;
}

// Lines of 79 characters and CR LF: the window scrolls all the time.
std::string PlainText() {
  std::string s;
  for (int line = 0; s.size() < kStreamSize; ++line) {
    for (int i = 0; i < 79; ++i) s += char(' ' + 1 + (line + i) % 94);
    s += "\r\n";
  }
  return s;
}

// A colour change every few characters, as menus and art do.
std::string SgrHeavy() {
  std::string s;
  for (int n = 0; s.size() < kStreamSize; ++n) {
    s += "\x1b[" + std::string(n % 3 == 0 ? "1;" : "0;") + "3" +
         std::to_string(n % 8) + ";4" + std::to_string((n / 8) % 8) + "m";
    s += "Word";
    if (n % 16 == 15) s += "\r\n";
  }
  return s;
}

// AVATAR: attribute, position, character repeat, clear to end of line; and
// the ANSI stream that draws the same.
struct AvatarStreams {
  std::string avatar, ansi;
  int64_t items = 0;  // drawing steps in either stream
};

AvatarStreams AvatarHeavy() {
  AvatarStreams out;
  for (int n = 0; out.avatar.size() < kStreamSize; ++n) {
    const int attr = (n * 37) & 0xFF;
    const int row = 1 + n % 23, col = 1 + (n * 7) % 60;
    const char ch = char('A' + n % 26);
    const int count = 5 + n % 15;
    out.avatar += std::string{22, 1, char(attr), 22, 8, char(row), char(col)};
    out.avatar += "Item";
    out.avatar += std::string{25, ch, char(count), 22, 7};
    out.ansi += Sgr(attr) + "\x1b[" + std::to_string(row) + ";" +
                std::to_string(col) + "HItem" + std::string(size_t(count), ch) +
                "\x1b[K";
    ++out.items;
  }
  return out;
}

const std::string& Stream(int which) {
  static const std::string plain = PlainText();
  static const std::string sgr = SgrHeavy();
  static const AvatarStreams avatar = AvatarHeavy();
  switch (which) {
    case 0: return plain;
    case 1: return sgr;
    case 2: return avatar.avatar;
    default: return avatar.ansi;
  }
}

enum Which { kPlain = 0, kSgr = 1, kAvatar = 2, kAvatarAsAnsi = 3 };

// The AVATAR stream and its ANSI form draw the same steps; their items per
// second compare the two emulators on the same screen work. Bytes do not:
// the AVATAR stream is the compact form (16 bytes a step against about 38),
// so its row is compared with libvterm's avatar_as_ansi row in items, and
// says so.
void CountItems(benchmark::State& state, Which which) {
  if (which == kAvatar || which == kAvatarAsAnsi) {
    static const int64_t items = AvatarHeavy().items;
    state.SetItemsProcessed(int64_t(state.iterations()) * items);
  }
  if (which == kAvatar) {
    state.SetLabel("vs libvterm: items/s against BM_Vterm/avatar_as_ansi");
  }
}

void BM_Local(benchmark::State& state, Which which) {
  const std::string& s = Stream(which);
  ScreenBuffer screen;
  LocalTerminal term(screen);
  for (auto _ : state) {
    term.Put(s);
    benchmark::DoNotOptimize(screen);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
  CountItems(state, which);
}

// One PutByte call per byte, as a caller that feeds single bytes would.
void BM_LocalPerByte(benchmark::State& state, Which which) {
  const std::string& s = Stream(which);
  ScreenBuffer screen;
  LocalTerminal term(screen);
  for (auto _ : state) {
    for (char c : s) term.PutByte(uint8_t(c));
    benchmark::DoNotOptimize(screen);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
  CountItems(state, which);
}

BENCHMARK_CAPTURE(BM_Local, plain, kPlain);
BENCHMARK_CAPTURE(BM_Local, sgr, kSgr);
BENCHMARK_CAPTURE(BM_Local, avatar, kAvatar);
BENCHMARK_CAPTURE(BM_Local, avatar_as_ansi, kAvatarAsAnsi);
BENCHMARK_CAPTURE(BM_LocalPerByte, plain, kPlain);
BENCHMARK_CAPTURE(BM_LocalPerByte, sgr, kSgr);
BENCHMARK_CAPTURE(BM_LocalPerByte, avatar, kAvatar);

#ifdef ZM_BENCH_VTERM
void BM_Vterm(benchmark::State& state, Which which) {
  const std::string& s = Stream(which);
  VTerm* vt = vterm_new(23, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (auto _ : state) {
    vterm_input_write(vt, s.data(), s.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
  CountItems(state, which);
  vterm_free(vt);
}

BENCHMARK_CAPTURE(BM_Vterm, plain, kPlain);
BENCHMARK_CAPTURE(BM_Vterm, sgr, kSgr);
BENCHMARK_CAPTURE(BM_Vterm, avatar_as_ansi, kAvatarAsAnsi);
#endif

}  // namespace
}  // namespace zm

BENCHMARK_MAIN();
