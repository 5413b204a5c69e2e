// The program as a whole: the error trap around everything, the door
// session's start-up, the title screen, the main menu loop with its five
// choices, and the closing screen.
#pragma once

#include <string_view>

#include "door/session/door.h"
#include "door/session/kit.h"
#include "platform/platform.h"

namespace zm {

// The game's session-wide state besides the kit.
struct GameState {
  // Named in the error log after "Proc.: ": empty at first, "Initialize"
  // from just before OpenDoor, "Normal Exit" once the caller chose 5.
  Text phase;
  // This node's session word file.
  Text word_file;
  // The MAIN display file was missing once: the built-in menu is used for
  // the rest of the session.
  bool builtin_menu = false;
};

// Runs one caller's session from the command-line text (the node id) to the
// return to the BBS. Every way out of the session, the run-time failures
// included (logged by the error trap), ends here: it returns normally.
void RunGame(Platform& platform, const StartOptions& options);
void RunGame(Platform& platform, std::string_view command_line);

// The parts of RunGame after start-up, on an opened door.
void ShowTitle(Kit& kit);
void MenuLoop(Kit& kit, GameState& game);
[[noreturn]] void CloseGame(Kit& kit, GameState& game);

// The menu shown when MAIN.ANS and MAIN.ASC are both missing: the same five
// choices and keys, drawn by the game. Returns the key chosen.
Text BuiltinMenu(Kit& kit);

}  // namespace zm
