// A third-party terminal (libvterm, 80 x 25, UTF-8) to check what the
// console's painter sends: feed it the bytes, then compare every cell's
// glyph and colours with the screen buffer they should show.
#pragma once

#include <algorithm>

#include <vterm.h>

#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/screen_buffer.h"

namespace zm::support {

class VtermScreen {
 public:
  // A terminal of `rows` rows (25 unless smaller), 80 columns.
  explicit VtermScreen(int rows = ScreenBuffer::kRows)
      : rows_(rows), vt_(vterm_new(rows, ScreenBuffer::kCols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermScreen() { vterm_free(vt_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Push(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  VTermScreenCell CellAt(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    return cell;
  }

  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  // The palette index a PC colour should come out as: PC bits are blue 1,
  // green 2, red 4; the terminal's are red 1, green 2, blue 4.
  static int PaletteIndex(int pc_colour) {
    constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (pc_colour & 8) + kAnsi[pc_colour & 7];
  }

  // Empty when every cell and the cursor match `expected` (on a terminal of
  // fewer rows, its top rows, the cursor kept on them); otherwise a
  // description of the first few differences.
  std::string Differences(const ScreenBuffer& expected) const {
    std::string out;
    int count = 0;
    auto note = [&](int row, int col, const std::string& what) {
      if (++count <= 5) {
        out += "(" + std::to_string(row) + "," + std::to_string(col) + ") " + what + "\n";
      }
    };
    for (int row = 1; row <= std::min(rows_, ScreenBuffer::kRows); ++row) {
      for (int col = 1; col <= ScreenBuffer::kCols; ++col) {
        const Cell& want = expected.At(row, col);
        VTermScreenCell got = CellAt(row, col);
        const uint32_t glyph = Cp437Glyph(want.ch);
        if (got.chars[0] != glyph || got.width != 1) {
          note(row, col, "glyph U+" + Hex(got.chars[0]) + " want U+" + Hex(glyph));
        }
        if (!VTERM_COLOR_IS_INDEXED(&got.fg) || VTERM_COLOR_IS_DEFAULT_FG(&got.fg) ||
            got.fg.indexed.idx != PaletteIndex(want.attr & 0x0F)) {
          note(row, col, "foreground of attr " + Hex(want.attr));
        }
        if (!VTERM_COLOR_IS_INDEXED(&got.bg) || VTERM_COLOR_IS_DEFAULT_BG(&got.bg) ||
            got.bg.indexed.idx != PaletteIndex((want.attr >> 4) & 7)) {
          note(row, col, "background of attr " + Hex(want.attr));
        }
        if (bool(got.attrs.blink) != bool(want.attr & 0x80) || got.attrs.bold ||
            got.attrs.underline || got.attrs.reverse) {
          note(row, col, "attributes of attr " + Hex(want.attr));
        }
      }
    }
    VTermPos cursor = Cursor();
    const int want_row = std::min(expected.cursor_row, rows_);
    if (cursor.row != want_row - 1 || cursor.col != expected.cursor_col - 1) {
      note(cursor.row + 1, cursor.col + 1, "cursor, want (" + std::to_string(want_row) +
                                               "," + std::to_string(expected.cursor_col) + ")");
    }
    if (count > 5) out += std::to_string(count - 5) + " more\n";
    return out;
  }

 private:
  static std::string Hex(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%04X", v);
    return buf;
  }

  int rows_;
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace zm::support
