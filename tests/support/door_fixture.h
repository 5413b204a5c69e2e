// A door on the fake platform, opened the way the start-up opens it, for
// tests of the door kit and the game.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "door/input/door.h"
#include "door/session/open_door.h"
#include "door/session/startup.h"
#include "tests/fake/fake_platform.h"

namespace zm::testing {

struct DoorOptions {
  std::string emulation = "1";   // EmulationText
  std::string port = "1";        // ComPortText: "0" is local mode
  std::string minutes = "180";   // TimeLeftText
  std::string user = "JOHN SMITH";
  std::string baud = "2400 Baud";
  int16_t idle_release = 1;
};

// The options of a caller with emulation `e` ("0" ASCII, "1" ANSI, "2"
// AVATAR), everything else as the defaults.
inline DoorOptions Emu(const char* e) {
  DoorOptions o;
  o.emulation = e;
  return o;
}

class DoorFixture {
 public:
  explicit DoorFixture(const DoorOptions& o = {}) : door(fake.platform, session) {
    session.DropFilePath = "";
    session.UserName = o.user;
    session.BaudText = o.baud;
    session.ComPortText = o.port;
    session.EmulationText = o.emulation;
    session.TimeLeftText = o.minutes;
    session.SecurityLevel = "100";
    door.startup_settings[IdleRelease] = o.idle_release;
    BuildDoorTables(door);
  }

  // OpenDoor; returns false when the session ended during it.
  bool Open() {
    try {
      OpenDoor(door);
      if (fake.link) fake.link->sent.clear();
      return true;
    } catch (const SessionEnded&) {
      return false;
    }
  }

  // What the caller was sent since the last call.
  std::string TakeSent() {
    if (!fake.link) return {};
    std::string s = fake.link->sent;
    fake.link->sent.clear();
    return s;
  }

  // The text of one row of the local screen (1-based).
  std::string Row(int row) const {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += char(fake.screen.At(row, c).ch);
    return s;
  }

  fake::FakePlatform fake;
  SessionInfo session;
  Door door;
};

// Runs `body`, expecting the session to end (SessionEnded).
template <class F>
bool EndsSession(F body) {
  try {
    body();
  } catch (const SessionEnded&) {
    return true;
  }
  return false;
}

// Runs `body`: the number of the Failure it throws, 0 when it throws none.
template <class F>
int FailureOf(F body) {
  try {
    body();
  } catch (const Failure& failure) {
    return failure.number();
  }
  return 0;
}

}  // namespace zm::testing
