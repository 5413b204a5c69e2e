// The local terminal emulator: byte streams in, cells, cursor and colour out.
// Every case is fed byte by byte, in one chunk and in small chunks; all
// three must leave the same screen.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "door/output/terminal.h"
#include "platform/screen_buffer.h"

namespace zm {
namespace {

// Bytes given by value (control codes, AVATAR arguments).
std::string B(std::initializer_list<int> bytes) {
  // Appending char by char keeps zero bytes, which a plain string literal would cut off.
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}

// Being a std::string, this lets + join it to the plain literals on either side of it.
const std::string kEsc = "\x1b";

// Applied in this order before the case's input.
struct Setup {
  // Cases set these fields with designated initializers, which C++ accepts only in declaration
  // order, so moving a field here breaks the cases that name it.
  bool avatar = true;
  bool mono = false;
  // This text is drawn before attr takes effect. In the line feed case "last" is therefore grey
  // (7), while the row scrolled in below it is 0x47.
  std::string before = "";  // fed first, not chunked
  int attr = -1;             // then the colour, unless -1
  // Only row is tested, so a col given without a row is ignored, and a row given without a col
  // passes column 0.
  int row = 0, col = 0;      // and the cursor, unless 0
};

// Expected cells from (row, col) onwards, running along the row.
struct Span {
  // Rows and columns count from 1. A span does not wrap, so text that crosses the right edge needs
  // a second span on the next row.
  int row, col;
  std::string text;
  // One colour covers the whole span. Where colours differ along a row, one span checks the text
  // with -1 and a second, overlapping span checks the colour of a part, as in the "clear area"
  // case.
  int attr = -1;  // -1: not checked
};

struct Case {
  const char* name;
  std::string input;
  int row, col;  // cursor after
  // The low three bits are the foreground, 0x08 is bright, 0x70 the background and 0x80 blink.
  // 0x1E is thus bright yellow on blue, and grey on black with blink is 0x87.
  int attr;      // CurrentAttribute after
  std::vector<Span> cells;
  Setup setup = {};
};

// Neither this character in this colour nor the colour 0x4E itself is produced by a case here, so
// a write or a scroll that reaches the status rows shows up.
const Cell kSentinel{'#', 0x4E};

// A screen whose status rows hold a sentinel, and an emulator on it.
struct Rig {
  // Members are built in declaration order and term is built from screen, so screen has to come
  // first.
  ScreenBuffer screen;
  LocalTerminal term{screen};

  // The order matters: the AVATAR and mono settings decide how the bytes of before are read, and
  // those bytes can themselves move the cursor and change the colour, so the explicit colour and
  // cursor are set last.
  explicit Rig(const Setup& s) {
    for (int r = 24; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) screen.At(r, c) = kSentinel;
    }
    term.set_avatar_local(s.avatar ? 1 : 0);
    term.set_mono(s.mono);
    term.Put(s.before);
    if (s.attr >= 0) term.SetCurrentAttribute(uint8_t(s.attr));
    if (s.row > 0) term.SetCursor(s.row, s.col);
  }
  bool StatusRowsUntouched() const {
    for (int r = 24; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        if (!(screen.At(r, c) == kSentinel)) return false;
      }
    }
    return true;
  }
};

// The colour and in_sequence are compared as well as the screen, because two emulators can show
// the same cells and still treat the next byte differently.
void ExpectSameResult(const Rig& a, const Rig& b, const std::string& how) {
  EXPECT_TRUE(a.screen == b.screen) << how;
  EXPECT_EQ(a.term.row(), b.term.row()) << how;
  EXPECT_EQ(a.term.col(), b.term.col()) << how;
  EXPECT_EQ(a.term.CurrentAttribute(), b.term.CurrentAttribute()) << how;
  EXPECT_EQ(a.term.in_sequence(), b.term.in_sequence()) << how;
}

