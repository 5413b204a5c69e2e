// The multitasker: its detection and giving the processor back while waiting.
#pragma once

#include <chrono>
#include <cstdint>

#include "door/session/kit.h"

namespace zm {

// Multitasker: on Linux nothing of the table is present, code 0.
int16_t DetectMultitasker(Kit& kit);
Text MultitaskerName(int16_t code);
// Gives the processor back until input arrives on the console or the link,
// or at most `max` passes.
void ReleaseTimeSlice(Kit& kit, std::chrono::milliseconds max);

}  // namespace zm
