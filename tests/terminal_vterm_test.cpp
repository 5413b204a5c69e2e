// The local terminal emulator against a third-party terminal: libvterm,
// adapted to an ANSI-BBS screen by tests/support/vterm_screen (code page 437
// glyphs, immediate wrap, ESC "[s"/"[u" and the homing ESC "[2J" done by
// the adapter, byte 12 as clear and home in cyan, SGR 1 as bright, default
// colours as grey on black, ANSI colour order mapped to PC order, reverse
// as the swapped colour pair).
//
// Streams, generated and random, use only what both sides define the same
// way: glyphs, CR, LF, the destructive backspace (8, blank, 8), byte 12,
// cursor moves A B C D H f, ESC "[2J", ESC "[K", SGR 0 1 5 7 30-37 40-47,
// save and restore. Where the two models part they are kept apart:
//   - no empty parameter before another one (ours does not count it);
//   - reverse (SGR 7) only on a plain colour with bold off, and then no
//     colour change until SGR 0: ours swaps the attribute's colours once,
//     libvterm keeps a reverse flag that later colours and bold go under;
//   - no ESC "[b" ever (libvterm 0.1.4 loops forever on it).
// Both are fed byte for byte; every cell's character and colour, and the
// cursor, must match.
#include <gtest/gtest.h>

#include "tests/support/vterm_screen.h"

#ifdef ZM_HAVE_VTERM

#include <random>
#include <string>
#include <vector>

#include "door/output/terminal.h"
#include "platform/screen_buffer.h"

namespace zm {
namespace {

constexpr int kRows = 23;
constexpr int kCols = 80;

// Our emulator on its 1,1,80,23 window, and the caller's screen beside it.
struct Pair {
  ScreenBuffer screen;
  LocalTerminal ours{screen};
  VtermScreen theirs{kRows, kCols};

  void Feed(const std::string& bytes) {
    for (char c : bytes) {
      ours.PutByte(uint8_t(c));
      theirs.Feed(std::string_view(&c, 1));
    }
  }
};

// Printable text for escaping in failure messages.
std::string Visible(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    const uint8_t b = uint8_t(c);
    if (b == 27) {
      out += "\\e";
    } else if (b < 32 || b >= 127) {
      out += "\\x" + std::string(1, "0123456789abcdef"[b >> 4]) +
             "0123456789abcdef"[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The first differing cell, or an empty text when the screens agree.
std::string Difference(const Pair& p) {
  if (p.ours.row() != p.theirs.row() || p.ours.col() != p.theirs.col()) {
    return "cursor ours " + std::to_string(p.ours.row()) + "," +
           std::to_string(p.ours.col()) + " theirs " +
           std::to_string(p.theirs.row()) + "," +
           std::to_string(p.theirs.col());
  }
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell a = p.screen.At(r, c);
      const Cell b = p.theirs.At(r, c);
      if (!(a == b)) {
        char text[120];
        std::snprintf(text, sizeof text,
                      "cell %d,%d ours ch %d attr %02x, theirs ch %d attr %02x",
                      r, c, a.ch, a.attr, b.ch, b.attr);
        return text;
      }
    }
  }
  return "";
}

// Generates tokens of the shared ANSI subset, keeping track of the colour
// state that decides whether reverse may be used.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Token() {
    const int pick = Uniform(0, 99);
    if (pick < 34) return Text(Uniform(0, 9) == 0 ? Uniform(50, 250) : Uniform(1, 20));
    if (pick < 38) return "\r";
    if (pick < 42) return "\n";
    if (pick < 47) return "\r\n";
    if (pick < 50) return "\b \b";
    if (pick < 51) {
      bold_ = reversed_ = false;  // byte 12 leaves cyan on black
      return "\x0c";
    }
    if (pick < 61) return Csi(Number(), "ABCD"[Uniform(0, 3)]);
    if (pick < 69) return Position();
    if (pick < 70) return "\x1b[2J";
    if (pick < 74) return Uniform(0, 1) ? "\x1b[K" : "\x1b[0K";
    if (pick < 92) return Sgr();
    return Uniform(0, 1) ? "\x1b[s" : "\x1b[u";
  }