// The bytewise rig is the reference. The other feeds are compared with it, and only it is checked
// against the expected values; equality carries those checks over to the rest. Each feed gets its
// own Rig, so nothing is left over from the one before.
void Run(const Case& c) {
  SCOPED_TRACE(c.name);
  Rig bytewise(c.setup);
  for (char ch : c.input) bytewise.term.PutByte(uint8_t(ch));
  Rig whole(c.setup);
  whole.term.Put(c.input);
  ExpectSameResult(bytewise, whole, "one chunk");
  // These sizes cut a sequence at different places. The four bytes 22, 8, 5, 10 fall into 2 and 2,
  // or 3 and 1, so arguments already read must survive into the next Put. The last chunk may be
  // shorter, since substr stops at the end.
  for (size_t size : {2, 3, 7}) {
    Rig chunked(c.setup);
    for (size_t i = 0; i < c.input.size(); i += size) {
      chunked.term.Put(std::string_view(c.input).substr(i, size));
    }
    ExpectSameResult(bytewise, chunked, "chunks of " + std::to_string(size));
  }

  const LocalTerminal& t = bytewise.term;
  EXPECT_EQ(t.row(), c.row);
  EXPECT_EQ(t.col(), c.col);
  EXPECT_EQ(int(t.CurrentAttribute()), c.attr);
  for (const Span& span : c.cells) {
    for (size_t i = 0; i < span.text.size(); ++i) {
      const Cell& cell = bytewise.screen.At(span.row, span.col + int(i));
      // Both sides become int so that a failure prints numbers even for control bytes. The uint8_t
      // step keeps a char of 128 or more from turning negative.
      EXPECT_EQ(int(cell.ch), int(uint8_t(span.text[i])))
          << "row " << span.row << " col " << span.col + int(i);
      if (span.attr >= 0) {
        EXPECT_EQ(int(cell.attr), span.attr)
            << "row " << span.row << " col " << span.col + int(i);
      }
    }
  }
  // The other rigs need no check of their own, as their whole screens were found equal to this
  // one.
  EXPECT_TRUE(bytewise.StatusRowsUntouched());
}

// The checks in Run are EXPECTs, so a failing case does not stop the ones after it, and the trace
// set in Run names the case that failed.
void RunAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) Run(c);
}

// Tab goes to the next column that is a multiple of 8 and stops at 80: 1 gives 8, 8 gives 16, 77
// gives 80. Line feed keeps the column, so at row 23 it scrolls and stays in column 5. Form feed
// also sets the colour to 3, whatever it was before.
TEST(LocalTerminal, TextAndControlBytes) {
  // In the row 23, column 80 case, Z is drawn first and the wrap then scrolls the window. So q
  // moves from row 22 to 21, Z ends up in row 22, and the cursor is at row 23, column 1.
  RunAll({
      {"CR LF", "ab\r\ncd", 2, 3, 7, {{1, 1, "ab"}, {2, 1, "cd"}}},
      {"bytes 0 and 7 are drawn", B({0, 7}), 1, 3, 7, {{1, 1, B({0, 7})}}},
      {"backspace blanks in the current colour", "ab" + kEsc + "[44m\b", 1,
       2, 0x17, {{1, 1, "a", 7}, {1, 2, " ", 0x17}}},
      {"backspace at the left edge does nothing", "\b", 1, 1, 7, {}},
      {"tab from column 1", "\t", 1, 8, 7, {}},
      {"tab from column 8", "\t", 1, 16, 7, {}, {.row = 1, .col = 8}},
      {"tab from column 77", "\t", 1, 80, 7, {}, {.row = 1, .col = 77}},
      {"tab at the right edge", "\t", 1, 80, 7, {}, {.row = 1, .col = 80}},
      {"form feed clears in cyan", "abc\x0c", 1, 1, 3,
       {{1, 1, "   ", 3}, {23, 80, " ", 3}}, {.attr = 0x1E}},
      {"line feed at the foot scrolls in the current colour",
       "\n", 23, 5, 0x47,
       {{22, 1, "last"}, {23, 1, "     ", 0x47}},
       {.before = "\x1b[23;1Hlast", .attr = 0x47, .row = 23, .col = 5}},
      {"drawing at row 23 column 80 scrolls and wraps", "Z", 23, 1, 7,
       {{21, 1, "q"}, {22, 80, "Z"}, {23, 80, " "}},
       {.before = "\x1b[22;1Hq\x1b[23;80H"}},
      {"wrap at the right edge", "xy", 2, 1, 7, {{1, 79, "xy"}},
       {.row = 1, .col = 79}},
      {"a run with bytes 0 and 7 across the right edge", "ab" + B({7}) + "cd" + B({0}) + "e",
       2, 5, 7, {{1, 78, "ab" + B({7})}, {2, 1, "cd" + B({0}) + "e"}}, {.row = 1, .col = 78}},
  });
}

