#include "platform/console_render.h"

#include <algorithm>

#include "platform/cp437.h"

namespace zm {

namespace {

// PC colour bits are blue 1, green 2, red 4; ANSI numbers red 1, green 2,
// blue 4.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t kBlink = 0x80;

int Foreground(uint8_t attr) { return attr & 0x0F; }
int Background(uint8_t attr) { return (attr >> 4) & 0x07; }

std::string ForegroundSgr(uint8_t attr) {
  int fg = Foreground(attr);
  return std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
}

std::string BackgroundSgr(uint8_t attr) {
  return std::to_string(40 + kAnsiColour[Background(attr)]);
}

void AppendSgr(std::string& out, const std::string& params) {
  out += "\x1b[";
  out += params;
  out += 'm';
}

}  // namespace

std::string AttributeSgr(uint8_t attr) {
  std::string p = ForegroundSgr(attr) + ";" + BackgroundSgr(attr);
  if (attr & kBlink) p += ";5";
  return p;
}

std::string ScreenPainter::Paint(const ScreenBuffer& screen) {
  std::string out;
  const bool full = !valid_;
  if (full) {
    // Reset the pen, home and clear: every cell is then drawn explicitly,
    // so the terminal's own default colours never show.
    out += "\x1b[0m\x1b[H\x1b[2J";
    shown_ = ScreenBuffer();  // rows not drawn show as cleared
    pen_ = -1;
    row_ = 1;
    col_ = 1;
  }
  for (int row = 1; row <= rows_; ++row) {
    for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
      const Cell& cell = screen.At(row, col);
      Cell& shown = shown_.At(row, col);
      if (!full && shown == cell) continue;
      MoveTo(row, col, out);
      SetPen(cell.attr, out);
      out += Cp437Utf8(cell.ch);
      // Past the last column the terminal may hold a pending wrap or sit
      // at column 81 of a wider window: the position is not relied on.
      col_ = col < ScreenBuffer::kCols ? col + 1 : 0;
      shown = cell;
    }
  }
  shown_.cursor_row = std::clamp(screen.cursor_row, 1, rows_);
  shown_.cursor_col = std::clamp(screen.cursor_col, 1, ScreenBuffer::kCols);
  MoveTo(shown_.cursor_row, shown_.cursor_col, out);
  valid_ = true;
  return out;
}

void ScreenPainter::SetRows(int rows) {
  const int drawn = rows <= 0 ? ScreenBuffer::kRows : std::min(rows, ScreenBuffer::kRows);
  if (drawn == rows_) return;
  rows_ = drawn;
  valid_ = false;
}

void ScreenPainter::MoveTo(int row, int col, std::string& out) {
  if (row == row_ && col == col_) return;
  if (row == row_ && col_ > 0 && col > col_) {
    // CUF - ECMA-48 8.3.20: shorter than a full position on the same row.
    int n = col - col_;
    out += "\x1b[";
    if (n > 1) out += std::to_string(n);
    out += 'C';
  } else if (row == 1 && col == 1) {
    out += "\x1b[H";  // CUP - ECMA-48 8.3.21, defaults 1;1
  } else {
    out += "\x1b[" + std::to_string(row);
    if (col > 1) out += ";" + std::to_string(col);
    out += 'H';
  }
  row_ = row;
  col_ = col;
}

// Sends the SGR that changes the pen to `attr`, only the parts that differ
// from the pen in effect. Blink going off needs a reset (SGR 0), after which
// both colours are set again.
void ScreenPainter::SetPen(uint8_t attr, std::string& out) {
  if (pen_ == attr) return;
  if (pen_ < 0 || ((pen_ & kBlink) && !(attr & kBlink))) {
    AppendSgr(out, "0;" + AttributeSgr(attr));
  } else {
    const uint8_t was = uint8_t(pen_);
    std::string p;
    auto add = [&p](const std::string& s) {
      if (!p.empty()) p += ';';
      p += s;
    };
    if (Foreground(was) != Foreground(attr)) add(ForegroundSgr(attr));
    if (Background(was) != Background(attr)) add(BackgroundSgr(attr));
    if ((attr & kBlink) && !(was & kBlink)) add("5");
    AppendSgr(out, p);
  }
  pen_ = attr;
}

}  // namespace zm
