// Line input and the option chooser.
#pragma once

#include <cstdint>
#include <vector>

#include "door/session/kit.h"

namespace zm {

// Reads one line in a field of `max_length` in the colours fg on bg, after
// sending `prompt`; `result` holds what was typed, without the Enter, and
// the cursor is left at the start of the next line. A negative length asks
// for upper-case input of that length and is turned positive in the
// variable (-32768 becomes 32767). ESC empties the field, BS (or DEL, the
// Backspace of most terminals) takes back one byte, keys beyond the length
// and two-byte keys (local extended keys, the caller's cursor keys) are
// ignored; every other byte is echoed and kept. The caller's escape
// sequences arrive whole (door/input/caller_keys.h), so none types into the
// field.
void InputField(Kit& kit, std::string_view prompt, Text& result, int16_t fg,
                int16_t bg, int16_t& max_length);
// Shows the options (separated by ";", the first 10 taken) on one line from
// the cursor and lets the caller move a bracket highlight over them with the
// cursor keys, the keypad digits 6/4/7/1 and the blank; returns the 1-based
// option confirmed with Enter. An initial option outside the list is
// clamped into it; with no options at all it returns 0 at once.
int16_t ChooseOption(Kit& kit, std::string_view options, int16_t initial);
// The pieces between delimiters: "Yes;Quit" gives two, a trailing delimiter
// an empty last piece, an empty text none.
std::vector<Text> SplitText(std::string_view text, char delimiter);

}  // namespace zm
