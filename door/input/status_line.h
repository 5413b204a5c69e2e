// The sysop's status row: who is connected, at what speed, with what
// security level, under which environment and with how many minutes left,
// drawn on row 25 of the local screen only. The caller never sees it, but
// drawing it clears both screens.
#pragma once

#include "door/session/kit.h"

namespace zm {

// Resets the caller's colour, clears both screens, and writes the status
// row straight into the local screen buffer (no emulator, no link, no line
// end, so nothing scrolls). Leaves the local hardware cursor at row 1,
// column 1. May end the session when the time is used up.
void DrawStatusLine(Kit& kit);

// The speed field: "Local Mode" when the number at the start of the speed
// text or of the port text is 0, else the speed text unchanged.
Text StatusSpeedText(const SessionInfo& session);

}  // namespace zm
