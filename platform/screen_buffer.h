// The 80 x 25 text screen of the local console: cells of {character byte,
// attribute byte}, rectangle scrolls, and a hardware cursor. The local
// terminal emulator and WriteScreenText write cells; the console presents
// the buffer on the sysop's terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zm {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

class ScreenBuffer {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  ScreenBuffer() { Clear(7); }

  // 1-based row and column; callers keep them inside 1..25 x 1..80.
  Cell& At(int row, int col) { return cells_[(row - 1) * kCols + (col - 1)]; }
  const Cell& At(int row, int col) const {
    return cells_[(row - 1) * kCols + (col - 1)];
  }
  // Cell by linear index 0..1999 (offset / 2 of the DOS text buffer).
  Cell& AtIndex(int index) { return cells_[index]; }
  const Cell& AtIndex(int index) const { return cells_[index]; }

  void Clear(uint8_t attr) { cells_.fill(Cell{' ', attr}); }

  // BIOS 06h: the rectangle (1-based, inclusive) moves up by `lines`; the
  // freed rows become blanks in `attr`. A count of 0, or one at least the
  // rectangle's height, blanks the whole rectangle.
  void ScrollUp(int top, int left, int bottom, int right, int lines,
                uint8_t attr);
  // BIOS 07h: the same downwards.
  void ScrollDown(int top, int left, int bottom, int right, int lines,
                  uint8_t attr);

  // Writes `text` into consecutive cells from (row, col) in `attr`, running
  // on into the next row; bytes that would fall past the last cell are
  // dropped. Neither cursor changes.
  void WriteText(std::string_view text, int row, int col, uint8_t attr);

  // The hardware cursor, 1-based.
  int cursor_row = 1;
  int cursor_col = 1;

  bool operator==(const ScreenBuffer&) const = default;

 private:
  std::array<Cell, kRows * kCols> cells_{};
};

}  // namespace zm
