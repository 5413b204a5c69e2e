#include "door/session/kit.h"

namespace zm {

void LocalPrint(Kit& kit, std::string_view text, uint8_t attr) {
  ScreenBuffer& screen = kit.screen();
  int& row = screen.cursor_row;
  int& col = screen.cursor_col;
  auto line_feed = [&] {
    if (++row > ScreenBuffer::kRows) {
      row = ScreenBuffer::kRows;
      screen.ScrollUp(1, 1, ScreenBuffer::kRows, ScreenBuffer::kCols, 1, 7);
    }
  };
  for (char c : text) {
    switch (uint8_t(c)) {
      case 7:
        kit.console().Bell();
        break;
      case 8:
        if (col > 1) --col;
        break;
      case 10:
        line_feed();
        break;
      case 13:
        col = 1;
        break;
      default:
        screen.At(row, col) = Cell{uint8_t(c), attr};
        if (++col > ScreenBuffer::kCols) {
          col = 1;
          line_feed();
        }
        break;
    }
  }
  kit.console().LocalText(text);
  kit.console().Present(screen, true);
}

}  // namespace zm