 private:
  int Uniform(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
  }

  // A parameter: usually small, sometimes past the screen's edges.
  std::string Number() {
    const int kind = Uniform(0, 9);
    if (kind == 0) return "";
    if (kind == 1) return std::to_string(Uniform(0, 199));
    return std::to_string(Uniform(0, 12));
  }

  static std::string Csi(const std::string& params, char final) {
    return "\x1b[" + params + final;
  }

  std::string Position() {
    const char final = Uniform(0, 3) == 0 ? 'f' : 'H';
    switch (Uniform(0, 3)) {
      case 0:
        return Csi("", final);
      case 1:
        return Csi(std::to_string(Uniform(0, 30)), final);
      default:
        return Csi(std::to_string(Uniform(0, 30)) + ";" +
                       std::to_string(Uniform(0, 100)),
                   final);
    }
  }

  // Glyphs: every byte but the controls either side reads (and 0, which
  // ours stores as a character and the caller shows as a blank).
  std::string Text(int length) {
    std::string s;
    while (int(s.size()) < length) {
      const int b = Uniform(1, 255);
      if (b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 22 ||
          b == 25 || b == 27) {
        continue;
      }
      s += char(b);
    }
    return s;
  }

  std::string Sgr() {
    const int count = Uniform(0, 4);
    std::string params;
    for (int i = 0; i < count; ++i) {
      const int v = Value();
      if (v < 0) continue;
      if (!params.empty()) params += ';';
      params += std::to_string(v);
    }
    if (params.empty()) bold_ = reversed_ = false;  // ESC [m resets
    return Csi(params, 'm');
  }

  // One SGR value allowed in the current colour state, or -1.
  int Value() {
    const int kind = Uniform(0, 9);
    if (kind == 0) {
      bold_ = reversed_ = false;
      return 0;
    }
    if (kind == 1) return 5;
    if (reversed_) return -1;
    if (kind == 2) {
      bold_ = true;
      return 1;
    }
    if (kind == 3) {
      if (bold_) return -1;
      reversed_ = true;
      return 7;
    }
    return kind < 7 ? Uniform(30, 37) : Uniform(40, 47);
  }

  std::mt19937 rng_;
  bool bold_ = false;
  bool reversed_ = false;
};

TEST(LocalTerminalVsVterm, GeneratedStreamsDrawTheSame) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Pair p;
    Generator gen(seed);
    std::vector<std::string> recent;
    for (int i = 0; i < 400; ++i) {
      const std::string token = gen.Token();
      p.Feed(token);
      recent.push_back(token);
      if (recent.size() > 12) recent.erase(recent.begin());
      if (i % 25 != 24 && p.ours.row() == p.theirs.row() &&
          p.ours.col() == p.theirs.col()) {
        continue;  // the full screen is compared every 25 tokens
      }
      const std::string diff = Difference(p);
      if (!diff.empty()) {
        std::string tail;
        for (const std::string& t : recent) tail += Visible(t) + " | ";
        FAIL() << "seed " << seed << " token " << i << ": " << diff
               << "\nlast tokens: " << tail;
      }
    }
  }
}

