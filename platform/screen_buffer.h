// The 80 x 25 text screen of the local console: cells of {character byte,
// attribute byte}, rectangle scrolls, and a hardware cursor. The local
// terminal emulator and WriteScreenText write cells; the console presents
// the buffer on the sysop's terminal.
//
// The 80 cells of a row lie together, but the rows are kept in an order of
// their own: a scroll of whole rows relinks them and blanks the freed ones
// instead of moving the cells.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zm {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

// Stores `value` into the cells [from, to): sixteen bytes (eight cells) a
// store, the last store overlapping the one before it; shorter spans take
// eight, four or two bytes the same way.
inline void FillCells(Cell* from, Cell* to, Cell value) {
  static_assert(sizeof(Cell) == 2);
  const ptrdiff_t n = to - from;
  const uint64_t four = std::bit_cast<uint16_t>(value) * 0x0001000100010001u;
  auto* const out = reinterpret_cast<uint8_t*>(from);
  const ptrdiff_t bytes = 2 * n;
  if (n >= 8) {
#if defined(__SSE2__)
    const __m128i eight = _mm_set1_epi64x(int64_t(four));
    auto store = [&](ptrdiff_t i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), eight);
    };
#else
    auto store = [&](ptrdiff_t i) {
      std::memcpy(out + i, &four, 8);
      std::memcpy(out + i + 8, &four, 8);
    };
#endif
    for (ptrdiff_t i = 0; i < bytes - 16; i += 16) store(i);
    store(bytes - 16);
  } else if (n >= 4) {
    std::memcpy(out, &four, 8);
    std::memcpy(out + bytes - 8, &four, 8);
  } else if (n >= 2) {
    std::memcpy(out, &four, 4);
    std::memcpy(out + bytes - 4, &four, 4);
  } else if (n == 1) {
    *from = value;
  }
}

class ScreenBuffer {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  ScreenBuffer(const ScreenBuffer&) = default;
  // Counts as a relink: the rows of `other` may be kept in another order.
  ScreenBuffer& operator=(const ScreenBuffer& other) {
    const uint32_t relinks = relinks_ + 1;
    row_ = other.row_;
    cells_ = other.cells_;
    cursor_row = other.cursor_row;
    cursor_col = other.cursor_col;
    relinks_ = relinks;
    return *this;
  }

  ScreenBuffer() {
    for (int row = 0; row < kRows; ++row) {
      row_[size_t(row)] = uint16_t(row * kCols);
    }
    Clear(7);
  }

  // 1-based row and column; callers keep them inside 1..25 x 1..80. The
  // cells of one row follow each other (At(row, 1) + 79 is At(row, 80));
  // those of the next row need not follow them.
  Cell& At(int row, int col) {
    return cells_[row_[size_t(row - 1)] + size_t(col - 1)];
  }
  const Cell& At(int row, int col) const {
    return cells_[row_[size_t(row - 1)] + size_t(col - 1)];
  }
  // Cell by linear index 0..1999 (offset / 2 of the DOS text buffer).
  Cell& AtIndex(int index) { return At(index / kCols + 1, index % kCols + 1); }
  const Cell& AtIndex(int index) const {
    return At(index / kCols + 1, index % kCols + 1);
  }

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

  // Counts the changes to the order the rows are kept in (whole-row
  // scrolls, and copies over this buffer): a pointer taken into the buffer
  // before the count changed may now point into another row.
  uint32_t relinks() const { return relinks_; }

  // The same cells and cursor, whatever the order the rows are kept in.
  bool operator==(const ScreenBuffer& other) const;

 private:
  // Row r (1-based) starts at cells_[row_[r - 1]].
  std::array<uint16_t, kRows> row_{};
  std::array<Cell, kRows * kCols> cells_{};
  uint32_t relinks_ = 0;
};

}  // namespace zm
