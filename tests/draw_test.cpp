// Boxes and centring: the bytes of each frame style, the inner rows'
// movement, the shadow and the colour put back, nothing for ASCII callers;
// CenterText per emulation.
#include <gtest/gtest.h>

#include "door/output/draw.h"
#include "door/output/output.h"
#include "tests/support/door_fixture.h"

namespace zm {
namespace {

using testing::DoorFixture;
using testing::Emu;

const std::string ESC = "\x1b";
const std::string CRLF = "\r\n";

std::string Rep(int n, char c) { return std::string(size_t(n), c); }
std::string Edge(char a, char line, char b, int w) { return a + Rep(w, line) + b; }

TEST(DrawBox, StyleFourRowByRow) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  DrawBox(f.door, 5, 8, 75, 12, 4, 0);
  const std::string inner = ESC + "[4C" + Edge('\xBA', ' ', '\xBA', 69) + CRLF;
  EXPECT_EQ(f.TakeSent(), ESC + "[8;5H" + Edge('\xC9', '\xCD', '\xBB', 69) + CRLF +
                              inner + inner + inner + ESC + "[12;5H" +
                              Edge('\xC8', '\xCD', '\xBC', 69) + CRLF);
  // The local screen holds the same box.
  EXPECT_EQ(f.Row(8), Rep(4, ' ') + Edge('\xC9', '\xCD', '\xBB', 69) + Rep(5, ' '));
  for (int row = 9; row <= 11; ++row) {
    EXPECT_EQ(f.Row(row), Rep(4, ' ') + Edge('\xBA', ' ', '\xBA', 69) + Rep(5, ' '));
  }
  EXPECT_EQ(f.Row(12), Rep(4, ' ') + Edge('\xC8', '\xCD', '\xBC', 69) + Rep(5, ' '));
}

TEST(DrawBox, FrameCharactersPerStyle) {
  struct Case { int style; std::string corners; };  // tl h tr br bl v
  const Case cases[] = {
      {2, "\xD5\xCD\xB8\xBE\xD4\xB3"}, {3, "\xD6\xC4\xB7\xBD\xD3\xBA"},
      {4, "\xC9\xCD\xBB\xBC\xC8\xBA"}, {1, "\xDA\xC4\xBF\xD9\xC0\xB3"},
      {0, "\xDA\xC4\xBF\xD9\xC0\xB3"}, {9, "\xDA\xC4\xBF\xD9\xC0\xB3"},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    ASSERT_TRUE(f.Open());
    const std::string& k = c.corners;
    DrawBox(f.door, 1, 2, 4, 4, c.style, 0);
    // Left 1: the inner row has no movement.
    EXPECT_EQ(f.TakeSent(), ESC + "[2;1H" + Edge(k[0], k[1], k[2], 2) + CRLF +
                                Edge(k[5], ' ', k[5], 2) + CRLF + ESC + "[4;1H" +
                                Edge(k[4], k[1], k[3], 2) + CRLF)
        << c.style;
  }
}

TEST(DrawBox, TwoRowBoxHasNoInnerRows) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  DrawBox(f.door, 3, 6, 6, 7, 4, 0);
  EXPECT_EQ(f.TakeSent(), ESC + "[6;3H" + Edge('\xC9', '\xCD', '\xBB', 2) + CRLF +
                              ESC + "[7;3H" + Edge('\xC8', '\xCD', '\xBC', 2) + CRLF);
}

