#include <gtest/gtest.h>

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
