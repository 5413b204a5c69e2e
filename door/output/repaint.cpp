// The caller's screen painted again from the screen model.
#include "door/output/repaint.h"

#include <algorithm>
#include <string>

#include "door/output/output.h"
#include "door/output/terminal.h"

namespace zm {

namespace {

constexpr char kAvatarLead = 22;
constexpr char kAvatarColour = 1;
constexpr char kAvatarMove = 8;

// ANSI colour numbers by PC colour (colour AND 7).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bytes the emulator and the caller's terminal take as a control, never
// as a glyph: a cell holding one is left as the clear left it.
bool Drawable(uint8_t ch) {
  switch (ch) {
    case 0: case 7: case 8: case 9: case 10: case 12: case 13: case 22: case 25: case 27:
      return false;
    default:
      return true;
  }
}

// The codes that set the whole attribute byte.
Text ColourCode(int emulation, uint8_t attr) {
  if (emulation == kAvatar) return Text{kAvatarLead, kAvatarColour, char(attr)};
  Text code = "\x1b[0";
  if (attr & 0x08) code += ";1";
  if (attr & 0x80) code += ";5";
  code += ";3" + std::to_string(kAnsiColour[attr & 7]);
  code += ";4" + std::to_string(kAnsiColour[(attr >> 4) & 7]) + "m";
  return code;
}

Text MoveCode(int emulation, int row, int col) {
  if (emulation == kAvatar) return Text{kAvatarLead, kAvatarMove, char(row), char(col)};
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// The rows of the window with colour and cursor codes: after the clear,
// every run of cells that differ from what the clear left.
Text PaintCoded(Kit& kit, const ScreenSnapshot& before) {
  const LocalTerminal& t = *kit.terminal;
  const int emulation = kit.session.Emulation;
  const ScreenBuffer& now = kit.screen();
  Text out;
  uint8_t pen = t.CurrentAttribute();
  for (int row = t.top(); row <= t.bottom(); ++row) {
    const int last = row == t.bottom() ? t.right() - 1 : t.right();
    bool placed = false;  // the cursor stands at `col`
    for (int col = t.left(); col <= last; ++col) {
      const Cell cell = before.cells.At(row, col);
      if (cell == now.At(row, col) || !Drawable(cell.ch)) {
        placed = false;
        continue;
      }
      if (!placed) out += MoveCode(emulation, row, col);
      if (cell.attr != pen) {
        out += ColourCode(emulation, cell.attr);
        pen = cell.attr;
      }
      out += char(cell.ch);
      // A glyph in the right column moves the cursor to the next row.
      placed = col < t.right();
    }
  }
  out += MoveCode(emulation, before.row, before.col);
  if (before.attr != pen) out += ColourCode(emulation, before.attr);
  return out;
}

// One row as plain text: its characters from the left edge up to `end`
// (a cell the terminal cannot draw shows as a blank).
Text RowText(const ScreenSnapshot& before, const LocalTerminal& t, int row, int end) {
  Text text;
  for (int col = t.left(); col <= end; ++col) {
    const uint8_t ch = before.cells.At(row, col).ch;
    text += Drawable(ch) ? char(ch) : ' ';
  }
  return text;
}

// The last column of a row that is not a blank (left - 1 for none).
int LastFilled(const ScreenSnapshot& before, const LocalTerminal& t, int row) {
  int col = t.right();
  while (col >= t.left() && before.cells.At(row, col).ch == ' ') --col;
  return col;
}

// The rows down to the cursor's as plain text for an ASCII caller.
Text PaintPlain(Kit& kit, const ScreenSnapshot& before) {
  const LocalTerminal& t = *kit.terminal;
  Text out;
  for (int row = t.top(); row < before.row; ++row) {
    const int end = LastFilled(before, t, row);
    out += RowText(before, t, row, end);
    // A full row has moved the cursor on by itself.
    if (end < t.right()) out += kLineEnd;
  }
  // The cursor's row: all of it but its last cell, then again up to the
  // cursor after a carriage return.
  const int end = std::min(LastFilled(before, t, before.row), t.right() - 1);
  if (end >= before.col) out += RowText(before, t, before.row, end) + "\r";
  out += RowText(before, t, before.row, before.col - 1);
  return out;
}

}  // namespace

ScreenSnapshot TakeSnapshot(Kit& kit) {
  ScreenSnapshot s;
  s.cells = kit.screen();
  s.row = kit.terminal->row();
  s.col = kit.terminal->col();
  s.attr = kit.terminal->CurrentAttribute();
  return s;
}

void RepaintIfDisturbed(Kit& kit, const ScreenSnapshot& before) {
  if (kit.settings[ScreenDisturbed] == 0) return;
  kit.settings[ScreenDisturbed] = 0;
  ClearScreen(kit);
  SendText(kit, kit.session.Emulation == kAscii ? PaintPlain(kit, before)
                                                : PaintCoded(kit, before));
}

}  // namespace zm
