// Small text helpers shared by the kit and the game: blanks trimmed,
// fixed widths, control bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/session/session.h"

namespace zm {

// Blanks (byte 32 only) removed from the end, the start, or both.
std::string_view TrimTrailingBlanks(std::string_view text);
std::string_view TrimLeadingBlanks(std::string_view text);
std::string_view TrimBlanks(std::string_view text);
// Exactly `width` bytes: cut, or padded with blanks.
Text PadToWidth(std::string_view text, size_t width);
// A byte below 32, or 127.
inline bool IsControlByte(char c) { return uint8_t(c) < 32 || uint8_t(c) == 127; }

}  // namespace zm
