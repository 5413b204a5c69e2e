// Zorvo Merla: one caller's session, started by the BBS in the door
// directory (zorvo --help lists the forms). A session always exits with 0;
// a sysop's command with 0, 1 (damage found, or refused) or 2 (wrong words).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/session/command_line.h"
#include "door/session/startup.h"
#include "door/session/drop_file.h"
#include "game/program.h"
#include "game/sysop_tools.h"
#include "platform/linux/launch.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/watch.h"

namespace {

namespace lp = zm::linux_platform;

constexpr const char* kLogPath = "zorvo.log";
constexpr std::chrono::seconds kConnectTimeout{10};

// A launch the door cannot go on with: one line on stderr and in the log,
// and a plain line for a caller who may be on stdout.
int EndWith(const std::string& node, const std::string& line) {
  std::fprintf(stderr, "zorvo: %s\n", line.c_str());
  std::fflush(stderr);
  lp::AppendLogLine(kLogPath, node.empty() ? "?" : node, line);
  const lp::FdKind out = lp::KindOfDescriptor(1);
  if ((out == lp::FdKind::kTerminal || out == lp::FdKind::kSocket) && !lp::SameFile(1, 2)) {
    lp::TellCaller({1}, lp::kCannotStartLine);
  }
  return 0;
}

// What the door was given: the node's setting, the drop file, the
// descriptors, the terminal.
lp::LaunchFacts GatherFacts(const zm::files::Directory& dir, const zm::CommandLine& cl,
                            const zm::StartPeek& peek) {
  lp::LaunchFacts facts;
  if (std::optional<lp::LinkSetting> setting =
          lp::ParseLinkSetting(peek.link_setting, &facts.setting_error)) {
    facts.setting = *setting;
  }
  facts.drop_file = !peek.drop_path.empty();
  if (facts.drop_file) {
    facts.drop_kind = zm::DropKindName(zm::DropKindForPath(peek.drop_path));
    if (std::optional<zm::DropFilePeek> drop = zm::PeekDropFile(dir, peek.drop_path)) {
      facts.port = drop->port;
      facts.door32_comm = drop->door32_comm;
      facts.door32_handle = drop->door32_handle;
      facts.drop_problem = drop->problem;
    }
  }
  facts.local_asked = cl.local;
  lp::GatherDescriptorFacts(facts);
  return facts;
}

std::string LocalTime(const char* format) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, format, &local);
  return text;
}

// What a sysop's command changed, one log line for each line of its report
// that says so: every line of a command that changes files and succeeded
// (who was renamed to what, where the round was saved, the bulletins), and
// each repair of --check --fix, which may also find damage it cannot
// repair. --players and a plain --check change nothing.
void LogChanges(const zm::CommandLine& cl, int status, const std::string& out) {
  constexpr std::string_view kFixed = "fixed    ";
  const bool check = cl.tool == "check";
  if (cl.tool == "players" || (check && !cl.fix) || (!check && status != zm::kToolOk)) return;
  const std::string command = "sysop command --" + cl.tool + (cl.fix ? " --fix" : "");
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = std::min(out.find('\n', at), out.size());
    std::string_view line(out.data() + at, end - at);
    at = end + 1;
    if (check && !line.starts_with(kFixed)) continue;
    if (check) line.remove_prefix(kFixed.size());
    lp::AppendLogLine(kLogPath, "-", command + ": " + std::string(line),
                      cl.dir.empty() ? "." : cl.dir);
  }
}

// A sysop's command: its report on stdout, problems on stderr.
int RunTool(const zm::CommandLine& cl) {
  zm::ToolRequest request;
  request.name = cl.tool;
  request.args = cl.tool_args;
  request.fix = cl.fix;
  request.today = LocalTime("%Y-%m-%d");
  request.now = LocalTime("%m-%d-%Y %H:%M:%S");
  std::string out, err;
  int status = zm::kToolDamage;
  lp::IgnoreFileSizeSignal();
  try {
    // The tools work on the door directory: -d DIR, else the working one.
    const zm::files::Directory dir(cl.dir.empty() ? "." : cl.dir);
    dir.RemoveStaleTemporaries();
    status = zm::RunSysopTool(dir, request, out, err);
  } catch (const zm::Failure& f) {
    err += std::string("zorvo: ") + f.what() + "\n";
  }
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  LogChanges(cl, status, out);
  return status;
}

