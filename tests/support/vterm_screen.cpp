#include "tests/support/vterm_screen.h"

#ifdef ZM_HAVE_VTERM

#include <vterm.h>

#include <algorithm>
#include <unordered_map>

#include "platform/cp437.h"

namespace zm {

namespace {

// ANSI colour number to PC colour.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// A colour's 3-bit PC value and whether it is a bright one.
void PcColour(const VTermColor& c, bool foreground, uint8_t& colour,
              bool& bright) {
  const bool is_default = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c)
                                     : VTERM_COLOR_IS_DEFAULT_BG(&c);
  if (is_default || !VTERM_COLOR_IS_INDEXED(&c)) {
    colour = foreground ? 7 : 0;
    bright = false;
    return;
  }
  colour = kAnsiToPc[c.indexed.idx & 7];
  bright = c.indexed.idx >= 8 && c.indexed.idx < 16;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) { return Cp437Glyph(byte); }

uint8_t UnicodeToCp437(char32_t glyph) {
  static const std::unordered_map<char32_t, uint8_t> reverse = [] {
    std::unordered_map<char32_t, uint8_t> map;
    for (int b = 255; b >= 1; --b) map[Cp437Glyph(uint8_t(b))] = uint8_t(b);
    return map;
  }();
  if (glyph == 0) return ' ';
  auto it = reverse.find(glyph);
  return it == reverse.end() ? uint8_t('?') : it->second;
}

VtermScreen::VtermScreen(int rows, int cols)
    : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  vterm_screen_reset(screen_, 1);
  vterm_state_set_bold_highbright(state_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::Feed(std::string_view bytes) {
  for (char c : bytes) FeedByte(uint8_t(c));
}

void VtermScreen::Write(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

void VtermScreen::FeedByte(uint8_t b) {
  switch (mode_) {
    case Mode::kText:
      Text(b);
      return;
    case Mode::kEscape:
      mode_ = Mode::kText;
      if (b == '[') {
        mode_ = Mode::kSequence;
        params_.clear();
      } else {
        Text(b);  // the ESC is dropped
      }
      return;
    case Mode::kSequence:
      if (b >= 0x20 && b <= 0x3F) {  // parameters and intermediates
        if (params_.size() < 64) params_ += char(b);
      } else if (b >= 0x40 && b <= 0x7E) {
        mode_ = Mode::kText;
        Sequence(char(b));
      } else {  // a control byte abandons the sequence
        mode_ = Mode::kText;
        Text(b);
      }
      return;
    case Mode::kMusic:
      if (b == 14) mode_ = Mode::kText;
      if (b == 27) mode_ = Mode::kEscape;
      return;
  }
}

void VtermScreen::Text(uint8_t b) {
  switch (b) {
    case 27:
      mode_ = Mode::kEscape;
      return;
    case 8:
    case 9:
    case 10:
    case 13:
      Write(std::string(1, char(b)));
      return;
    case 12:
      Write("\x1b[0;36m\x1b[2J\x1b[H");
      return;
    default:
      Glyph(b);
  }
}

// Draws a glyph; one drawn in the last column wraps at once.
void VtermScreen::Glyph(uint8_t b) {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  Write(Utf8(Cp437Glyph(uint8_t(b))));
  if (pos.col == cols_ - 1) Write("\r\n");
}

void VtermScreen::Sequence(char final) {
  const bool numeric = std::all_of(params_.begin(), params_.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ';';
  });
  if (!numeric) return;
  switch (final) {
    case 's':
      saved_row_ = row();
      saved_col_ = col();
      return;
    case 'u':
      Write("\x1b[" + std::to_string(saved_row_) + ";" +
            std::to_string(saved_col_) + "H");
      return;
    case 'M':
      if (params_.empty()) mode_ = Mode::kMusic;
      return;
    case 'J':
      Write("\x1b[" + params_ + "J");
      if (params_ == "2") Write("\x1b[H");
      return;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'f':
    case 'K':
    case 'm':
      Write("\x1b[" + params_ + final);
      return;
    default:
      return;
  }
}

Cell VtermScreen::At(int row, int col) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  uint8_t fg, bg;
  bool fg_bright, bg_bright;
  PcColour(cell.fg, true, fg, fg_bright);
  PcColour(cell.bg, false, bg, bg_bright);
  if (cell.attrs.reverse) std::swap(fg, bg);
  const bool bright = cell.attrs.bold || fg_bright;
  const uint8_t attr = uint8_t((cell.attrs.blink ? 0x80 : 0) | (bg << 4) |
                               (bright ? 0x08 : 0) | fg);
  return Cell{UnicodeToCp437(cell.chars[0]), attr};
}

std::vector<Cell> VtermScreen::Row(int row) const {
  std::vector<Cell> cells;
  for (int c = 1; c <= cols_; ++c) cells.push_back(At(row, c));
  return cells;
}

std::string VtermScreen::RowText(int row) const {
  std::string text;
  for (int c = 1; c <= cols_; ++c) text += char(At(row, c).ch);
  return text;
}

int VtermScreen::row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.row + 1;
}

int VtermScreen::col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.col + 1;
}

}  // namespace zm

#endif  // ZM_HAVE_VTERM
