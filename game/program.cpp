#include "game/program.h"

#include <exception>

#include "door/input/door.h"
#include "door/output/output.h"
#include "door/session/open_door.h"
#include "game/session_words.h"
#include "game/coded_text.h"
#include "game/error_trap.h"
#include "game/main_menu.h"

namespace zm {

void RunGame(Platform& platform, std::string_view command_line) {
  StartOptions options;
  options.node_text = Text(command_line);
  RunGame(platform, options);
}

void RunGame(Platform& platform, const StartOptions& options) {
  SessionInfo session;
  Door door(platform, session);
  GameState game;
  int failure = 0;
  Text detail;
  // The error trap: from here on every run-time failure comes out below.
  try {
    StartSession(door, options);
    game.phase = "Initialize";
    OpenDoor(door);
    LogEvent(door, "session start: caller \"" + BlankControlBytes(session.UserName) + "\", " +
                       (session.LocalMode ? Text("local") : "port " + NumberText(session.PortNumber)) +
                       ", " + NumberText(session.TimeAllowed / 60) + " minutes");
    ShowTitle(door);
    game.word_file = SessionWordFileName(session.NodeId);
    EmptySessionWordFile(door.directory(), game.word_file);
    MenuLoop(door, game);
  } catch (const SessionEnded&) {
    return;
  } catch (...) {
    failure = FailureNumberOf(std::current_exception());
    detail = FailureDetail(std::current_exception());
  }
  try {
    TrapFailure(door, failure, game.phase, detail);
  } catch (const SessionEnded&) {
  }
}

}  // namespace zm
