#include "door/output/draw.h"

#include <algorithm>

#include "door/output/output.h"

namespace zm {

namespace {

// Frame characters of one style, code page 437.
struct Frame {
  char top_left, horizontal, top_right, bottom_right, bottom_left, vertical;
};

Frame FrameFor(int style) {
  switch (style) {
    case 2: return {'\xD5', '\xCD', '\xB8', '\xBE', '\xD4', '\xB3'};
    case 3: return {'\xD6', '\xC4', '\xB7', '\xBD', '\xD3', '\xBA'};
    case 4: return {'\xC9', '\xCD', '\xBB', '\xBC', '\xC8', '\xBA'};
    default: return {'\xDA', '\xC4', '\xBF', '\xD9', '\xC0', '\xB3'};
  }
}

constexpr char kFullBlock = '\xDB';

Text Edge(char first, char line, char last, int inner) {
  Text edge(1, first);
  edge.append(size_t(inner), line);
  edge += last;
  return edge;
}

void DrawShadow(Kit& kit, int left, int top, int right, int bottom) {
  SetColor(kit, 8, 0);
  for (int row = top + 1; row <= bottom; ++row) {
    MoveCursor(kit, row, right + 1);
    SendText(kit, Text(2, kFullBlock));
  }
  MoveCursor(kit, bottom + 1, left + 2);
  SendLine(kit, Text(size_t(std::max(0, right - left + 1)), kFullBlock));
  SendText(kit, "\x1b[0m");
}

}  // namespace

void DrawBox(Kit& kit, int left, int top, int right, int bottom, int style,
             int shadow) {
  if (kit.session.Emulation == kAscii) return;
  // A box narrower than two columns has no inside.
  const int inner = std::max(0, right - left - 1);
  const Frame f = FrameFor(style);

  MoveCursor(kit, top, left);
  const uint8_t attr = CurrentAttribute(kit);
  const int fg = attr % 16;
  const int bg = attr / 16;

  SendLine(kit, Edge(f.top_left, f.horizontal, f.top_right, inner));
  // After each line end the cursor stands in column 1; the ANSI forward
  // movement reaches the left edge (AVATAR terminals understand it too).
  Text middle;
  if (left > 1) middle = "\x1b[" + NumberText(left - 1) + "C";
  middle += Edge(f.vertical, ' ', f.vertical, inner);
  for (int row = top + 1; row < bottom; ++row) SendLine(kit, middle);
  MoveCursor(kit, bottom, left);
  SendLine(kit, Edge(f.bottom_left, f.horizontal, f.bottom_right, inner));

  if (shadow != 0) DrawShadow(kit, left, top, right, bottom);
  SetColor(kit, fg, bg);
}

Text CenterText(Kit& kit, std::string_view text) {
  // Texts longer than 78 bytes have no room to move; they start at the left.
  const int c = std::max(0, (80 - int(text.size())) / 2);
  Text out;
  switch (kit.session.Emulation) {
    case kAvatar:
      out = {char(22), char(8), char(CursorRow(kit)), char(std::max(c, 1))};
      break;
    case kAnsi:
      // A movement of 0 would still move one column, and a negative one is
      // no sequence at all: from column 1 there is nothing to move then.
      if (c - 1 >= 1) out = "\x1b[" + NumberText(c - 1) + "C";
      break;
    default:
      out = "\r" + Text(size_t(c), ' ');
      break;
  }
  out += text;
  return out;
}

}  // namespace zm
