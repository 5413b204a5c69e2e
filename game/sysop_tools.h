// The sysop's commands, run in the door directory from a shell:
//
//   zorvo --players              the score list as text, highest total first
//   zorvo --rename NAME ALIAS    gives the player a new alias
//   zorvo --delete NAME          removes the player's record
//   zorvo --reset                ends the round with no winner, after saving
//                                score.dat and round.dat with the date
//   zorvo --check [--fix]        reports damaged or missing files; --fix
//                                repairs what can be repaired safely
//   zorvo --bulletin             writes scores.ans, scores.asc, scores.html
//
// Each works under the whole-file lock on score.dat that a turn takes, so a
// node that scores meanwhile waits for it (and it for the node), and none
// changes a damaged score file. NAME matches the player name field with
// blanks trimmed, ignoring case.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/files.h"

namespace zm {

inline constexpr int kToolOk = 0;
inline constexpr int kToolDamage = 1;  // damage found, or the command refused
inline constexpr int kToolUsage = 2;

struct ToolRequest {
  std::string name;               // "players", "rename", ...
  std::vector<std::string> args;  // the words after it
  bool fix = false;               // --check --fix
  std::string today;              // "yyyy-mm-dd", for the names of copies
  std::string now;                // "mm-dd-yyyy hh:mm:ss", for the bulletins
  // How long to wait for a node's lock on score.dat before giving up.
  std::chrono::milliseconds lock_wait{std::chrono::seconds(60)};
};

// Runs the command on the files of the door directory `dir`; what it
// reports goes to `out` (UTF-8), problems to `err`. Returns kToolOk,
// kToolDamage or kToolUsage.
int RunSysopTool(const files::Directory& dir, const ToolRequest& request, std::string& out,
                 std::string& err);

// True for the names RunSysopTool knows, with the number of words each
// takes.
bool IsSysopTool(const std::string& name, size_t* words = nullptr);

}  // namespace zm