// Empty parameters are skipped, not read as 0: in "[;5H" the 5 becomes the first parameter, giving
// row 5, column 1. A byte that cannot continue a sequence ends it, and unless it is a control byte
// it is drawn, along with whatever follows.
TEST(LocalTerminal, EscapeAndAnsiSequences) {
  // The digit limit is tested as each digit arrives. 198 still accepts the 9 of 1989, but 200 does
  // not accept another 0, so "[2000C" draws that last 0 and then C as text. Music runs from "[MF"
  // to byte 14 or to an ESC, which starts a new sequence; M followed by x is not music, and the x
  // is drawn.
  RunAll({
      {"ESC [2J clears and homes, colour kept", "x" + kEsc + "[2J", 1, 1,
       0x1E, {{5, 10, "  ", 0x1E}, {1, 1, " ", 0x1E}},
       {.attr = 0x1E, .row = 5, .col = 10}},
      {"ESC [0m ESC [2J leaves grey", kEsc + "[0m" + kEsc + "[2J", 1, 1, 7,
       {{23, 80, " ", 7}}, {.attr = 0x1E}},
      {"ESC [J with a parameter clears all", kEsc + "[1J", 1, 1, 7,
       {{23, 80, " "}, {1, 1, " "}}, {.before = "abc\x1b[23;80Hz"}},
      {"ESC [H homes", kEsc + "[H", 1, 1, 7, {}, {.row = 5, .col = 5}},
      {"ESC [0;0H homes", kEsc + "[0;0H", 1, 1, 7, {}, {.row = 5, .col = 5}},
      {"ESC [30;99H clamps", kEsc + "[30;99H", 23, 80, 7, {}},
      {"ESC [5;10H", kEsc + "[5;10H", 5, 10, 7, {}},
      {"ESC [12;40f", kEsc + "[12;40f", 12, 40, 7, {}},
      {"empty parameter not counted", kEsc + "[;5H", 5, 1, 7, {}},
      {"trailing empty parameter", kEsc + "[5;H", 5, 1, 7, {}},
      {"cursor up clamps", kEsc + "[5A", 1, 3, 7, {}, {.row = 2, .col = 3}},
      {"cursor down clamps", kEsc + "[99B", 23, 3, 7, {},
       {.row = 2, .col = 3}},
      {"cursor forward 0 means 1", kEsc + "[0C", 2, 4, 7, {},
       {.row = 2, .col = 3}},
      {"cursor back clamps", kEsc + "[200D", 2, 1, 7, {},
       {.row = 2, .col = 3}},
      {"four digits under the limit", kEsc + "[1989C", 1, 80, 7, {}},
      {"overlong parameter draws its digit", kEsc + "[2000C", 1, 3, 7,
       {{1, 1, "0C"}}},
      {"unknown final draws", kEsc + "[?7h", 1, 4, 7, {{1, 1, "?7h"}}},
      {"ESC then a letter draws the letter", kEsc + "x", 1, 2, 7,
       {{1, 1, "x"}}},
      {"ESC ESC starts a new escape", kEsc + kEsc + "[31mx", 1, 2, 4,
       {{1, 1, "x", 4}}},
      {"CR inside a sequence abandons it", kEsc + "[5\rx", 1, 2, 7,
       {{1, 1, "x"}}, {.row = 1, .col = 9}},
      {"save and restore", kEsc + "[5;5H" + kEsc + "[s" + kEsc + "[10;10H" +
           kEsc + "[u", 5, 5, 7, {}},
      {"restore without save goes to the top left", kEsc + "[u", 1, 1, 7, {},
       {.row = 9, .col = 9}},
      {"erase to end of line", kEsc + "[1;3H" + kEsc + "[44m" + kEsc + "[K",
       1, 3, 0x17, {{1, 1, "ab    ", -1}, {1, 80, " ", 0x17}},
       {.before = "abcdef"}},
      {"status report draws nothing", kEsc + "[6nX", 1, 2, 7, {{1, 1, "X"}}},
      {"music is swallowed", kEsc + "[MFT120 L8 CDE" + B({14}) + "z", 1, 2,
       7, {{1, 1, "z "}}},
      {"ESC [Mx draws x", kEsc + "[Mx", 1, 2, 7, {{1, 1, "x"}}},
      {"ESC ends music and starts an escape",
       kEsc + "[MFabc" + kEsc + "[31mx", 1, 2, 4, {{1, 1, "x", 4}}},
  });
}

