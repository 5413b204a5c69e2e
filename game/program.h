// The program's run: one caller's session from start-up to the return to
// the BBS, with the error trap around all of it.
#pragma once

#include <string_view>

#include "door/session/startup.h"
#include "platform/platform.h"

namespace zm {

// Runs one caller's session from the command-line text (the node id) to the
// return to the BBS. Every way out of the session, the run-time failures
// included (logged by the error trap), ends here: it returns normally.
void RunGame(Platform& platform, const StartOptions& options);
void RunGame(Platform& platform, std::string_view command_line);

}  // namespace zm
