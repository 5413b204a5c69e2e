// Fuzzes the drop-file reader: the first byte chooses the file name (and so
// the kind) and the node's link setting, the rest is the file. Every input
// must end in values, a run-time failure, or the end of the program; never
// a crash or a hang.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/input/door.h"
#include "door/session/drop_file.h"
#include "tests/fake/fake_platform.h"

namespace {

const char* const kNames[] = {
    "DORINFO1.DEF", "DOOR.SYS",    "INFO.BBS",   "EXITINFO.BBS",
    "CALLINFO.BBS", "SFDOORS.DAT", "CHAIN.TXT",  "PCBOARD.SYS",
    "DOOR32.SYS",   "USER.TXT",    "PCBOARD/DOOR.SYS", "SF*.DAT",
    "door.sys",     "DOOR?.SYS",   "DORINFO3.DEF", "CALLINFO",
};

char scratch[] = "/tmp/zmdropfuzzXXXXXX";

// The reader works relative to the current directory: run in a private one,
// removed when the fuzzer exits.
void EnterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) abort();
  if (mkdir("pcboard", 0700) != 0) abort();
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  entered = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  EnterScratchDirectory();
  const uint8_t choice = data[0];
  const std::string name = kNames[choice % 16];
  std::string file = name == "SF*.DAT" ? "sfdoors.dat" : name;
  if (name == "DOOR?.SYS") file = "door1.sys";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }

  zm::SessionInfo session;
  session.DropFilePath = name;
  session.LinkSetting = choice & 0x10 ? "STDIO" : "";
  zm::fake::FakePlatform fake;
  zm::Door door(fake.platform, session);
  try {
    zm::ReadDropFile(door);
  } catch (const zm::SessionEnded&) {
  } catch (const zm::Failure&) {
  }
  unlink(file.c_str());
  return 0;
}
