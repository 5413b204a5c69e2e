// The caller's screen for tests: an ANSI-BBS terminal modelled with libvterm.
//
// libvterm is a VT100-style terminal; an ANSI-BBS terminal (code page 437,
// ANSI.SYS conventions) differs from it, and this adapter bridges the gap
// while it feeds libvterm:
//   - bytes are code page 437: every byte that is not a control below is a
//     glyph, bytes 1-31 and 127 included (byte 0 shows as a blank);
//   - a glyph drawn in the last column wraps at once (libvterm defers it);
//   - ESC "[s" and ESC "[u" save and restore the cursor here (libvterm 0.1.4
//     reads "[s" as a margin setting that homes the cursor, and ignores "[u");
//   - ESC "[2J" also homes the cursor (libvterm leaves it where it was);
//   - byte 12 clears the screen, homes the cursor and sets cyan on black;
//   - ESC followed by anything but "[" drops the ESC; ESC "[M" starts a
//     music string that is swallowed up to byte 14;
//   - SGR 1 is the bright foreground (bold as high intensity).
// Passed on to libvterm: CR, LF, BS (not destructive), TAB (stops every 8
// columns), and the sequences A B C D H f J K m with plain numeric
// parameters. Every other sequence is dropped: libvterm 0.1.4 loops forever
// on ESC "[b", and the others would change modes an ANSI-BBS terminal does
// not have. AVATAR codes are not understood (bytes 22 and 25 are glyphs).
//
// Cells read back as the local screen's Cell: the code page 437 byte of the
// glyph and a PC attribute (default colours are grey on black; ANSI colours
// in PC order; bold is bit 3, blink bit 7; reverse swaps the colour pair,
// bright and blink staying where they are).
#pragma once

#if __has_include(<vterm.h>)
#define ZM_HAVE_VTERM 1

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_buffer.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace zm {

// Unicode of a code page 437 byte, with the glyphs of bytes 1-31 and 127;
// byte 0 is a blank.
char32_t Cp437ToUnicode(uint8_t byte);
// The code page 437 byte of a glyph; '?' when it has none, blank for 0.
uint8_t UnicodeToCp437(char32_t glyph);

class VtermScreen {
 public:
  explicit VtermScreen(int rows = 23, int cols = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Interprets the bytes; sequences may be split across calls.
  void Feed(std::string_view bytes);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // 1-based, as the local screen.
  Cell At(int row, int col) const;
  std::vector<Cell> Row(int row) const;
  // The characters of a row as code page 437 bytes.
  std::string RowText(int row) const;
  int row() const;
  int col() const;

 private:
  enum class Mode { kText, kEscape, kSequence, kMusic };

  void FeedByte(uint8_t b);
  void Text(uint8_t b);
  void Sequence(char final);
  void Write(std::string_view bytes);
  void Glyph(uint8_t b);

  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermState* state_;
  Mode mode_ = Mode::kText;
  std::string params_;
  int saved_row_ = 1, saved_col_ = 1;
};

}  // namespace zm

#endif  // __has_include(<vterm.h>)
