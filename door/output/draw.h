// Drawing helpers over the output core: framed boxes of code page 437 line
// characters with an optional shadow, and centring a text on the current
// row. Both only send codes through the output core, so the caller's
// terminal and the local screen draw the same.
#pragma once

#include <string_view>

#include "door/session/kit.h"

namespace zm {

// Frames columns left..right of rows top..bottom in `style` (2 double
// horizontal, 3 double vertical, 4 double, other single) and blanks its
// inside in the current colour; a non-zero `shadow` adds full blocks in dark
// grey on black to the right and below. The colour is left as it was found.
// ASCII callers get nothing at all.
void DrawBox(Kit& kit, int left, int top, int right, int bottom, int style,
             int shadow);

// The text preceded by the codes that place it in the middle of the current
// row (every byte counts towards its length). The caller sends it.
Text CenterText(Kit& kit, std::string_view text);

}  // namespace zm