// Random streams of small pieces, each chosen on its own, so that
// sequences start and break off anywhere: ESC, "[", numbers, ";", finals,
// glyphs and control bytes in any order. A piece that would make the two
// models part is not chosen: "[" inside a sequence (a final to libvterm,
// text to ours), ";" not after a digit (an empty parameter), "m" after ";"
// (libvterm reads the empty last parameter as 0), and a number right after
// a digit (it could grow into the abandoning limit). Glyphs are code page
// 437 bytes outside ASCII, which neither side takes for a final.
std::string RandomStream(uint32_t seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const std::vector<std::string> numbers = {"0", "1", "5", "99", "3", "12"};
  std::string s;
  bool in_sequence = false;
  while (s.size() < 4000) {
    const char prev = s.empty() ? '\0' : s.back();
    const bool after_digit = prev >= '0' && prev <= '9';
    std::string piece;
    switch (uniform(0, 9)) {
      case 0:
        piece = "\x1b";
        break;
      case 1:
        if (!in_sequence) piece = "[";
        break;
      case 2:
        if (!after_digit) {
          piece = uniform(0, 2) == 0 ? std::to_string(uniform(30, 47))
                                     : numbers[size_t(uniform(0, 5))];
        }
        break;
      case 3:
        if (!in_sequence || after_digit) piece = ";";
        break;
      case 4: {
        const char final = "ABCDHfmsu"[uniform(0, 8)];
        if (!(final == 'm' && prev == ';')) piece = std::string(1, final);
        break;
      }
      case 5:
      case 6:
      case 7: {
        const int b = uniform(0, 5) == 0 ? uniform(1, 31) : uniform(128, 255);
        if (b != 8 && b != 9 && b != 10 && b != 12 && b != 13 && b != 22 &&
            b != 25 && b != 27) {
          piece = std::string(1, char(b));
        }
        break;
      }
      default:
        piece = std::vector<std::string>{"\r", "\n", "\r\n", "\x0c"}[size_t(uniform(0, 3))];
        break;
    }
    for (char c : piece) {
      if (c == '[' && !s.empty() && s.back() == '\x1b') {
        in_sequence = true;
      } else if (!((c >= '0' && c <= '9') || c == ';')) {
        in_sequence = false;
      }
      s += c;
    }
  }
  return s;
}

TEST(LocalTerminalVsVterm, RandomStreamsDrawTheSame) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const std::string stream = RandomStream(seed);
    Pair p;
    for (size_t i = 0; i < stream.size(); ++i) {
      p.Feed(stream.substr(i, 1));
      if (i % 50 != 49 && i + 1 != stream.size()) continue;
      const std::string diff = Difference(p);
      if (!diff.empty()) {
        const size_t from = i > 60 ? i - 60 : 0;
        FAIL() << "seed " << seed << " byte " << i << ": " << diff
               << "\nlast bytes: " << Visible(stream.substr(from, i + 1 - from));
      }
    }
  }
}

// A screen as a display file would draw it: boxes of code page 437 line
// characters placed with CUP, colour bars, text wrapping at the edge.
TEST(LocalTerminalVsVterm, BoxesAndColourBars) {
  Pair p;
  std::string art = "\x1b[0m\x1b[2J";
  for (int i = 0; i < 8; ++i) {
    art += "\x1b[" + std::to_string(2 + i) + ";" + std::to_string(5 + i * 3) +
           "H\x1b[1;3" + std::to_string(i) + ";4" + std::to_string(7 - i) +
           "m\xc9\xcd\xcd\xcd\xbb";
  }
  for (int i = 0; i < 30; ++i) {
    art += "\x1b[0;3" + std::to_string(i % 8) + "m\xdb\xb2\xb1\xb0 Line " +
           std::to_string(i) + " of the bars \x01\x02\x03\x7f\r\n";
  }
  art += "\x1b[0m" + std::string(300, '\xc4') + "\x1b[12;70H\x1b[s\x1b[5Bxyz" +
         "\x1b[u\x1b[7mREV\x1b[0m\x1b[K\x0c\x1b[31mred on cleared";
  p.Feed(art);
  EXPECT_EQ(Difference(p), "");
}

TEST(VtermScreen, Cp437GlyphsRoundTrip) {
  VtermScreen v(5, 80);
  std::string all;
  for (int b = 1; b < 256; ++b) {
    if (b != 8 && b != 9 && b != 10 && b != 12 && b != 13 && b != 27) {
      all += char(b);
    }
  }
  v.Feed(all);
  for (size_t i = 0; i < all.size(); ++i) {
    const int row = 1 + int(i) / 80, col = 1 + int(i) % 80;
    EXPECT_EQ(int(v.At(row, col).ch), int(uint8_t(all[i]))) << i;
  }
  for (int b = 1; b < 256; ++b) EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(uint8_t(b))), b);
}

}  // namespace
}  // namespace zm

#else
TEST(LocalTerminalVsVterm, NeedsLibvterm) { GTEST_SKIP() << "libvterm not found"; }
#endif  // ZM_HAVE_VTERM