// Values apply from left to right. From 0x17, "1;5;7" sets bright (0x1F), then blink (0x9F), then
// swaps the two three-bit colours while keeping the bright and blink bits, giving 0xF9. ANSI
// numbers red and blue the other way round from the attribute byte, so 31 gives foreground 4 and
// 44 gives background 1.
TEST(LocalTerminal, GraphicRendition) {
  // In the last case the tenth parameter is the 1, so the result is 0x0F. Had the later ones been
  // applied, 31, 44 and 5 would show as red, a blue background and blink.
  RunAll({
      {"bright yellow on blue", kEsc + "[1;33;44m", 1, 1, 30, {}},
      {"reverse of grey on blue", kEsc + "[7m", 1, 1, 113, {},
       {.attr = 23}},
      {"reverse twice swaps back", kEsc + "[7;7m", 1, 1, 0x17, {},
       {.attr = 0x17}},
      {"reverse keeps bright and blink", kEsc + "[1;5;7m", 1, 1, 0xF9, {},
       {.attr = 0x17}},
      {"empty SGR resets", kEsc + "[m", 1, 1, 7, {}, {.attr = 0x1E}},
      {"SGR with only separators resets", kEsc + "[;m", 1, 1, 7, {},
       {.attr = 0x1E}},
      {"blink", kEsc + "[5m", 1, 1, 0x87, {}},
      {"colour keeps bright", kEsc + "[31m", 1, 1, 0x1C, {}, {.attr = 0x1F}},
      {"background keeps blink", kEsc + "[42m", 1, 1, 0xA7, {},
       {.attr = 0x87}},
      {"unknown values ignored", kEsc + "[38;22;49m", 1, 1, 0x1E, {},
       {.attr = 0x1E}},
      {"mono ignores colours", kEsc + "[1;33;44m", 1, 1, 15, {},
       {.mono = true}},
      {"drawn in the colour", kEsc + "[0;1;31mX", 1, 2, 0x0C,
       {{1, 1, "X", 0x0C}}},
      // Ten parameters are applied; the eleventh and later are read and
      // dropped, and the sequence still ends normally.
      {"parameters after the tenth are dropped",
       kEsc + "[0;0;0;0;0;0;0;0;0;1;31;44;111;222;5m" + "x", 1, 2, 0x0F,
       {{1, 1, "x", 0x0F}}},
  });
}

