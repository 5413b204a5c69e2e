// The real platform on Linux: console on the sysop's terminal, BIOS-style
// clock, links on serial devices, stdin/stdout and inherited sockets, and the
// signal handlers.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace zm::linux_platform {

// Installs the handlers: SIGHUP and SIGPIPE mark the carrier lost, SIGTERM
// and SIGINT ask the door to leave through ExitToBBS; fatal signals restore
// the console terminal before the default action.
void InstallSignalHandlers();
const volatile int* HangupFlag();
const volatile int* TerminateFlag();

}  // namespace zm::linux_platform
