// Fuzzes the node configuration reader and the start-up that follows it:
// the input is zorvo1.cfg, then the door tables are built from whatever it
// gave. Every input must end in values, a run-time failure, or the end of
// the program; never a crash or a hang.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "door/input/door.h"
#include "door/session/open_door.h"
#include "door/session/startup.h"
#include "tests/fake/fake_platform.h"

namespace {

char scratch[] = "/tmp/zmcfgfuzzXXXXXX";

void EnterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) abort();
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  unsetenv("ZORVO_LINK");
  entered = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterScratchDirectory();
  {
    std::ofstream cfg("zorvo1.cfg", std::ios::binary | std::ios::trunc);
    cfg.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  zm::fake::FakePlatform fake;
  zm::SessionInfo session;
  zm::Door door(fake.platform, session);
  try {
    zm::LoadNodeConfig(door, "1");
    zm::StartOptions options;
    options.node_text = "1";
    const zm::StartPeek peek = zm::PeekStart(door.directory(), options);
    // What the launch reads of the file never disagrees with the start-up:
    // the path as written, whose upper-cased form the session holds.
    if (peek.drop_path != door.drop_file_written) __builtin_trap();
    if (zm::UpperAscii(peek.drop_path) != session.DropFilePath) __builtin_trap();
    // What the configuration gave must make sane tables, with the local
    // values standing in for a drop file.
    session.EmulationText = session.DropFilePath.substr(0, 2);
    session.ComPortText = "0";
    session.TimeLeftText = "10";
    zm::BuildDoorTables(door);
    zm::OpenDoor(door);
  } catch (const zm::SessionEnded&) {
  } catch (const zm::Failure&) {
  }
  return 0;
}
