#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/session/session.h"
#include "platform/screen_buffer.h"

namespace zm {
namespace {

TEST(ParseNumber, Table) {
  struct Case { const char* text; int32_t want; };
  const Case cases[] = {
      {"  12abc", 12}, {"-5", -5}, {"&H1F", 31}, {"", 0}, {"   ", 0},
      {"abc", 0},      {" 45", 45}, {"0 BAUD,N,8,1", 0}, {"2400 Baud", 2400},
      {"&HFFFF", 65535}, {"99999999999", INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.want) << c.text;
}

TEST(ParseDecimal, RoundsHalvesToEven) {
  struct Case { const char* text; long want; };
  const Case cases[] = {{"4.5", 4}, {"7.6", 8}, {"5", 5}, {"-3", -3},
                        {"", 0},    {"abc", 0}, {"2.0", 2}, {"5.5", 6},
                        {"1e400", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(RoundHalfEven(ParseDecimal(c.text)), c.want) << c.text;
  }
}

TEST(ScreenBuffer, ScrollsRectangles) {
  ScreenBuffer s;
  for (int r = 1; r <= 3; ++r) s.At(r, 1).ch = uint8_t('0' + r);
  s.ScrollUp(1, 1, 3, 80, 1, 0x17);
  EXPECT_EQ(s.At(1, 1).ch, '2');
  EXPECT_EQ(s.At(2, 1).ch, '3');
  EXPECT_EQ(s.At(3, 1), (Cell{' ', 0x17}));
  s.ScrollDown(1, 1, 3, 80, 1, 0x20);
  EXPECT_EQ(s.At(1, 1), (Cell{' ', 0x20}));
  EXPECT_EQ(s.At(2, 1).ch, '2');
  s.ScrollUp(1, 1, 3, 80, 0, 0x30);  // 0 lines blanks the rectangle
  EXPECT_EQ(s.At(2, 1), (Cell{' ', 0x30}));
  EXPECT_EQ(s.At(4, 1), (Cell{' ', 7}));
}

// Whole-row scrolls relink rows instead of moving cells: every read must
// still see the rows moved, as a plain list of rows does.
TEST(ScreenBuffer, WholeRowScrollsReadAsMovedRows) {
  struct Scroll { bool up; int top, bottom, lines; };
  const Scroll scrolls[] = {{true, 1, 23, 1},  {true, 2, 24, 3},
                            {false, 5, 25, 2}, {true, 1, 25, 0},
                            {false, 1, 23, 1}, {true, 10, 12, 5}};
  ScreenBuffer s;
  std::vector<std::string> rows;  // the model: row r is rows[r - 1]
  for (int r = 1; r <= ScreenBuffer::kRows; ++r) {
    std::string row;
    for (int c = 1; c <= ScreenBuffer::kCols; ++c) {
      row += char('!' + (r * 7 + c) % 90);
    }
    s.WriteText(row, r, 1, 7);
    rows.push_back(row);
  }
  for (const Scroll& k : scrolls) {
    const int height = k.bottom - k.top + 1;
    const int lines = k.lines <= 0 || k.lines >= height ? height : k.lines;
    const std::string blank(ScreenBuffer::kCols, ' ');
    auto first = rows.begin() + (k.top - 1), last = rows.begin() + k.bottom;
    if (k.up) {
      std::rotate(first, first + lines, last);
      std::fill(last - lines, last, blank);
      s.ScrollUp(k.top, 1, k.bottom, ScreenBuffer::kCols, k.lines, 7);
    } else {
      std::rotate(first, last - lines, last);
      std::fill(first, first + lines, blank);
      s.ScrollDown(k.top, 1, k.bottom, ScreenBuffer::kCols, k.lines, 7);
    }
    ScreenBuffer written;  // the same cells, its rows never relinked
    for (int r = 1; r <= ScreenBuffer::kRows; ++r) {
      written.WriteText(rows[size_t(r - 1)], r, 1, 7);
      for (int c = 1; c <= ScreenBuffer::kCols; ++c) {
        ASSERT_EQ(s.At(r, c).ch, uint8_t(rows[size_t(r - 1)][size_t(c - 1)]))
            << r << "," << c;
        ASSERT_EQ(&s.AtIndex((r - 1) * ScreenBuffer::kCols + c - 1),
                  &s.At(r, c));
      }
    }
    EXPECT_TRUE(s == written);
    const ScreenBuffer copy = s;
    EXPECT_TRUE(copy == s);
    written.At(25, 80).attr = 1;
    EXPECT_FALSE(s == written);
  }
}

TEST(ScreenBuffer, WriteTextRunsOnAndStopsAtTheEnd) {
  ScreenBuffer s;
  s.WriteText("abc", 1, 79, 0x1b);
  EXPECT_EQ(s.At(1, 80).ch, 'b');
  EXPECT_EQ(s.At(2, 1), (Cell{'c', 0x1b}));
  s.WriteText("xyz", 25, 79, 0x1b);  // 'z' would fall past the last cell
  EXPECT_EQ(s.At(25, 80).ch, 'y');
}

}  // namespace
}  // namespace zm