TEST(DrawBox, ShadowThenTheCallersColourAgain) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  SetColor(f.door, 14, 1);
  f.TakeSent();
  DrawBox(f.door, 10, 5, 20, 8, 4, 1);
  const std::string sent = f.TakeSent();
  const std::string block2 = Rep(2, '\xDB');
  const std::string shadow =
      ESC + "[30m" + ESC + "[40m" +                         // 8 on 0 from 14 on 1
      ESC + "[6;21H" + block2 + ESC + "[7;21H" + block2 + ESC + "[8;21H" + block2 +
      ESC + "[9;12H" + Rep(11, '\xDB') + CRLF + ESC + "[0m" +
      // The reset left grey on black: bright, yellow and blue again.
      ESC + "[1m" + ESC + "[33m" + ESC + "[44m";
  ASSERT_GE(sent.size(), shadow.size());
  EXPECT_EQ(sent.substr(sent.size() - shadow.size()), shadow);
  EXPECT_EQ(CurrentAttribute(f.door), 0x1E);
  // The inside is blank in the caller's colour; the shadow is 8 on 0.
  EXPECT_EQ(f.fake.screen.At(6, 11), (Cell{' ', 0x1E}));
  EXPECT_EQ(f.fake.screen.At(6, 21), (Cell{0xDB, 0x08}));
  EXPECT_EQ(f.fake.screen.At(8, 22), (Cell{0xDB, 0x08}));
  EXPECT_EQ(f.fake.screen.At(9, 12), (Cell{0xDB, 0x08}));
  EXPECT_EQ(f.fake.screen.At(9, 22), (Cell{0xDB, 0x08}));
  EXPECT_EQ(f.fake.screen.At(5, 21).ch, ' ');
  EXPECT_EQ(f.fake.screen.At(9, 11).ch, ' ');
}

TEST(DrawBox, AvatarMovesWithItsOwnCodesInsideWithAnsi) {
  DoorFixture f(Emu("2"));
  ASSERT_TRUE(f.Open());
  DrawBox(f.door, 5, 8, 9, 10, 4, 0);
  const std::string want = std::string{22, 8, 8, 5} +
                           Edge('\xC9', '\xCD', '\xBB', 3) + CRLF + ESC + "[4C" +
                           Edge('\xBA', ' ', '\xBA', 3) + CRLF +
                           std::string{22, 8, 10, 5} +
                           Edge('\xC8', '\xCD', '\xBC', 3) + CRLF;
  EXPECT_EQ(f.TakeSent(), want);
}

TEST(DrawBox, AsciiSendsNothing) {
  DoorFixture f(Emu("0"));
  ASSERT_TRUE(f.Open());
  SendText(f.door, "x");
  f.TakeSent();
  const ScreenBuffer before = f.fake.screen;
  DrawBox(f.door, 5, 8, 75, 12, 4, 1);
  EXPECT_EQ(f.TakeSent(), "");
  EXPECT_EQ(f.fake.screen, before);
}

TEST(CenterText, PerEmulation) {
  const std::string text20 = "12345678901234567890";
  struct Case {
    const char* emulation;
    std::string text;
    std::string codes;  // before the text
    int column;         // where the text starts, from column 1 of row 3
  };
  const Case cases[] = {
      {"2", text20, std::string{22, 8, 3, 30}, 30},
      {"1", text20, ESC + "[29C", 30},
      {"0", text20, "\r" + Rep(30, ' '), 31},
      // Texts of 78 to 80 bytes: no movement of 0 or -1 columns, which an
      // ANSI terminal would take as one column or as text.
      {"1", Rep(78, 'x'), "", 1},
      {"1", Rep(80, 'x'), "", 1},
      {"2", Rep(80, 'x'), std::string{22, 8, 3, 1}, 1},
      {"0", Rep(80, 'x'), "\r", 1},
  };
  for (const Case& c : cases) {
    DoorFixture f(Emu(c.emulation));
    ASSERT_TRUE(f.Open());
    SendText(f.door, "\r\n\r\n");
    f.TakeSent();
    const Text centred = CenterText(f.door, c.text);
    EXPECT_EQ(centred, c.codes + c.text) << c.emulation << " " << c.text.size();
    SendText(f.door, centred);
    EXPECT_EQ(f.Row(3).substr(size_t(c.column - 1), 20), c.text.substr(0, 20))
        << c.emulation << " " << c.text.size();
  }
}

}  // namespace
}  // namespace zm
