// Link start-up and the ends of a session: OpenDoor, the time limit, the
// way back to the BBS, hang-up and carrier loss, and the tick clock.
#pragma once

#include <cstdint>

#include "door/session/kit.h"

namespace zm {

void OpenDoor(Kit& kit);
void SetTimeLimit(Kit& kit);
[[noreturn]] void ExitToBBS(Kit& kit);
void HangUp(Kit& kit);
[[noreturn]] void EndOnCarrierLoss(Kit& kit);
void WaitTicks(Kit& kit, int16_t count);
uint32_t BiosTicks(Kit& kit);

}  // namespace zm
