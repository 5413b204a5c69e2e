// Zorvo Merla: one caller's session, started by the BBS as
//   zorvo <node>
// in the door directory. Always exits with code 0.
#include <cstdio>
#include <exception>
#include <string>

#include "door/session/door.h"
#include "game/main_menu.h"
#include "platform/linux/linux_platform.h"

namespace {

std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  namespace lp = zm::linux_platform;
  const std::string command_line = CommandLine(argc, argv);
  lp::InstallSignalHandlers();

  lp::ConsoleSetup setup;
  std::string error;
  std::optional<zm::LinkSpec> spec = lp::ParseLinkSetting(zm::PeekLinkSetting(command_line), 1, &error);
  if (spec && spec->kind == zm::LinkSpec::Kind::kStdio) setup.caller_fds = {0, 1};
  if (spec && spec->kind == zm::LinkSpec::Kind::kFd) setup.caller_fds = {spec->fd};

  try {
    zm::ScreenBuffer screen;
    lp::LinuxConsole console(setup);
    lp::LinuxClock clock;
    zm::Platform platform;
    platform.screen = &screen;
    platform.console = &console;
    platform.clock = &clock;
    platform.open_link = lp::OpenLinkForRequest;
    platform.hangup_signal = lp::HangupFlag();
    platform.terminate_signal = lp::TerminateFlag();
    try {
      zm::RunGame(platform, command_line);
    } catch (const zm::SessionEnded&) {
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvo: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "zorvo: unexpected failure\n");
  }
  return 0;
}
