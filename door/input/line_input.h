// Line input and the option chooser.
#pragma once

#include <cstdint>
#include <vector>

#include "door/session/kit.h"

namespace zm {

// Reads one line in a field of `max_length` (negative: forced upper case,
// and the variable is turned positive).
void InputField(Kit& kit, std::string_view prompt, Text& result, int16_t fg,
                int16_t bg, int16_t& max_length);
// Options separated by ";", at most 10; returns the 1-based option chosen.
int16_t ChooseOption(Kit& kit, std::string_view options, int16_t initial);
std::vector<Text> SplitText(std::string_view text, char delimiter);

}  // namespace zm
