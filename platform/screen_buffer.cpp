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
  if (width == kCols) {  // whole rows are contiguous: one move, one fill
    std::copy(Row(r.top + lines), Row(r.bottom + 1), Row(r.top));
    FillCells(Row(r.bottom - lines + 1), Row(r.bottom + 1), Cell{' ', attr});
    return;
  }
  for (int row = r.top; row + lines <= r.bottom; ++row) {
    std::copy_n(&At(row + lines, r.left), width, &At(row, r.left));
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
    std::copy_backward(Row(r.top), Row(r.bottom - lines + 1),
                       Row(r.bottom + 1));
    FillCells(Row(r.top), Row(r.top + lines), Cell{' ', attr});
    return;
  }
  for (int row = r.bottom; row - lines >= r.top; --row) {
    std::copy_n(&At(row - lines, r.left), width, &At(row, r.left));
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
      cells_[size_t(index)] = Cell{uint8_t(c), attr};
    }
    ++index;
  }
}

}  // namespace zm