// Byte 22 opens a command and the next byte selects it. Where a byte stands decides its meaning:
// 27 right after 22 starts an escape, but 27 as the argument of command 1 is simply a colour. With
// AVATAR off, 22 and 25 are dropped and the bytes after them are drawn as text.
TEST(LocalTerminal, AvatarCommands) {
  // Scroll arguments are lines, top, left, bottom, right, and 0 lines blanks the area. The area
  // commands 12 and 13 start at the cursor and take sizes one less than the real ones: 1, 2 at row
  // 2, column 2 covers rows 2 to 3 and columns 2 to 4. They use their own colour and leave the
  // current one as it was.
  RunAll({
      {"set attribute", B({22, 1, 30}) + "A", 1, 2, 30, {{1, 1, "A", 30}}},
      {"blink", B({22, 2}), 1, 1, 0x87, {}},
      {"up at the top", B({22, 3}), 1, 1, 7, {}},
      {"up", B({22, 3}), 4, 5, 7, {}, {.row = 5, .col = 5}},
      {"down", B({22, 4}), 6, 5, 7, {}, {.row = 5, .col = 5}},
      {"down at the foot does not scroll", B({22, 4}), 23, 5, 7,
       {{22, 1, "keep"}}, {.before = "\x1b[22;1Hkeep", .row = 23, .col = 5}},
      {"left", B({22, 5}), 5, 4, 7, {}, {.row = 5, .col = 5}},
      {"left at the edge", B({22, 5}), 5, 1, 7, {}, {.row = 5, .col = 1}},
      {"right", B({22, 6}), 5, 6, 7, {}, {.row = 5, .col = 5}},
      {"right at the edge", B({22, 6}), 5, 80, 7, {}, {.row = 5, .col = 80}},
      {"clear to end of line", B({22, 1, 0x47, 22, 7}), 1, 3, 0x47,
       {{1, 1, "ab    ", -1}, {1, 80, " ", 0x47}},
       {.before = "abcdef\x1b[1;3H"}},
      {"position", B({22, 8, 5, 10}), 5, 10, 7, {}},
      {"position 0,0 clamps", B({22, 8, 0, 0}), 1, 1, 7, {},
       {.row = 9, .col = 9}},
      {"position 30,99 clamps", B({22, 8, 30, 99}), 23, 80, 7, {}},
      {"scroll area up", B({22, 10, 1, 1, 1, 3, 80}), 9, 9, 0x17,
       {{1, 1, "2"}, {2, 1, "3"}, {3, 1, " ", 0x17}, {4, 1, "4"}},
       {.before = "1\r\n2\r\n3\r\n4", .attr = 0x17, .row = 9, .col = 9}},
      {"scroll area down", B({22, 11, 1, 1, 1, 3, 80}), 9, 9, 0x17,
       {{1, 1, " ", 0x17}, {2, 1, "1"}, {3, 1, "2"}, {4, 1, "4"}},
       {.before = "1\r\n2\r\n3\r\n4", .attr = 0x17, .row = 9, .col = 9}},
      {"scroll area of 0 lines blanks it", B({22, 10, 0, 1, 1, 2, 80}), 9, 9,
       0x17, {{1, 1, " ", 0x17}, {2, 1, " ", 0x17}, {3, 1, "3"}},
       {.before = "1\r\n2\r\n3\r\n4", .attr = 0x17, .row = 9, .col = 9}},
      {"scroll area clamped into the window",
       B({22, 10, 1, 0, 0, 30, 99}), 23, 80, 7,
       {{1, 1, "2"}, {22, 79, "z"}, {23, 79, " "}},
       {.before = "1\r\n2\x1b[23;79Hz"}},
      {"scroll area down clamped into the window",
       B({22, 11, 1, 0, 0, 200, 200}), 1, 3, 7,
       {{1, 1, "  "}, {2, 1, "ab"}, {23, 1, "y"}},
       {.before = "\x1b[22;1Hy\x1b[23;1Hz\x1b[Hab"}},
      {"clear area", B({22, 12, 0x1F, 1, 2}), 2, 2, 7,
       {{2, 1, "x   x", -1}, {2, 2, "   ", 0x1F}, {3, 2, "   ", 0x1F},
        {4, 2, "x", 7}},
       {.before = "xxxxx\r\nxxxxx\r\nxxxxx\r\nxxxxx\x1b[2;2H", .row = 2, .col = 2}},
      {"clear area clamped", B({22, 12, 0x1F, 5, 5}), 23, 79, 7,
       {{23, 79, "  ", 0x1F}, {22, 79, "  ", 7}}, {.row = 23, .col = 79}},
      {"fill area", B({22, 13, 0x2E, '*', 1, 1}), 1, 1, 7,
       {{1, 1, "**", 0x2E}, {2, 1, "**", 0x2E}, {1, 3, " ", 7}}},
      {"delete character", B({22, 1, 0x47, 22, 14}), 1, 2, 0x47,
       {{1, 1, "acdef ", 7}, {1, 80, " ", 0x47}},
       {.before = "abcdef\x1b[1;2H"}},
      {"unknown command draws its byte", B({22}) + "Q", 1, 2, 7,
       {{1, 1, "Q"}}},
      {"22 22 waits for a command again", B({22, 22, 1, 0x1F}) + "x", 1, 2,
       0x1F, {{1, 1, "x", 0x1F}}},
      {"22 ESC starts an escape", B({22, 27}) + "[31mx", 1, 2, 4,
       {{1, 1, "x", 4}}},
      {"arguments take any byte", B({22, 1, 27}) + "x", 1, 2, 27,
       {{1, 1, "x", 27}}},
      {"AVATAR off drops 22", B({22, 1, 30}) + "A", 1, 4, 7,
       {{1, 1, B({1, 30}) + "A", 7}}, {.avatar = false}},
      {"AVATAR off drops 25", B({25}) + "x" + B({5}), 1, 3, 7,
       {{1, 1, "x" + B({5})}}, {.avatar = false}},
  });
}

