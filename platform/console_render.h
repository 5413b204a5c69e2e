// Draws the 80 x 25 screen buffer on an ANSI terminal (xterm, the Linux
// console, tmux, screen): cursor positioning, SGR colours and UTF-8 glyphs
// of code page 437. It remembers what the terminal shows and sends only the
// cells that changed, and only the SGR parameters that change, so a present
// after a small change is a few bytes. Pure: no terminal, no clock.
#pragma once

#include <string>

#include "platform/screen_buffer.h"

namespace zm {

// The SGR parameters for a PC attribute byte, without ESC "[" and "m":
// PC colours 0-7 as 30-37, bright 8-15 as 90-97 (bold would change the font
// on many terminals, and the bright range renders the PC's bright colours on
// all common ones), background 40-47, blink as 5.
std::string AttributeSgr(uint8_t attr);

class ScreenPainter {
 public:
  // The bytes that bring the terminal from what it shows now to `screen`,
  // ending with the terminal cursor at the hardware cursor. Empty when
  // nothing changed.
  std::string Paint(const ScreenBuffer& screen);

  // What the terminal shows is no longer known (first use, after a shell,
  // after a resize): the next Paint clears it and draws every cell.
  void Invalidate() { valid_ = false; }

  // The rows the terminal has (a size it reports as 0 counts as 25). On a
  // terminal of fewer than 25 rows only the top rows are drawn, so the
  // rows below (the status line first) are left out rather than drawn
  // over the last row the terminal has; the cursor stays within them. A
  // change of size repaints everything.
  void SetRows(int rows);

  // What the terminal shows after the last Paint, cursor included.
  const ScreenBuffer& shown() const { return shown_; }

  // Two painters that compare equal believe their terminals in the same
  // state: the next Paint of either gives the same bytes.
  bool operator==(const ScreenPainter&) const = default;

 private:
  void MoveTo(int row, int col, std::string& out);
  void SetPen(uint8_t attr, std::string& out);

  bool valid_ = false;
  int rows_ = ScreenBuffer::kRows;  // rows drawn
  ScreenBuffer shown_;  // what the terminal shows, when valid_ (rows 1 to rows_)
  int pen_ = -1;        // attribute of the SGR in effect; -1 the default
  int row_ = 0;         // terminal cursor, 1-based; 0 when unknown
  int col_ = 0;
};

}  // namespace zm
