// Placeholder: plain characters, CR and LF only. Replaced by the full
// emulator.
#include "door/output/terminal.h"

namespace zm {

LocalTerminal::LocalTerminal(ScreenBuffer& screen) : screen_(screen) {}

void LocalTerminal::Reset(int left, int top, int right, int bottom) {
  left_ = left; top_ = top; right_ = right; bottom_ = bottom;
  row_ = top; col_ = left; attr_ = 7;
}

void LocalTerminal::SetCursor(int row, int col) { row_ = row; col_ = col; }

void LocalTerminal::PutByte(uint8_t b) {
  if (b == 13) { col_ = left_; return; }
  if (b == 10) {
    if (++row_ > bottom_) { row_ = bottom_; screen_.ScrollUp(top_, left_, bottom_, right_, 1, attr_); }
    return;
  }
  if (b == 12) { attr_ = 3; screen_.ScrollUp(top_, left_, bottom_, right_, 0, attr_); row_ = top_; col_ = left_; return; }
  screen_.At(row_, col_) = Cell{b, attr_};
  if (++col_ > right_) { col_ = left_; PutByte(10); }
}

}  // namespace zm
