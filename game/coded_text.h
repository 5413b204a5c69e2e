// The game's coloured one-line texts: a text placed at a row and column (or
// centred) in a colour pair, where single code characters switch a colour on
// and off for the characters after them. Also the game's small text helpers:
// centring a text in a field and fitting a text to a width.
#pragma once

#include <string_view>

#include "door/session/kit.h"

namespace zm {

// The colour prefix for foreground `fg` (0-15) and background `bg` (0-7):
// ESC "[" "0;" or "1;" (bright), the foreground code, ";", the background
// code, "m". 15 on 1 gives ESC "[1;37;44m".
Text ColorPrefix(int fg, int bg);

// The prefix's first six characters and "m": the foreground alone
// (ESC "[1;37m" for 15 on 1).
Text BaseColor(std::string_view prefix);

// The text with its code characters replaced by the colour sequences of
// their toggles, and its visible length (the length less one per code
// character). Code characters: ^ red, ` green, ~ blue, @ yellow, | magenta,
// { cyan, } white (off: `base`), _ blink red (off: reset and `prefix`).
struct CodedText {
  Text text;
  int visible = 0;
};
CodedText ConvertCoded(const AnsiCodes& ansi, std::string_view text,
                       std::string_view prefix, std::string_view base);

// Writes the coloured text at (row, column) on both screens, after the
// colour prefix and without a line end; column 0 centres it on the row by
// its visible length.
void PrintCoded(Kit& kit, std::string_view text, int column, int row, int fg,
                int bg);

// The text with (width - length) \ 2 blanks before and after it, then
// fitted to `width`.
Text CenterInField(std::string_view text, int width);

// The text with every control byte (below 32, and 127) turned into a
// blank, for text from a file or the drop file that is shown to a caller or
// stored for others to see: it never acts on a terminal, and columns stay
// where they were. Bytes 128-255 are code page 437 characters and stay.
Text BlankControlBytes(std::string_view text);

// Every ESC counts as a five-character escape sequence: the visible length
// is the length less 5 per ESC. A shorter visible text is padded with
// blanks to `width`; otherwise the raw text is cut to `width` bytes.
Text FitToWidth(std::string_view text, int width);

}  // namespace zm
