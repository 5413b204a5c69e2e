// The sysop's hot keys at the local console, the chat and the shell.
#pragma once

#include <cstdint>

#include "door/session/kit.h"

namespace zm {

// Carries out the entry of the sysop key table for `code` (minus the scan
// code of the Alt combination: Alt-X -45, ...) when its condition holds.
// Any other code, and a key whose condition fails, has no effect.
void RunSysopKey(Kit& kit, int16_t code);
// Two-way chat between the console and the caller until the sysop's ESC.
void SysopChat(Kit& kit);
// Runs the sysop's command interpreter on the console terminal while the
// caller waits; does nothing at all when the console is headless.
void SysopShell(Kit& kit);

}  // namespace zm
