// The game's menu: the title screen, the main menu loop with its five
// choices (a sixth, the league standings, on a board with league.cfg), the
// built-in menu and the closing screen. The program's run around them is
// game/program.h.
#pragma once

#include "door/session/kit.h"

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

// The parts of RunGame (game/program.h) after start-up, on an opened door.
void ShowTitle(Kit& kit);
void MenuLoop(Kit& kit, GameState& game);
[[noreturn]] void CloseGame(Kit& kit, GameState& game);

// The menu shown when MAIN.ANS and MAIN.ASC are both missing: the same five
// choices and keys (and the league's sixth), drawn by the game. Returns the
// key chosen.
Text BuiltinMenu(Kit& kit);

}  // namespace zm
