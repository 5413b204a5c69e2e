// Painting the screen buffer on a terminal: code page 437 glyphs, PC
// colours as SGR, and repaints of changed cells only, checked on libvterm.
#include "platform/console_render.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>

#include "platform/cp437.h"
#include "tests/support/console_vterm.h"

namespace zm {
namespace {

using support::VtermScreen;

// ---- code page 437 ----

// The printable range against the C library's own code page 437 table.
TEST(Cp437, PrintableBytesMatchTheSystemTable) {
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  ASSERT_NE(cd, iconv_t(-1)) << "the C library has no CP437 converter";
  for (int b = 32; b < 256; ++b) {
    if (b == 127) continue;
    char in = char(b);
    char32_t out = 0;
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(&out);
    size_t inleft = 1, outleft = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &inleft, &outp, &outleft), size_t(-1)) << b;
    EXPECT_EQ(uint32_t(Cp437Glyph(uint8_t(b))), uint32_t(out)) << "byte " << b;
  }
  iconv_close(cd);
}

TEST(Cp437, ControlBytesShowTheirPictures) {
  const std::string glyphs =
      " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";  // byte 0 is a blank
  std::string expected;
  for (int b = 0; b < 32; ++b) expected += Cp437Utf8(uint8_t(b));
  EXPECT_EQ(expected, glyphs);
  EXPECT_EQ(Cp437Utf8(127), "⌂");
  EXPECT_EQ(Cp437Utf8('A'), "A");
  EXPECT_EQ(Cp437Utf8(0xC9), "╔");
}

TEST(Cp437, TypedTextMapsBack) {
  for (int b = 32; b < 256; ++b) {
    if (b == 127) continue;
    EXPECT_EQ(Cp437FromGlyph(Cp437Glyph(uint8_t(b))), std::optional<uint8_t>(b)) << b;
  }
  EXPECT_EQ(Cp437FromGlyph(U'☺'), std::nullopt);
  EXPECT_EQ(Cp437FromGlyph(U'€'), std::nullopt);
  EXPECT_EQ(Cp437FromGlyph(0x1F600), std::nullopt);
}

TEST(Cp437, TextForALogKeepsLineEnds) {
  EXPECT_EQ(Cp437TextToUtf8("Error\r\nnext\rthird\nend\r\n"), "Error\nnext\nthird\nend\n");
  EXPECT_EQ(Cp437TextToUtf8("a\x07" "b\x08" "c\x1b[31m"), "abc[31m");
  EXPECT_EQ(Cp437TextToUtf8("\xfe box \xc9\xcd\xbb\ttab"), "■ box ╔═╗\ttab");
  EXPECT_EQ(Cp437TextToUtf8(std::string_view("x\0y", 3)), "xy");
}

// ---- SGR ----

TEST(ScreenPainter, AttributeSgr) {
  struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "37;40"},    // grey on black
      {0x0F, "97;40"},    // white: bright range, not bold
      {0x01, "34;40"},    // PC blue is ANSI 4
      {0x04, "31;40"},    // PC red is ANSI 1
      {0x06, "33;40"},    // brown
      {0x1E, "93;44"},    // yellow on blue
      {0x4C, "91;41"},    // light red on red
      {0x70, "30;47"},    // black on grey
      {0x8A, "92;40;5"},  // blinking light green
      {0xFF, "97;47;5"},
  };
  for (const auto& c : cases) EXPECT_EQ(AttributeSgr(c.attr), c.sgr) << int(c.attr);
}

// ---- painting on libvterm ----

void Randomise(ScreenBuffer& screen, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < ScreenBuffer::kRows * ScreenBuffer::kCols; ++i) {
    screen.AtIndex(i) = Cell{uint8_t(byte(rng)), uint8_t(byte(rng))};
  }
  screen.cursor_row = std::uniform_int_distribution<int>(1, ScreenBuffer::kRows)(rng);
  screen.cursor_col = std::uniform_int_distribution<int>(1, ScreenBuffer::kCols)(rng);
}

// Every byte and attribute, full repaints and the incremental ones that
// follow, through one painter into one terminal.
TEST(ScreenPainter, RandomScreensShowOnATerminal) {
  std::mt19937 rng(1981);
  ScreenPainter painter;
  VtermScreen vt;
  ScreenBuffer screen;
  for (int round = 0; round < 20; ++round) {
    if (round % 5 == 0) {
      Randomise(screen, rng);
    } else {
      // A few cells and the cursor change, as a door's output does.
      int changes = std::uniform_int_distribution<int>(1, 200)(rng);
      for (int i = 0; i < changes; ++i) {
        int index = std::uniform_int_distribution<int>(0, 1999)(rng);
        screen.AtIndex(index) = Cell{uint8_t(rng()), uint8_t(rng())};
      }
      screen.cursor_row = std::uniform_int_distribution<int>(1, 25)(rng);
      screen.cursor_col = std::uniform_int_distribution<int>(1, 80)(rng);
    }
    if (round == 10) painter.Invalidate();
    vt.Push(painter.Paint(screen));
    ASSERT_EQ(vt.Differences(screen), "") << "round " << round;
  }
}

