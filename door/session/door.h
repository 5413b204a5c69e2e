// Session start-up, link start-up and the ends of a session.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "door/session/kit.h"

namespace zm {

// --- Start-up (node configuration and tables) ---

// Takes NodeId from the command-line text, tests and reads zorvo<node>.cfg
// (six lines, 1 to 5 upper-cased; an optional seventh line is the link
// setting). Ends the program on the start-up failures 1 and 2. A file of
// fewer than six lines is a Failure (62) for the error trap.
void LoadNodeConfig(Kit& kit, std::string_view command_line);
// At least one ordinary file matches (wildcards allowed, case ignored).
bool FileExists(std::string_view name);
// Exactly one directory entry matches.
bool FEXIST(std::string_view name);
Text ProperCase(std::string_view text);
// AnsiCodes, ProperCase of UserName, DoorMessages, DoorSettings, tags.
void BuildDoorTables(Kit& kit);
// Start-up failures 1 to 3: light red, two bells, two empty lines, the line,
// an empty line, 3 seconds, end (SessionEnded).
[[noreturn]] void StartupFailure(Kit& kit, std::string_view line);

// The node's link setting as early as the console must know it (before the
// node configuration is read for real): ZORVO_LINK, else the seventh line of
// zorvo<node>.cfg; empty when there is none. Never fails.
Text PeekLinkSetting(std::string_view command_line);

// Start-up steps before OpenDoor, in order: node id and node
// configuration, multitasker, drop file (failures 3 and 4), the tables and
// their tags. The caller then sets its phase text and calls OpenDoor.
void StartSession(Kit& kit, std::string_view command_line);

// Multitasker: on Linux nothing of the table is present, code 0.
int16_t DetectMultitasker(Kit& kit);
Text MultitaskerName(int16_t code);
// Gives the processor back until input arrives on the console or the link,
// or at most `max` passes.
void ReleaseTimeSlice(Kit& kit, std::chrono::milliseconds max);

// --- Link start-up and exit ---

void OpenDoor(Kit& kit);
void SetTimeLimit(Kit& kit);
[[noreturn]] void ExitToBBS(Kit& kit);
void HangUp(Kit& kit);
[[noreturn]] void EndOnCarrierLoss(Kit& kit);
void WaitTicks(Kit& kit, int16_t count);
uint32_t BiosTicks(Kit& kit);

}  // namespace zm
