// Bringing the caller's screen back after something drew over it outside
// the game's own drawing (the sysop's chat or shell): the screen model, the
// cells the local emulator keeps exactly as the caller's terminal shows
// them, is noted before and painted again afterwards in the caller's codes.
#pragma once

#include <cstdint>

#include "door/session/kit.h"
#include "platform/screen_buffer.h"

namespace zm {

// What the caller's screen held: the cells, the emulator's cursor and its
// current colour.
struct ScreenSnapshot {
  ScreenBuffer cells;
  int row = 1;
  int col = 1;
  uint8_t attr = 7;
};

ScreenSnapshot TakeSnapshot(Kit& kit);

// When `ScreenDisturbed` is set: clears the caller's user area and paints
// the snapshot's cells again (through SendText, so the local screen, the
// console and every watcher follow), then puts the cursor and the colour
// back, and clears `ScreenDisturbed`. ANSI and AVATAR callers get every
// cell and the exact cursor; an ASCII caller, whose cursor cannot go up,
// gets the rows down to the cursor's as plain text with the cursor in
// place (the rest of the cursor's row is drawn and the row written again
// up to the cursor), and the rows below it are left out. The window's
// bottom right cell is not drawn in any emulation: a terminal scrolls when
// its last cell is written.
void RepaintIfDisturbed(Kit& kit, const ScreenSnapshot& before);

}  // namespace zm