// An AVATAR cursor move ends insert mode and an ANSI move does not. After X is inserted the row is
// "Xabcd" with the cursor on a; 22, 6 steps to b, and Z then overwrites it, giving "XaZcd".
TEST(LocalTerminal, InsertMode) {
  RunAll({
      {"insert shifts the row", B({22, 9}) + "XY", 1, 3, 7,
       {{1, 1, "XYabcd"}}, {.before = "abcd\r"}},
      {"the right edge is lost", B({22, 9}) + "r", 1, 80, 7,
       {{1, 79, "rp"}}, {.before = "\x1b[1;79Hpq\x1b[1;79H"}},
      {"a move turns insert off", B({22, 9}) + "X" + B({22, 6}) + "Z", 1, 4,
       7, {{1, 1, "XaZcd"}}, {.before = "abcd\r"}},
      {"an ANSI move keeps insert on", B({22, 9}) + kEsc + "[1;2HX", 1, 3, 7,
       {{1, 1, "aXbcd"}}, {.before = "abcd\r"}},
      {"character repeat does not shift", B({22, 9, 25, '-', 2}), 1, 3, 7,
       {{1, 1, "--cd"}}, {.before = "abcd\r"}},
  });
}

// Byte 25 takes a character and a count. 22, 25 takes a length, that many pattern bytes and a
// count. In the nested case the seven pattern bytes are a, the inner repeat 22, 25, 1, b, 2, and
// c, so one pass draws "abbc" and two passes leave the cursor in column 9.
TEST(LocalTerminal, Repeats) {
  // In the played-back case the first 22 reaches the emulator and waits for its command. The inner
  // repeat 22, 25, 1, 25, 1 then plays a single 25, which turns that wait into a pattern repeat,
  // and the bytes 1, z, 3 complete it. Each pass draws three z, and two passes draw six.
  RunAll({
      {"character repeat", B({25}) + "x" + B({5}), 1, 6, 7,
       {{1, 1, "xxxxx "}}},
      {"character repeat of 0", B({25}) + "x" + B({0}), 1, 1, 7,
       {{1, 1, " "}}},
      {"character repeat wraps", B({25, '-', 5}), 2, 3, 7,
       {{1, 78, "---"}, {2, 1, "-- "}}, {.row = 1, .col = 78}},
      {"character repeat stores controls", B({25, 13, 2}), 1, 3, 7,
       {{1, 1, B({13, 13})}}},
      {"pattern repeat", B({22, 25, 2}) + "ab" + B({3}), 1, 7, 7,
       {{1, 1, "ababab "}}},
      {"pattern with an AVATAR command", B({22, 25, 4, 22, 1, 0x1F}) + "x" +
           B({2}), 1, 3, 0x1F, {{1, 1, "xx", 0x1F}}},
      {"pattern with an ANSI sequence", B({22, 25, 6}) + "\x1b[31mx" +
           B({2}), 1, 3, 4, {{1, 1, "xx", 4}}},
      {"nested repeat expands in place",
       B({22, 25, 7}) + "a" + B({22, 25, 1}) + "b" + B({2}) + "c" + B({2}),
       1, 9, 7, {{1, 1, "abbcabbc "}}},
      {"22 not followed by 25 goes to the emulator",
       B({22, 25, 3, 22, 2, 'x', 2}), 1, 3, 0x87, {{1, 1, "xx", 0x87}}},
      // Length 0: the count byte is still read; nothing is drawn.
      {"pattern length 0", B({22, 25, 0, 5}) + "A", 1, 2, 7,
       {{1, 1, "A "}}},
      {"pattern count 0", B({22, 25, 1, 'x', 0}) + "A", 1, 2, 7,
       {{1, 1, "A "}}},
      // A nested repeat cut off by the pattern's end is dropped with the
      // rest of the pattern, for this and later repetitions.
      {"nested length past the end", B({22, 25, 3, 'a', 22, 25, 3}), 1, 4, 7,
       {{1, 1, "aaa "}}},
      {"nested count past the end", B({22, 25, 5, 'a', 22, 25, 1, 'b', 2}), 1,
       3, 7, {{1, 1, "aa "}}},
      // Bytes played back complete a second repeat: it plays in place, and
      // the outer pattern goes on afterwards.
      {"repeat completed by played-back bytes",
       B({22, 25, 9, 22, 22, 25, 1, 25, 1, 1, 'z', 3, 2}), 1, 7, 7,
       {{1, 1, "zzzzzz "}}},
      {"a repeat leaves the emulator in the Normal state",
       B({22, 25, 1, 'y', 2}) + "z", 1, 4, 7, {{1, 1, "yyz"}}},
  });
}

