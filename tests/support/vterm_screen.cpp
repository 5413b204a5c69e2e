#include "tests/support/vterm_screen.h"

#ifdef ZM_HAVE_VTERM

#include <vterm.h>

#include <algorithm>
#include <unordered_map>

namespace zm {

namespace {

constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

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

char32_t Cp437ToUnicode(uint8_t byte) { return kCp437[byte]; }

uint8_t UnicodeToCp437(char32_t glyph) {
  static const std::unordered_map<char32_t, uint8_t> reverse = [] {
    std::unordered_map<char32_t, uint8_t> map;
    for (int b = 255; b >= 1; --b) map[kCp437[b]] = uint8_t(b);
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
  Write(Utf8(kCp437[b]));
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
