// The sysop's hot keys at the local console, the chat and the shell.
#pragma once

#include <cstdint>

#include "door/session/kit.h"

namespace zm {

// Carries out the entry of the sysop key table for `code` (minus the scan
// code of the Alt combination: Alt-X -45, ...) when its condition holds.
void RunSysopKey(Kit& kit, int16_t code);
void SysopChat(Kit& kit);
void SysopShell(Kit& kit);

}  // namespace zm