TEST(LocalTerminal, SplitSequencesKeepTheirState) {
  ScreenBuffer screen;
  LocalTerminal t(screen);
  t.Put("\x1b");
  EXPECT_TRUE(t.in_sequence());
  t.Put("[1;3");
  // The cut falls between the digits of 31, so the 3 read earlier must be kept. Bright from the 1
  // and red from the 31 then turn grey 7 into 0x0C.
  t.Put("1mX");
  EXPECT_FALSE(t.in_sequence());
  EXPECT_EQ(screen.At(1, 1), (Cell{'X', 0x0C}));
  // The column is still missing here, so the emulator has to hold on to the row until the next
  // Put.
  t.Put(B({22, 8, 5}));
  EXPECT_TRUE(t.in_sequence());
  t.Put(B({6}));
  EXPECT_EQ(t.row(), 5);
  EXPECT_EQ(t.col(), 6);
}

TEST(LocalTerminal, ResetAcceptsOnlyWindowsOnTheScreen) {
  ScreenBuffer screen;
  LocalTerminal t(screen);
  struct W { int left, top, right, bottom, want_right, want_bottom; };
  // The first window is accepted and the others each break one limit: an edge off the screen, or
  // left past right, or top past bottom. The same emulator is reused, so a bottom of 25 after the
  // first window's 23 shows that a refused window falls back to the full screen and does not keep
  // the previous one.
  const W cases[] = {{1, 1, 80, 23, 80, 23}, {0, 1, 80, 23, 80, 25},
                     {1, 0, 80, 23, 80, 25}, {1, 1, 81, 23, 80, 25},
                     {1, 1, 80, 26, 80, 25}, {5, 1, 4, 23, 80, 25},
                     {1, 9, 80, 8, 80, 25}};
  for (const W& w : cases) {
    t.Reset(w.left, w.top, w.right, w.bottom);
    EXPECT_EQ(t.right(), w.want_right) << w.left << "," << w.top;
    EXPECT_EQ(t.bottom(), w.want_bottom) << w.left << "," << w.top;
    EXPECT_GE(t.left(), 1);
    EXPECT_GE(t.top(), 1);
    // Reset also homes the cursor, whether or not the window was accepted.
    EXPECT_EQ(t.row(), t.top());
    EXPECT_EQ(t.col(), t.left());
  }
}

TEST(LocalTerminal, SmallWindowConfinesEverything) {
  ScreenBuffer screen;
  // The background differs from the emulator's grey 7, so even a blank written outside the window
  // is noticed.
  screen.Clear(0x70);
  LocalTerminal t(screen);
  // The arguments are left, top, right, bottom, both ends included, which makes a window of 11
  // columns and 4 rows.
  t.Reset(10, 5, 20, 8);
  t.Put("\x1b[2J\x1b[1;1H");
  EXPECT_EQ(t.row(), 5);
  EXPECT_EQ(t.col(), 10);
  std::string text;
  // 100 letters overfill the 44 cells, so the text must both wrap and scroll inside the window.
  for (int i = 0; i < 100; ++i) text += char('a' + i % 26);
  // The final command asks to blank rows 1 to 25 across all 80 columns, and has to be cut down to
  // the window.
  t.Put(text + "\x1b[99;99H" + B({22, 8, 1, 1}) + B({22, 10, 0, 1, 1, 25, 80}));
  EXPECT_EQ(t.row(), 5);
  EXPECT_EQ(t.col(), 10);
  // A direct SetCursor call obeys the same limits as the byte stream: row 1 becomes 5 and column
  // 99 becomes 20.
  t.SetCursor(1, 99);
  EXPECT_EQ(t.row(), 5);
  EXPECT_EQ(t.col(), 20);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const bool inside = r >= 5 && r <= 8 && c >= 10 && c <= 20;
      if (!inside) {
        EXPECT_EQ(screen.At(r, c), (Cell{' ', 0x70})) << r << "," << c;
      }
    }
  }
}

