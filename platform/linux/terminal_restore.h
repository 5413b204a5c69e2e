// The console terminal given back however the process ends: at exit, on a
// fatal signal (from an alternate stack) or by RestoreConsoleTerminal.
#pragma once

#include <termios.h>

namespace zm::linux_platform {

// Once per process: the fatal-signal handlers and the exit() hook.
void InstallEmergencyRestore();
// From now on the emergency restore puts `modes` back on `in_fd` and leaves
// the screen on `out_fd`; `owner` is the console that armed it.
void ArmEmergency(const void* owner, int in_fd, int out_fd, const termios& modes);
// Ends the emergency restore, when `owner` is the console that armed it.
void DisarmEmergency(const void* owner);

}  // namespace zm::linux_platform
