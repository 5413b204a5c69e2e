// The platform the door kit runs on: the local screen buffer, the console,
// the clock, the door directory, and a factory for the caller's link. main
// builds the Linux one; tests build the fake one.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/link.h"
#include "platform/screen_buffer.h"

namespace zm {

struct Platform {
  ScreenBuffer* screen = nullptr;
  Console* console = nullptr;
  Clock* clock = nullptr;
  // The door directory: every file of the kit and the game is opened,
  // replaced, appended, locked and listed through it, never by a name
  // relative to the working directory.
  const files::Directory* directory = nullptr;
  // Opens the caller's link. Throws std::runtime_error with a message a
  // sysop can act on when the link cannot be had.
  std::function<std::unique_ptr<Link>(const LinkRequest&)> open_link;
  // Set by the signal handlers: SIGHUP/SIGPIPE (carrier lost) and
  // SIGTERM/SIGINT (leave through ExitToBBS). May be null (tests).
  const volatile int* hangup_signal = nullptr;
  const volatile int* terminate_signal = nullptr;
  // One line of the sysop's log (session start and end, turns, hang-ups,
  // time-outs, sysop keys, failures); the platform adds the time and the
  // node. May be empty (tests): nothing is logged.
  std::function<void(std::string_view)> log;
  // The session could not start: tells the caller, where a line to them
  // is known, in one plain line (no escape codes, no paths). May be empty.
  std::function<void()> start_failed;
};

}  // namespace zm