// Others scroll the screen too (local printing scrolls all 25 rows), or
// copy another screen over it: the emulator draws at its own row and column
// afterwards, through Put and PutByte alike.
TEST(LocalTerminal, DrawsAtItsCursorAfterOthersScrollTheScreen) {
  for (bool bytewise : {false, true}) {
    SCOPED_TRACE(bytewise ? "PutByte" : "Put");
    ScreenBuffer screen;
    LocalTerminal t(screen);
    t.Put("\x1b[5;3HA");
    screen.ScrollUp(1, 1, 25, 80, 1, 7);
    screen.ScrollDown(3, 1, 23, 80, 4, 7);
    if (bytewise) {
      for (char c : std::string("BC")) t.PutByte(uint8_t(c));
    } else {
      t.Put("BC");
    }
    EXPECT_EQ(t.row(), 5);
    EXPECT_EQ(t.col(), 6);
    EXPECT_EQ(screen.At(5, 4).ch, 'B');
    EXPECT_EQ(screen.At(5, 5).ch, 'C');
    EXPECT_EQ(screen.At(8, 3).ch, 'A');  // row 5 went up one, then down four
    ScreenBuffer other;  // its rows kept in another order, as often relinked
    other.ScrollUp(1, 1, 25, 80, 3, 7);
    other.ScrollUp(1, 1, 25, 80, 2, 7);
    screen = other;
    t.Put("D");
    EXPECT_EQ(screen.At(5, 6).ch, 'D');
    EXPECT_EQ(t.col(), 7);
  }
}

// Nested pattern repeats could ask for 255^60 bytes; the budget ends the
// playback, and the emulator reads the next bytes normally.
TEST(LocalTerminal, ExplodingPatternRepeatIsBounded) {
  std::string inner = "x";
  // Each pass wraps the pattern in a repeat of 255, adding four bytes. A length must fit in one
  // byte, so inner grows 1, 5, 9 and so on up to 253, where four more would pass 255.
  while (inner.size() + 4 <= 255) {
    inner = B({22, 25, int(inner.size())}) + inner + B({255});
  }
  const std::string bomb = B({22, 25, int(inner.size())}) + inner + B({255});
  ScreenBuffer screen;
  LocalTerminal t(screen);
  const auto start = std::chrono::steady_clock::now();
  // Each round has to end with the emulator ready for a new command, or the next one would be read
  // from the middle.
  for (int i = 0; i < 20; ++i) t.Put(bomb);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(10));  // a hang guard, not a timing
  EXPECT_FALSE(t.in_sequence());
  // CR LF puts Z in column 1, so it can be found although the row and column left by the playback
  // are not known here.
  t.Put("\r\nZ");
  EXPECT_EQ(screen.At(t.row(), 1).ch, 'Z');
}

// The largest plain repeat, and a nested one of the same size, fit the
// budget whole: 65025 (64770) characters leave the cursor in column 66 (51).
TEST(LocalTerminal, LargestRepeatsAreNotCut) {
  struct R { std::string command; int col; };
  // 255 times 255 is 65025, or 812 full rows of 80 and 65 more, so the cursor stands in column 66.
  // The nested command draws 254 characters 255 times, 64770 in all, or 809 rows and 50 more,
  // which gives column 51. Playback cut short would in general end in another column.
  const R cases[] = {
      {B({22, 25, 255}) + std::string(255, 'x') + B({255}), 66},
      {B({22, 25, 5, 22, 25, 1, 'y', 254, 255}), 51},
  };
  for (const R& r : cases) {
    ScreenBuffer screen;
    LocalTerminal t(screen);
    t.Put(r.command);
    EXPECT_FALSE(t.in_sequence());
    EXPECT_EQ(t.row(), 23);
    EXPECT_EQ(t.col(), r.col);
  }
}

}  // namespace
}  // namespace zm
