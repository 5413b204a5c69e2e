#include "game/main_menu.h"

#include <exception>

#include "door/input/door.h"
#include "door/input/keys.h"
#include "door/input/status_line.h"
#include "door/output/display.h"
#include "door/output/draw.h"
#include "door/output/output.h"
#include "door/session/open_door.h"
#include "door/session/startup.h"
#include "game/coded_text.h"
#include "game/error_trap.h"
#include "game/info_screens.h"
#include "game/league.h"
#include "game/turn.h"

namespace zm {

namespace {

constexpr std::string_view kMenuKeys = "12345";
// With a league file the menu has a sixth choice, the league standings.
constexpr std::string_view kLeagueMenuKeys = "123456";

std::string_view MenuKeys(Kit& kit) {
  return league::HasLeague(kit.directory()) ? kLeagueMenuKeys : kMenuKeys;
}
constexpr uint8_t kReturningAttr = 0x1C;  // light red on blue

// The MAIN display file is missing: one entry in the error log tells the
// sysop why the built-in menu is shown; the session goes on.
void LogMissingMenu(Kit& kit, const GameState& game) {
  AppendErrorLog(kit.directory(), ErrorLogEntry(53, kit.clock().DateText(),
                                                kit.clock().TimeText(), game.phase,
                                                kit.session.UserName));
}

Text MenuChoice(Kit& kit, GameState& game) {
  if (!game.builtin_menu) {
    Text choice;  // stays empty when the file is missing
    ShowMenuFile(kit, "MAIN", MenuKeys(kit), choice, 0);
    if (!choice.empty()) return choice;
    game.builtin_menu = true;
    LogMissingMenu(kit, game);
    DrawStatusLine(kit);
  }
  return BuiltinMenu(kit);
}

}  // namespace

Text BuiltinMenu(Kit& kit) {
  SetColor(kit, 15, 1);
  DrawBox(kit, 20, 6, 60, 18, 4, 1);
  PrintCoded(kit, "Zorvo Merla", 0, 8, 15, 1);
  const std::string_view lines[] = {
      "1  Play Today's Game", "2  Scores Of This Round", "3  Last Round's Winner",
      "4  How To Play",       "5  Return To The BBS",
  };
  for (int i = 0; i < 5; ++i) PrintCoded(kit, lines[i], 28, 10 + 1 * i, 15, 1);
  const std::string_view keys = MenuKeys(kit);
  if (keys.size() > 5) PrintCoded(kit, "6  League Standings", 28, 15, 15, 1);
  PrintCoded(kit, "Your Choice: ", 28, 16, 15, 1);
  for (;;) {
    Text key = WaitKey(kit);
    if (key.size() == 1 && keys.find(key[0]) != std::string_view::npos) {
      return key;
    }
  }
}

void ShowTitle(Kit& kit) {
  SetActivity(kit, "title");
  ClearScreen(kit);
  Text key;
  ShowMenuFile(kit, "ZORVO", "", key, 1);
  MoveCursor(kit, 20, 29);
  SetColor(kit, 1, 0);
  SendLine(kit, "Press Any Key to Continue");
  WaitKey(kit);
  ClearScreen(kit);
}

void MenuLoop(Kit& kit, GameState& game) {
  for (;;) {
    SetActivity(kit, "menu");
    DrawStatusLine(kit);
    Text choice = MenuChoice(kit, game);
    DrawStatusLine(kit);
    if (choice == "1") {
      SetActivity(kit, "turn");
      PlayTurn(kit, game.word_file);
    } else if (choice == "2") {
      SetActivity(kit, "scores");
      ShowScoreList(kit);
    } else if (choice == "3") {
      SetActivity(kit, "last winner");
      ShowLastWinner(kit);
    } else if (choice == "4") {
      SetActivity(kit, "help");
      ShowHelp(kit);
    } else if (choice == "5") {
      CloseGame(kit, game);
    } else if (choice == "6") {
      SetActivity(kit, "league");
      league::ShowLeague(kit);
    }
  }
}

void CloseGame(Kit& kit, GameState& game) {
  game.phase = "Normal Exit";
  LogEvent(kit, "the caller chose to leave");
  DrawStatusLine(kit);
  PrintCoded(kit, "Thank You For Playing Zorvo Merla", 0, 11, 15, 0);
  PrintCoded(kit, "You Are Now Returning To The BBS", 0, 12, 15, 0);
  SendLine(kit, "");
  // On the local console only. The 80 columns fill row 24, so the cursor
  // is already at the start of the next row: a line end after them would
  // scroll the screen and is left out.
  kit.screen().cursor_row = 24;
  kit.screen().cursor_col = 1;
  LocalPrint(kit, CenterInField("Returning to BBS...", 80), kReturningAttr);
  kit.screen().cursor_row = 1;
  kit.screen().cursor_col = 1;
  ExitToBBS(kit);
}

}  // namespace zm
