#include "door/session/command_line.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "door/session/drop_file.h"
#include "door/session/text.h"

namespace zm {

namespace {

// Five digits at most keep the value within 0 to 99999. An empty value, a sign or a space is
// refused. The text itself is stored later, so "007" keeps its zeros.
bool IsNodeNumber(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A second plain word is the drop file when it reads like a path or like
// a drop file's name; otherwise the words together are the node id, as a
// door that takes the whole command line for it always did.
bool LooksLikeDropFile(std::string_view word) {
  // A slash anywhere is enough; without one, the word must be a name that DropKindForPath
  // recognises.
  return word.find('/') != std::string_view::npos || DropKindForPath(word) != -1;
}

// The sysop's commands: each is the first word, followed by its own words.
constexpr std::string_view kSysopForms[] = {"--players", "--rename", "--delete",
                                            "--reset",   "--check",  "--bulletin",
                                            "--league-send", "--league-receive"};

// Needs a first word that begins with "--". For "--check --fix" the result is tool "check", `fix`
// set and no tool_args; the other words keep their order.
CommandLine ParseSysopForm(const std::vector<std::string>& args) {
  CommandLine cl;
  cl.tool = args[0].substr(2);
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--fix") {
      cl.fix = true;
    } else {
      cl.tool_args.push_back(args[i]);
    }
  }
  return cl;
}

// Whether args[i] is the option `short_name` ("-N3", "-N 3") or
// `long_name` ("--node=3", "--node 3"); its value into `out` (empty when
// none follows), `i` moved past a value taken from the next word.
bool OptionValue(const std::vector<std::string>& args, size_t& i, std::string_view short_name,
                 std::string_view long_name, std::optional<std::string>& out) {
  std::string_view w = args[i];
  // An empty short name means the option has none. It must be skipped, since every word starts
  // with the empty string.
  if (!short_name.empty() && w.starts_with(short_name)) {
    w.remove_prefix(short_name.size());
  } else if (w.starts_with(long_name)) {
    w.remove_prefix(long_name.size());
    // An equals sign ends the search for a value: "--node=" gives an empty one and leaves the next
    // word alone.
    if (w.starts_with('=')) {
      w.remove_prefix(1);
      out = std::string(w);
      return true;
    }
    // A longer word that merely begins with the name is not this option. "--nodes" leaves "s"
    // after "--node", so it is passed on to its own branch.
    if (!w.empty()) return false;
  } else {
    return false;
  }
  if (!w.empty()) {
    out = std::string(w);
  } else if (i + 1 < args.size()) {
    // The next word is taken whatever it looks like: "-N -D" gives the value "-D", which the node
    // check then refuses. Moving `i` keeps the caller's loop from reading that word again.
    out = args[++i];
  } else {
    // Empty but set, so a caller may dereference `out` after every true result and report the lack
    // itself.
    out = std::string();
  }
  return true;
}

// The door directory given in front of a sysop's command (-d as the
// session's forms take it): its words, or 0 when `args` does not start so.
// Behind the command every word is the command's own (a NAME may look like
// an option).
size_t LeadingDir(const std::vector<std::string>& args, std::string& dir) {
  size_t i = 0;
  std::optional<std::string> v;
  if (args.empty() || !OptionValue(args, i, "-d", "--dir", v)) return 0;
  dir = *v;
  // The result is 1 for "-dDIR" and 2 for "-d DIR", which is also the index of the word behind the
  // directory.
  return i + 1;
}

bool IsSysopForm(std::string_view word) {
  return std::find(std::begin(kSysopForms), std::end(kSysopForms), word) != std::end(kSysopForms);
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  if (!args.empty() && IsSysopForm(args[0])) return ParseSysopForm(args);
  std::string dir;
  if (const size_t skip = LeadingDir(args, dir); skip > 0 && skip < args.size() &&
                                                 IsSysopForm(args[skip])) {
    CommandLine cl = ParseSysopForm(std::vector<std::string>(args.begin() + long(skip), args.end()));
    if (dir.empty()) cl.error = "-d needs the door directory";
    cl.dir = dir;
    return cl;
  }
  CommandLine cl;
  std::vector<std::string> plain;
  std::optional<Text> node;
  auto fail = [&](std::string why) {
    cl.error = std::move(why);
    return cl;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option's value: "-N 3", "-N3", "--node 3" or "--node=3".
    auto value = [&](std::string_view short_name, std::string_view long_name,
                     std::optional<std::string>& out) {
      return OptionValue(args, i, short_name, long_name, out);
    };
    std::optional<std::string> v;
    // Every branch of a session's word says so first, before any failure:
    // a malformed launch line is still a launch.
    if (a == "--help" || a == "-h" || a == "-?") {
      cl.help = true;
    } else if (a == "--local" || a == "-L") {
      cl.session_words = true;
      cl.local = true;
    } else if (value("-N", "--node", v)) {
      cl.session_words = true;
      if (node) return fail("the node is given twice");
      if (!IsNodeNumber(*v)) return fail("-N needs a node number (0 to 99999), not \"" + *v + "\"");
      node = *v;
    } else if (value("-D", "--drop", v)) {
      cl.session_words = true;
      if (cl.drop_file) return fail("the drop file is given twice");
      if (v->empty()) return fail("-D needs the drop file's path");
      cl.drop_file = *v;
    } else if (value("", "--connect", v)) {
      cl.session_words = true;
      if (cl.connect) return fail("--connect is given twice");
      if (v->empty()) return fail("--connect needs HOST:PORT");
      cl.connect = *v;
    } else if (value("", "--dorinfo", v)) {
      cl.session_words = true;
      // What the graphics line of a DORINFO file means: "2" is AVATAR to
      // most BBSes, ANSI to those that keep the RBBS codes.
      const std::string w = UpperAscii(*v);
      if (w != "RBBS" && w != "AVATAR") {
        return fail("--dorinfo takes rbbs (2 means ANSI) or avatar (2 means AVATAR), not \"" +
                    *v + "\"");
      }
      cl.dorinfo_rbbs = w == "RBBS";
    } else if (value("", "--attach", v)) {
      if (cl.attach) return fail("--attach is given twice");
      if (!IsNodeNumber(*v)) {
        return fail("--attach needs a node number (0 to 99999), not \"" + *v + "\"");
      }
      cl.attach = *v;
    } else if (a == "--nodes" || a == "--who") {
      cl.nodes = true;
    } else if (value("-d", "--dir", v)) {
      if (!cl.dir.empty()) return fail("the door directory is given twice");
      if (v->empty()) return fail("-d needs the door directory");
      cl.dir = *v;
    } else if (a.size() > 1 && a[0] == '-' && a.find_first_not_of("0123456789", 1) != std::string::npos) {
      return fail("unknown option \"" + a + "\"");
    } else {
      cl.session_words = true;
      plain.push_back(a);
    }
  }
  if (cl.help) return cl;
  if (cl.attach || cl.nodes) {
    if (cl.attach && cl.nodes) return fail("--attach and --nodes do not go together");
    if (node || !plain.empty() || cl.drop_file || cl.connect || cl.local) {
      return fail(std::string(cl.attach ? "--attach" : "--nodes") +
                  " runs at the sysop's terminal: it takes only -d DIR");
    }
    return cl;
  }
  if (!cl.dir.empty()) return fail("-d goes with --attach, --nodes, or in front of a sysop's command");
  if (node && !plain.empty()) return fail("the node is given twice (-N and \"" + plain[0] + "\")");
  if (node) {
    cl.node = *node;
  } else if (plain.size() == 2 && !cl.drop_file && LooksLikeDropFile(plain[1])) {
    cl.node = plain[0];
    cl.drop_file = plain[1];
  } else {
    for (size_t i = 0; i < plain.size(); ++i) {
      if (i > 0) cl.node += ' ';
      cl.node += plain[i];
    }
  }
  if (cl.local && cl.node.empty()) cl.node = "1";
  if ((cl.drop_file || cl.connect) && cl.node.find_first_not_of(' ') == Text::npos) {
    return fail("no node: give it with -N");
  }
  if (cl.local && (cl.drop_file || cl.connect)) {
    return fail("--local is a game at the sysop's terminal: it takes no drop file or --connect");
  }
  return cl;
}

std::string UsageText() {
  return "Zorvo Merla, a BBS door game. Run it in its door directory:\n"
         "\n"
         "  zorvo NODE                      zorvo<NODE>.cfg names the drop file\n"
         "  zorvo NODE DROPFILE             the drop file's path as a second word\n"
         "  zorvo -N NODE -D DROPFILE       in any order (-N3, -D/path too); with -D,\n"
         "                                  zorvo<NODE>.cfg is optional\n"
         "  zorvo -N NODE -D DROPFILE --connect HOST:PORT\n"
         "                                  connect to the BBS; that socket is the caller\n"
         "  zorvo ... --dorinfo=rbbs        DORINFO's graphics line 2 means ANSI (RBBS\n"
         "                                  codes), not AVATAR\n"
         "  zorvo --local [NODE]            a local game at this terminal (node 1)\n"
         "  zorvo --attach NODE [-d DIR]    watch a running node from this terminal:\n"
         "                                  its screen and the sysop's keys; Ctrl-]\n"
         "                                  detaches, the door goes on\n"
         "  zorvo --nodes [-d DIR]          the nodes running in the door directory\n"
         "                                  (also --who)\n"
         "  zorvo --help                    this text\n"
         "\n"
         "The sysop's commands, in the door directory or in DIR with -d DIR in front\n"
         "(zorvo -d DIR --players); exit 0 ok, 1 damage found or refused, 2 wrong\n"
         "words; each under the lock a turn takes:\n"
         "  zorvo --players                 the score list: rank, name, alias, total,\n"
         "                                  towns, last turn\n"
         "  zorvo --rename NAME ALIAS       a new alias for the player named NAME\n"
         "  zorvo --delete NAME             removes the player's record\n"
         "  zorvo --reset                   ends the round with no winner; score.dat and\n"
         "                                  round.dat are saved as <name>.<yyyy-mm-dd>\n"
         "  zorvo --check [--fix]           reports damaged or missing files; --fix cuts a\n"
         "                                  partial record after saving a copy\n"
         "  zorvo --bulletin                writes scores.ans, scores.asc and scores.html\n"
         "  zorvo --league-send             attaches this board's standings for the league's\n"
         "                                  hub in the mailer's outbound (league.cfg)\n"
         "  zorvo --league-receive          checks and applies the league packets of the\n"
         "                                  mailer's inbound; the hub sends the table back\n"
         "\n"
         "Drop files: DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF, CALLINFO.BBS, SFDOORS.DAT,\n"
         "CHAIN.TXT, INFO.BBS, PCBOARD.SYS. The door finds the caller's line itself\n"
         "(socket, pty, pipes); line 7 of zorvo<NODE>.cfg or ZORVO_LINK can name it:\n"
         "STDIO, FD:n, a device path, or LOCAL, with TELNET, UTF8, CP437, XTERM, BBS,\n"
         "DORINFO=RBBS.\n"
         "zorvo.log (one for all nodes, the node on each line) says what each start\n"
         "chose and why, and logs turns, hang-ups, time-outs, sysop keys, failures.\n";
}

}  // namespace zm
