// Code page 437, the character set of the PC text screen, and its Unicode
// glyphs. Bytes 1-31 and 127 show as the pictures the PC screen draws for
// them (smileys, card suits, arrows, the house), not as control codes, so a
// screen cell always has one printable glyph; byte 0 shows as a blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zm {

// The Unicode code point drawn for a screen byte.
char32_t Cp437Glyph(uint8_t byte);

// The same glyph as UTF-8 (one to three bytes).
std::string_view Cp437Utf8(uint8_t byte);

// The code page 437 byte for a code point, for text typed on a UTF-8
// terminal: ASCII 32-126 as itself, and the glyphs of bytes 128-255.
// Control glyphs are not mapped back (a typed smiley is not Ctrl-A).
std::optional<uint8_t> Cp437FromGlyph(char32_t code_point);

// Appends the UTF-8 encoding of a code point (invalid ones as U+FFFD).
void AppendUtf8(std::string& out, char32_t code_point);

// Reading UTF-8, the rules every decoder shares: the length of the
// sequence a byte starts (2 to 4; 0 for a byte that starts none: ASCII, a
// continuation, C0, C1, F5-FF), and whether a code point decoded from a
// sequence of that length is one (not overlong, not a surrogate, at most
// U+10FFFF).
inline int Utf8SequenceLength(uint8_t lead) {
  return lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                          : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}
inline bool IsUtf8CodePoint(char32_t code_point, int length) {
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  return code_point >= least && code_point <= 0x10FFFF &&
         !(code_point >= 0xD800 && code_point <= 0xDFFF);
}

// Text of the door (code page 437) as UTF-8 lines for a log or stderr:
// CR LF, LF and a lone CR each become one LF, TAB is kept, other control
// bytes (bell, backspace, escape...) are dropped, bytes 128-255 become their
// glyphs.
std::string Cp437TextToUtf8(std::string_view text);

}  // namespace zm