TEST(ScreenPainter, RepaintsOnlyWhatChanged) {
  ScreenPainter painter;
  VtermScreen vt;
  ScreenBuffer screen;
  screen.WriteText("Zorvo Merla", 1, 1, 0x1E);
  screen.cursor_row = 10;
  screen.cursor_col = 20;
  vt.Push(painter.Paint(screen));
  ASSERT_EQ(vt.Differences(screen), "");

  EXPECT_EQ(painter.Paint(screen), "") << "nothing changed, nothing sent";

  screen.At(12, 40) = Cell{'X', 0x1E};
  std::string one = painter.Paint(screen);
  EXPECT_LE(one.size(), 30u) << one;
  vt.Push(one);
  EXPECT_EQ(vt.Differences(screen), "");

  // The same colour as the pen in effect: no SGR at all.
  screen.At(12, 41) = Cell{'Y', 0x1E};
  std::string same = painter.Paint(screen);
  EXPECT_EQ(same.find('m'), std::string::npos) << same;
  vt.Push(same);
  EXPECT_EQ(vt.Differences(screen), "");

  // Only the cursor moved.
  screen.cursor_row = 25;
  screen.cursor_col = 80;
  std::string moved = painter.Paint(screen);
  EXPECT_EQ(moved, "\x1b[25;80H");
  vt.Push(moved);
  EXPECT_EQ(vt.Differences(screen), "");
}

TEST(ScreenPainter, SkipsUnchangedColours) {
  ScreenPainter painter;
  ScreenBuffer screen;
  screen.Clear(0x1F);
  std::string full = painter.Paint(screen);
  // One pen for the whole screen: the reset at the start and one SGR.
  size_t sgr = 0;
  for (size_t at = full.find("\x1b["); at != std::string::npos; at = full.find("\x1b[", at + 1)) {
    size_t end = full.find_first_of("HJmC", at + 2);
    if (end != std::string::npos && full[end] == 'm') ++sgr;
  }
  EXPECT_EQ(sgr, 2u);
  // Foreground only, background only, blink on, blink off.
  screen.At(1, 1).attr = 0x1E;
  screen.At(3, 1).attr = 0x2E;
  screen.At(5, 1).attr = 0xAE;
  screen.At(7, 1).attr = 0x2E;
  std::string part = painter.Paint(screen);
  EXPECT_NE(part.find("\x1b[93m"), std::string::npos) << part;
  EXPECT_NE(part.find("\x1b[42m"), std::string::npos) << part;
  EXPECT_NE(part.find("\x1b[5m"), std::string::npos) << part;
  EXPECT_NE(part.find("\x1b[0;93;42m"), std::string::npos) << part;
}

// A terminal of fewer than 25 rows shows the top rows only: nothing is
// drawn past its last row (where row 25 would overwrite it), the cursor is
// kept on it, and a change of size repaints the whole screen.
TEST(ScreenPainter, ATerminalOfFewerRowsShowsTheTopRows) {
  std::mt19937 rng(2026);
  ScreenBuffer screen;
  Randomise(screen, rng);
  for (int rows : {24, 20, 1}) {
    ScreenPainter painter;
    painter.SetRows(rows);
    VtermScreen vt(rows);
    for (int round = 0; round < 6; ++round) {
      if (round > 0) {
        for (int i = 0; i < 300; ++i) {
          screen.AtIndex(std::uniform_int_distribution<int>(0, 1999)(rng)) =
              Cell{uint8_t(rng()), uint8_t(rng())};
        }
        screen.cursor_row = round % 2 == 0 ? 25 : std::uniform_int_distribution<int>(1, 25)(rng);
      }
      const std::string bytes = painter.Paint(screen);
      for (int row = rows + 1; row <= ScreenBuffer::kRows; ++row) {
        EXPECT_EQ(bytes.find("\x1b[" + std::to_string(row) + ";"), std::string::npos)
            << rows << " rows: row " << row << " drawn";
        EXPECT_EQ(bytes.find("\x1b[" + std::to_string(row) + "H"), std::string::npos);
      }
      vt.Push(bytes);
      ASSERT_EQ(vt.Differences(screen), "") << rows << " rows, round " << round;
    }
    // Back to 25 rows (a report of 0 rows counts as 25): all of it again.
    painter.SetRows(0);
    VtermScreen whole;
    whole.Push(painter.Paint(screen));
    EXPECT_EQ(whole.Differences(screen), "") << "after " << rows << " rows";
  }
  ScreenPainter same;
  same.Paint(screen);
  same.SetRows(25);
  EXPECT_EQ(same.Paint(screen), "") << "the same size is no change";
}

TEST(ScreenPainter, CursorOutsideTheScreenIsKeptOnIt) {
  ScreenPainter painter;
  VtermScreen vt;
  ScreenBuffer screen;
  screen.cursor_row = 0;
  screen.cursor_col = 200;
  vt.Push(painter.Paint(screen));
  VTermPos pos = vt.Cursor();
  EXPECT_EQ(pos.row, 0);
  EXPECT_EQ(pos.col, 79);
}

}  // namespace
}  // namespace zm
