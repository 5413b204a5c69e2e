// The door's command line. The forms a BBS can fill in:
//
//   zorvo NODE                     the node id (zorvo<node>.cfg names the drop file)
//   zorvo NODE DROPFILE            the same, with the drop file's path
//   zorvo -N NODE -D DROPFILE      in any order; -N3 and -D/path work too
//   zorvo ... --connect HOST:PORT  the door connects to the BBS: that socket
//                                  is the caller's line
//   zorvo ... --dorinfo=rbbs       DORINFO's graphics line 2 means ANSI
//   zorvo --local [NODE]           a local game at the sysop's terminal
//   zorvo --attach NODE [-d DIR]   watch a running node from this terminal
//   zorvo --nodes [-d DIR]         list the running nodes (also --who)
//   zorvo --help
//
// and the sysop's commands, run in the door directory or in DIR
// (game/sysop_tools.h):
//
//   zorvo [-d DIR] --players | --rename NAME ALIAS | --delete NAME | --reset
//         | --check [--fix] | --bulletin
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "door/session/session.h"

namespace zm {

struct CommandLine {
  bool help = false;
  bool local = false;
  // The node id text (-N, or the words of the plain form).
  Text node;
  std::optional<Text> drop_file;
  std::optional<std::string> connect;
  // --dorinfo=rbbs: a DORINFO file's graphics line "2" is ANSI.
  bool dorinfo_rbbs = false;
  // A sysop's command ("players", "rename", ...: the first word without
  // its dashes), the words after it, and --fix. Empty for a session.
  std::string tool;
  std::vector<std::string> tool_args;
  bool fix = false;
  // --attach NODE: watch a running node; --nodes: list them. `dir` is the
  // door directory they, and a sysop's command, work in (-d; empty: the
  // current one).
  std::optional<Text> attach;
  bool nodes = false;
  std::string dir;
  // Non-empty: the command line is malformed; one line saying why.
  std::string error;
  // A word of a session's forms was seen (a node, -N, -D, --connect,
  // --dorinfo, --local): the words may be a BBS's launch line.
  bool session_words = false;
};

// `args` are the words after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text of `zorvo --help`.
std::string UsageText();

}  // namespace zm
