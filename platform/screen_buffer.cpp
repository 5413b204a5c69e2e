#include "platform/screen_buffer.h"

#include <algorithm>

namespace zm {

namespace {

struct Rect {
  int top, left, bottom, right;
  bool Valid() const { return top <= bottom && left <= right; }
};

Rect ClampRect(int top, int left, int bottom, int right) {
  auto clamp = [](int v, int hi) { return std::clamp(v, 1, hi); };
  return {clamp(top, ScreenBuffer::kRows), clamp(left, ScreenBuffer::kCols),
          clamp(bottom, ScreenBuffer::kRows), clamp(right, ScreenBuffer::kCols)};
}

}  // namespace

void ScreenBuffer::ScrollUp(int top, int left, int bottom, int right,
                            int lines, uint8_t attr) {
  Rect r = ClampRect(top, left, bottom, right);
  if (!r.Valid()) return;
  int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  int width = r.right - r.left + 1;
  if (width == kCols) {  // whole rows: relinked, not moved
    std::rotate(row_.begin() + (r.top - 1), row_.begin() + (r.top - 1 + lines),
                row_.begin() + r.bottom);
    ++relinks_;
  } else {
    for (int row = r.top; row + lines <= r.bottom; ++row) {
      std::copy_n(&At(row + lines, r.left), width, &At(row, r.left));
    }
  }
  for (int row = r.bottom - lines + 1; row <= r.bottom; ++row) {
    FillCells(&At(row, r.left), &At(row, r.left) + width, Cell{' ', attr});
  }
}

void ScreenBuffer::ScrollDown(int top, int left, int bottom, int right,
                              int lines, uint8_t attr) {
  Rect r = ClampRect(top, left, bottom, right);
  if (!r.Valid()) return;
  int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  int width = r.right - r.left + 1;
  if (width == kCols) {
    std::rotate(row_.begin() + (r.top - 1),
                row_.begin() + (r.bottom - lines), row_.begin() + r.bottom);
    ++relinks_;
  } else {
    for (int row = r.bottom; row - lines >= r.top; --row) {
      std::copy_n(&At(row - lines, r.left), width, &At(row, r.left));
    }
  }
  for (int row = r.top; row < r.top + lines; ++row) {
    FillCells(&At(row, r.left), &At(row, r.left) + width, Cell{' ', attr});
  }
}

void ScreenBuffer::WriteText(std::string_view text, int row, int col,
                             uint8_t attr) {
  long index = long(row - 1) * kCols + (col - 1);
  for (char c : text) {
    if (index >= 0 && index < long(cells_.size())) {
      AtIndex(int(index)) = Cell{uint8_t(c), attr};
    }
    ++index;
  }
}

bool ScreenBuffer::operator==(const ScreenBuffer& other) const {
  if (cursor_row != other.cursor_row || cursor_col != other.cursor_col) {
    return false;
  }
  for (int row = 1; row <= kRows; ++row) {
    if (!std::equal(&At(row, 1), &At(row, 1) + kCols, &other.At(row, 1))) {
      return false;
    }
  }
  return true;
}

}  // namespace zm