// A malformed command line. A session's words (a node, -N, -D, --connect,
// --local), or any sign of a BBS, make it a launch, which ends as every
// launch does, with 0 and a line for the caller: a BBS's launch shell on a
// pty looks just like a sysop's terminal. Otherwise a sysop typed a
// command of theirs: one line on stderr and in the log, and 2, as other
// Unix tools do.
int Malformed(const zm::CommandLine& cl) {
  const std::string line = cl.error + " (zorvo --help lists the forms)";
  lp::LaunchFacts facts;
  lp::GatherDescriptorFacts(facts);
  const bool launch = cl.session_words || !lp::BbsSigns(facts).empty();
  if (launch) return EndWith(cl.node, line);
  std::fprintf(stderr, "zorvo: %s\n", line.c_str());
  lp::AppendLogLine(kLogPath, cl.node.empty() ? "-" : cl.node, line);
  return zm::kToolUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const zm::CommandLine cl = zm::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!cl.error.empty()) return Malformed(cl);
  if (!cl.tool.empty()) return RunTool(cl);
  if (cl.help) {
    std::fputs(zm::UsageText().c_str(), stdout);
    return 0;
  }
  if (cl.attach) return lp::AttachToNode(cl.dir, *cl.attach);
  if (cl.nodes) return lp::ListNodes(cl.dir);
  lp::InstallSignalHandlers();

  zm::StartOptions start;
  start.node_text = cl.node;
  start.drop_file = cl.drop_file;
  start.config_optional = cl.local;
  const std::string node = zm::NodeIdFromText(cl.node);
  // The BBS starts the door in its door directory: every file of the kit
  // and the game is opened relative to it, from here on.
  std::optional<zm::files::Directory> door_dir;
  try {
    door_dir.emplace(".");
    door_dir->RemoveStaleTemporaries();
  } catch (const zm::Failure& f) {
    return EndWith(node, std::string("the door directory: ") + f.what());
  }
  // A BBS that says where its node directory is (SBBSNODE) has just
  // written this call's drop file there: a launch that names none takes it.
  zm::StartPeek peek = zm::PeekStart(*door_dir, start);
  lp::FoundDropFile found;
  if (!start.drop_file && !cl.local && peek.drop_path.empty()) {
    found = lp::FindBbsDropFile();
    if (!found.path.empty()) start.drop_file = peek.drop_path = found.path;
    // The node configuration is then optional, as with -D.
    if (!found.path.empty() || !found.problem.empty()) start.config_optional = true;
  }
  lp::LaunchFacts facts = GatherFacts(*door_dir, cl, peek);
  facts.drop_found = found.how;
  facts.drop_search_problem = found.problem;
  // How the log names this node ("?" when the command line gave none).
  const std::string log_node = node.empty() ? "?" : node;
  if (cl.connect) {
    std::string error;
    facts.connect_fd = lp::ConnectTo(*cl.connect, kConnectTimeout, &error);
    if (facts.connect_fd < 0) return EndWith(node, error);
    facts.connect_to = *cl.connect;
  }
  const lp::LaunchPlan plan = lp::DecideLaunch(facts);
  lp::AppendLogLine(kLogPath, log_node, lp::DescribeLaunch(facts, plan));

  start.caller_line = plan.outcome == lp::LaunchPlan::Outcome::kCaller;
  start.local_game = plan.outcome == lp::LaunchPlan::Outcome::kLocalGame;
  start.refusal = plan.refusal;
  start.dorinfo_rbbs = cl.dorinfo_rbbs || facts.setting.dorinfo_rbbs;
  // Terminals the door does not use cannot signal it.
  std::optional<lp::QuietTerminals> quiet;
  if (!plan.console) quiet.emplace(lp::CallerDescriptors(plan));
  const std::vector<int> notice_fds = lp::NoticeDescriptors(facts, plan);

  lp::ConsoleSetup setup;
  setup.headless = !plan.console;
  setup.caller_fds = lp::CallerDescriptors(plan);
  setup.log_path = kLogPath;
  setup.log_node = log_node;

  try {
    // The node's console offered to sysops on other terminals.
    std::optional<lp::WatchServer> watch;
    if (plan.outcome != lp::LaunchPlan::Outcome::kRefuse) {
      lp::WatchOptions wo;
      wo.node = node.substr(0, node.find_last_not_of(' ') + 1);
      wo.log = [&log_node](std::string_view line) { lp::AppendLogLine(kLogPath, log_node, line); };
      watch.emplace(std::move(wo));
      if (watch->listening()) setup.watch = &*watch;
    }
    zm::ScreenBuffer screen;
    lp::LinuxConsole console(setup);
    lp::LinuxClock clock;
    zm::Platform platform;
    platform.screen = &screen;
    platform.console = &console;
    platform.clock = &clock;
    platform.directory = &*door_dir;
    platform.open_link = [&plan](const zm::LinkRequest&) -> std::unique_ptr<zm::Link> {
      // EINVAL: the setting names no link (the error trap logs 52).
      if (!plan.setting_error.empty()) zm::ThrowErrno(plan.setting_error, EINVAL);
      return lp::OpenLinuxLink(plan.link);
    };
    platform.hangup_signal = lp::HangupFlag();
    platform.terminate_signal = lp::TerminateFlag();
    platform.log = [&setup](std::string_view text) {
      lp::AppendLogLine(kLogPath, setup.log_node, text);
    };
    platform.start_failed = [&notice_fds] { lp::TellCaller(notice_fds, lp::kCannotStartLine); };
    try {
      zm::RunGame(platform, start);
    } catch (const zm::SessionEnded&) {
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvo: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "zorvo: unexpected failure\n");
  }
  if (facts.connect_fd >= 0) close(facts.connect_fd);
  lp::AppendLogLine(kLogPath, setup.log_node, "session end");
  return 0;
}
