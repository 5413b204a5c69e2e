// Session start-up: the node configuration, the drop file's peek, the door
// tables and the start-up failures.
#pragma once

#include <optional>
#include <string_view>

#include "door/session/kit.h"

namespace zm {

// The node id in a command-line text: leading blanks skipped, upper-cased
// (trailing blanks stay).
Text NodeIdFromText(std::string_view text);

// How the BBS started the door: the node id and drop file from the command
// line, and what the launch decided about the caller's line before the
// console was set up.
struct StartOptions {
  // The node id as the BBS gave it (leading blanks are skipped).
  Text node_text;
  // -D: the drop file's path, which replaces line 1 of the node
  // configuration; zorvo<node>.cfg is then optional.
  std::optional<Text> drop_file;
  // --local: a game at the console needs no zorvo<node>.cfg either.
  bool config_optional = false;
  // A DORINFO file's graphics line "2" is ANSI (--dorinfo=rbbs, or the
  // node's setting DORINFO=RBBS).
  bool dorinfo_rbbs = false;
  // The caller is on a line, whatever port the drop file gives.
  bool caller_line = false;
  // A local game at the console, whatever port the drop file gives.
  bool local_game = false;
  // Non-empty: the launch found no way to the caller; the door prints this
  // line and ends once the start-up has checked its files.
  Text refusal;
};

// Takes NodeId, tests and reads zorvo<node>.cfg (six lines, 1 to 5
// upper-cased; an optional seventh line is the link setting). Ends the
// program on the start-up failures 1 and 2. A file of fewer than six lines
// is a Failure (62) for the error trap. With a drop file from the command
// line a missing configuration is no failure: every line takes its default
// (locks on, the processor given back while waiting, the link chosen at
// launch).
void LoadNodeConfig(Kit& kit, const StartOptions& options);
void LoadNodeConfig(Kit& kit, std::string_view command_line);
// At least one ordinary file matches (wildcards allowed, case ignored).
bool FileExists(const files::Directory& dir, std::string_view name);
// Exactly one directory entry matches.
bool FEXIST(const files::Directory& dir, std::string_view name);
Text ProperCase(std::string_view text);
// The ANSI sequences of AnsiCodes for an ANSI or AVATAR terminal, or the
// empty ones of an ASCII terminal.
AnsiCodes AnsiTable(bool ansi);
// AnsiCodes, ProperCase of UserName, DoorMessages, DoorSettings, tags.
void BuildDoorTables(Kit& kit);
// Start-up failures 1 to 3: light red, two bells, two empty lines, the line,
// an empty line, 3 seconds, end (SessionEnded). The caller is told first
// (StartFailed), and `cause` (else the line) goes into the sysop's log.
[[noreturn]] void StartupFailure(Kit& kit, std::string_view line, std::string_view cause = {});

// What the launch must know before the console is set up and the node
// configuration is read for real: the drop file's path, the link setting
// (a non-empty ZORVO_LINK, else line 7) and whether a configuration was
// found. Never fails and prints nothing.
struct StartPeek {
  bool config_found = false;
  Text drop_path;
  Text link_setting;
};
StartPeek PeekStart(const files::Directory& dir, const StartOptions& options);

// Start-up steps before OpenDoor, in order: node id and node
// configuration, multitasker, drop file (failures 3 and 4), the launch's
// refusal if any, the tables and their tags. The caller then sets its
// phase text and calls OpenDoor.
void StartSession(Kit& kit, const StartOptions& options);

}  // namespace zm
