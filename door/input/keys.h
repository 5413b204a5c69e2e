// Key input and supervision: every key the door reads, merged from the
// console (served first) and the link, with carrier, time-limit and
// inactivity supervision inside every wait. The caller's escape sequences
// come out as one key each (a navigation key) or as none.
#pragma once

#include <cstdint>

#include "door/session/kit.h"

namespace zm {

// Navigation key values (byte 0 + scan code).
inline const Text kKeyUp{'\0', 'H'};
inline const Text kKeyDown{'\0', 'P'};
inline const Text kKeyRight{'\0', 'M'};
inline const Text kKeyLeft{'\0', 'K'};
inline const Text kKeyHome{'\0', 'G'};
inline const Text kKeyEnd{'\0', 'O'};
inline const Text kKeyDel{'\0', 'S'};

Text WaitKey(Kit& kit);
void WaitKeyReady(Kit& kit);
int16_t KeyReady(Kit& kit);
Text ReadKey(Kit& kit);
Text ReadKeyTranslated(Kit& kit);
void PollSysopKeys(Kit& kit);
void FlushInput(Kit& kit);

// One key from the console buffer as a key value (1 byte, or 0 + scan), or
// empty; never waits. Used by ReadKey and the chat.
Text TakeConsoleKey(Kit& kit);
// One key of the caller, decoded (door/input/caller_keys.h): a byte, a
// navigation key, or empty when no whole key has arrived. Waits only the
// one tick after an ESC. Used by ReadKey and the chat.
Text TakeCallerKey(Kit& kit);

}  // namespace zm
