// The real program meeting run-time failures it cannot mend: a full disk, a
// session word file that cannot take a byte, a read-only door directory, a
// score file that is a directory, a drop file cut short, and hostile
// entries under the names of the game's files (FIFOs, links out of the
// door directory, a 2 GB sparse score file, missing day word files, a
// file-size limit), also with the door running as an unprivileged user.
// Each one reaches
// the error trap with its failure number: seven lines appended to ZORVO.Err,
// the notice on the sysop's console only, the pause, and back to the BBS
// with exit code 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_process.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An entry of an earlier run, which a new one must leave in front of it.
const std::string kOlderEntry = std::string(78, char(205)) +
                                "\r\nDate : 01-02-2026\r\nTime : 03:04:05\r\nErr #: 53\r\n"
                                "EType: File Not Found\r\nProc.: Initialize\r\nUser : Jane Doe\r\n";

// ---- Door directories ----

// A file's bytes and modification time.
struct Snapshot {
  std::string bytes;
  struct timespec mtime {};
};

Snapshot Take(const std::string& path) {
  Snapshot s{ReadFile(path), {}};
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) s.mtime = st.st_mtim;
  return s;
}

// Where a case's door runs: a plain directory, or a small file system of
// its own mounted on it (removed again by the destructor).
struct DoorDir {
  std::string base;  // made by MakeDoorDir
  std::string dir;   // the door directory
  int mounts = 0;  // file systems stacked on `dir`
  // Files the run must leave as they were: their bytes, and unless only
  // the bytes are promised (a write that was undone), their mtime.
  struct Guarded {
    std::string path;
    Snapshot before;
    bool mtime;
  };
  std::vector<Guarded> guarded;

  void Guard(const std::string& path, bool mtime = true) {
    guarded.push_back({path, Take(path), mtime});
  }

  ~DoorDir() {
    for (; mounts > 0; --mounts) umount2(dir.c_str(), MNT_DETACH);
    fs::remove_all(base);
  }
};

// The shipped door files, a remote caller on DOOR32.SYS and known day words.
void FillDoorDir(const std::string& dir) {
  const fs::path base = fs::path(dir).parent_path();
  const std::string source = MakeDoorDir(base.filename().string() + "_source", "", true);
  for (const auto& entry : fs::directory_iterator(source)) {
    if (entry.path().filename() != "zorvo1.cfg") {
      fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
    }
  }
  fs::remove_all(source);
  WriteDoor32Sys(dir + "/door32.sys");
  std::ofstream(dir + "/zorvo1.cfg", std::ios::binary)
      << dir << "/door32.sys\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
  WriteDayWords(dir, "EASY", {"HARD", "HARDER"});
}

// A tmpfs on the door directory; false (with the reason) where this
// process may not mount.
bool MountSmallFileSystem(DoorDir& d, std::string* why) {
  d.dir = d.base + "/mnt";
  fs::create_directories(d.dir);
  if (mount("tmpfs", d.dir.c_str(), "tmpfs", 0, "size=1m") != 0) {
    *why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return false;
  }
  d.mounts = 1;
  return true;
}

// Takes every free block of the file system.
void FillUp(const std::string& dir) {
  const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

bool DiskFull(DoorDir& d, std::string* why) {
  if (!MountSmallFileSystem(d, why)) return false;
  FillDoorDir(d.dir);
  // The log has room left in its last block; nothing else will.
  std::ofstream(d.dir + "/ZORVO.Err", std::ios::binary) << kOlderEntry;
  FillUp(d.dir);
  return true;
}

bool ReadOnlyDir(DoorDir& d, std::string* why) {
  if (!MountSmallFileSystem(d, why)) return false;
  FillDoorDir(d.dir);
  // A read-only view of it, bound over it: remounting the file system itself
  // read-only fails while any process holds a file of it open for writing,
  // and a door of another case, started meanwhile by another thread, may
  // have inherited one of the descriptors that wrote the files.
  if (mount(d.dir.c_str(), d.dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    *why = std::string("cannot bind the door directory: ") + std::strerror(errno);
    return false;
  }
  d.mounts = 2;
  if (mount(nullptr, d.dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    *why = std::string("cannot remount read-only: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// `count` score records of players other than the caller.
std::string OtherPlayers(int count) {
  std::string records;
  for (int i = 0; i < count; ++i) {
    std::string name = "Player " + std::to_string(i);
    name.resize(25, ' ');
    std::string alias = "P" + std::to_string(i);
    alias.resize(25, ' ');
    records += name + alias + " 100      " + "01-01-2026  " + "YNNNNNNNN";
  }
  return records;
}

bool PlainDir(DoorDir& d) {
  d.dir = d.base + "/door";
  fs::create_directories(d.dir);
  FillDoorDir(d.dir);
  std::ofstream(d.dir + "/ZORVO.Err", std::ios::binary) << kOlderEntry;
  return true;
}

bool ScoreFileIsADirectory(DoorDir& d, std::string*) {
  PlainDir(d);
  fs::create_directory(d.dir + "/score.dat");
  return true;
}

// Every append to the session word file fails as on a full disk: the score
// file already has a block with room for the new player's record, the
// session word file has none.
bool WordFileOnFullDisk(DoorDir& d, std::string* why) {
  if (!MountSmallFileSystem(d, why)) return false;
  FillDoorDir(d.dir);
  std::ofstream(d.dir + "/ZORVO.Err", std::ios::binary) << kOlderEntry;
  std::ofstream(d.dir + "/score.dat", std::ios::binary) << OtherPlayers(1);
  FillUp(d.dir);
  return true;
}

// A device in the place of the session word file: refused at start-up,
// never written to.
bool WordFileLinksToDevFull(DoorDir& d, std::string*) {
  PlainDir(d);
  fs::create_symlink("/dev/full", d.dir + "/show1.dat");
  return true;
}

// ---- Hostile entries under the names of the game's files ----

// A file outside the door directory that a planted link points at.
std::string OutsideFile(DoorDir& d) {
  const std::string path = d.base + "/outside/passwd";
  fs::create_directories(d.base + "/outside");
  std::ofstream(path, std::ios::binary) << "root:x:0:0:root:/root:/bin/sh\n";
  d.Guard(path);
  return path;
}

bool Fifo(DoorDir& d, const std::string& name) {
  return mkfifo((d.dir + "/" + name).c_str(), 0644) == 0;
}

bool ScoreFileIsAFifo(DoorDir& d, std::string*) { return PlainDir(d) && Fifo(d, "score.dat"); }

bool WordFileIsAFifo(DoorDir& d, std::string*) { return PlainDir(d) && Fifo(d, "show1.dat"); }

bool ScoreFileLinksOut(DoorDir& d, std::string*) {
  PlainDir(d);
  fs::create_symlink(OutsideFile(d), d.dir + "/score.dat");
  return true;
}

// The error log cannot be used; the score file being a directory is the
// failure it should have recorded.
bool ErrorLogLinksOut(DoorDir& d, std::string* why) {
  ScoreFileIsADirectory(d, why);
  fs::remove(d.dir + "/ZORVO.Err");
  fs::create_symlink(OutsideFile(d), d.dir + "/ZORVO.Err");
  return true;
}

bool ErrorLogIsAFifo(DoorDir& d, std::string* why) {
  ScoreFileIsADirectory(d, why);
  fs::remove(d.dir + "/ZORVO.Err");
  return Fifo(d, "ZORVO.Err");
}

// Every day's word file made a FIFO (the run's date is not known here).
bool WordOfTheDayIsAFifo(DoorDir& d, std::string*) {
  PlainDir(d);
  for (int day = 1; day <= 31; ++day) {
    const std::string name = "ant" + std::to_string(day) + ".dat";
    fs::remove(d.dir + "/" + name);
    if (!Fifo(d, name)) return false;
  }
  return true;
}

bool DayFilesMissing(DoorDir& d, const char* prefix) {
  PlainDir(d);
  for (int day = 1; day <= 31; ++day) {
    fs::remove(d.dir + "/" + prefix + std::to_string(day) + ".dat");
  }
  return true;
}

bool WordOfTheDayMissing(DoorDir& d, std::string*) { return DayFilesMissing(d, "ant"); }

bool AntonymListMissing(DoorDir& d, std::string*) { return DayFilesMissing(d, "anwd"); }

bool SparseScoreFile(DoorDir& d, std::string*) {
  PlainDir(d);
  const int fd = open((d.dir + "/score.dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const bool made = fd >= 0 && ftruncate(fd, off_t(2) << 30) == 0;
  close(fd);
  return made;
}

// Ten records of other players, with room under the file-size limit for
// part of an eleventh.
bool ScoreFileNearSizeLimit(DoorDir& d, std::string*) {
  PlainDir(d);
  std::ofstream(d.dir + "/score.dat", std::ios::binary) << OtherPlayers(10);
  // The record that does not fit is written in part and cut off again.
  d.Guard(d.dir + "/score.dat", /*mtime=*/false);
  return true;
}
constexpr rlim_t kSizeLimit = 10 * 81 + 40;

// A DOOR.SYS of 20 lines where 37 are read.
bool ShortDropFile(DoorDir& d, std::string*) {
  PlainDir(d);
  std::ofstream drop(d.dir + "/door.sys", std::ios::binary);
  drop << "COM1:\r\n38400\r\n";
  for (int line = 3; line <= 20; ++line) drop << (line == 10 ? "JOHN SMITH" : "") << "\r\n";
  std::ofstream(d.dir + "/zorvo1.cfg", std::ios::binary)
      << d.dir << "/door.sys\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
  return true;
}

// ---- Driving the door to the failure ----

bool Press(DoorProcess& door, const std::string& keys) {
  door.SendCaller(keys);
  return true;
}

bool AtStart(DoorProcess&) { return true; }

bool AfterTitle(DoorProcess& door) {
  return door.NextCaller("Press Any Key to Continue") && Press(door, "x");
}

bool AtMenu(DoorProcess& door) {
  return AfterTitle(door) && door.NextCaller("Your choice:");
}

bool AfterAlias(DoorProcess& door) {
  return AtMenu(door) && Press(door, "1") &&
         door.NextCaller("Please Select An Alias For This Game: ") && Press(door, "FULL\r");
}

bool AfterFirstAntonym(DoorProcess& door) {
  return AfterAlias(door) && door.NextCaller("Press Any Key To Continue") && Press(door, "x") &&
         door.NextCaller("Press Any Key to Continue") && Press(door, "x") &&
         door.NextCaller("Make Antonyms For The Above Word: ") && Press(door, "HARD\r");
}

bool ChoosePlay(DoorProcess& door) { return AtMenu(door) && Press(door, "1"); }

bool AfterMap(DoorProcess& door) {
  return AfterAlias(door) && door.NextCaller("Press Any Key To Continue") && Press(door, "x") &&
         door.NextCaller("Press Any Key to Continue") && Press(door, "x");
}

struct FaultCase {
  const char* name;
  bool (*prepare)(DoorDir&, std::string* why);
  bool (*trigger)(DoorProcess&);
  int number;
  const char* type;
  const char* phase;  // PhaseText in the log
  const char* user;
  bool logged = true;      // false: ZORVO.Err itself cannot be written
  bool link_open = true;   // the failure comes after the link was opened
  bool as_nobody = false;  // the door runs as user and group 65534
  rlim_t file_size_limit = RLIM_INFINITY;
};

const FaultCase kFaults[] = {
    {"disk full when the new player is registered", DiskFull, AfterAlias, 61, "Disk Full",
     "Initialize", "John Smith"},
    {"session word file on a full disk", WordFileOnFullDisk, AfterFirstAntonym, 61, "Disk Full",
     "Initialize", "John Smith"},
    {"session word file a link to /dev/full", WordFileLinksToDevFull, AfterTitle, 75,
     "Path / File Access", "Initialize", "John Smith"},
    {"read-only door directory", ReadOnlyDir, AfterTitle, 75, "Path / File Access", "Initialize",
     "John Smith", /*logged=*/false},
    {"score file is a directory", ScoreFileIsADirectory, ChoosePlay, 75, "Path / File Access",
     "Initialize", "John Smith"},
    // Hostile files: each would hang the door, write outside its directory,
    // fill its memory or tear a record.
    {"score file a FIFO", ScoreFileIsAFifo, ChoosePlay, 75, "Path / File Access", "Initialize",
     "John Smith"},
    {"score file a FIFO, as nobody", ScoreFileIsAFifo, ChoosePlay, 75, "Path / File Access",
     "Initialize", "John Smith", true, true, /*as_nobody=*/true},
    {"session word file a FIFO", WordFileIsAFifo, AfterTitle, 75, "Path / File Access",
     "Initialize", "John Smith"},
    {"score file a link out of the directory", ScoreFileLinksOut, ChoosePlay, 75,
     "Path / File Access", "Initialize", "John Smith"},
    {"score file a link out of the directory, as nobody", ScoreFileLinksOut, ChoosePlay, 75,
     "Path / File Access", "Initialize", "John Smith", true, true, /*as_nobody=*/true},
    {"error log a link out of the directory", ErrorLogLinksOut, ChoosePlay, 75,
     "Path / File Access", "Initialize", "John Smith", /*logged=*/false},
    {"error log a link out of the directory, as nobody", ErrorLogLinksOut, ChoosePlay, 75,
     "Path / File Access", "Initialize", "John Smith", /*logged=*/false, true, /*as_nobody=*/true},
    {"error log a FIFO", ErrorLogIsAFifo, ChoosePlay, 75, "Path / File Access", "Initialize",
     "John Smith", /*logged=*/false},
    {"word of the day a FIFO", WordOfTheDayIsAFifo, AfterMap, 75, "Path / File Access",
     "Initialize", "John Smith"},
    {"word of the day missing", WordOfTheDayMissing, AfterMap, 53, "File Not Found",
     "Initialize", "John Smith"},
    {"antonym list missing", AntonymListMissing, AfterMap, 53, "File Not Found", "Initialize",
     "John Smith"},
    {"score file 2 GB, sparse", SparseScoreFile, ChoosePlay, 63, "Bad Record Number",
     "Initialize", "John Smith"},
    {"file-size limit while a record is appended", ScoreFileNearSizeLimit, AfterAlias, 61,
     "Disk Full", "Initialize", "John Smith", true, true, false, kSizeLimit},
    // Before the tables are built: no phase, no caller's name, no link.
    {"drop file cut short", ShortDropFile, AtStart, 62, "Input Past End of File", "", "",
     true, /*link_open=*/false},
};

// The entry of one failure as the log must hold it; date and time are
// checked for their form only.
void ExpectEntry(const std::string& entry, const FaultCase& f) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < entry.size();) {
    size_t end = entry.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << f.name << ": a line without CR LF";
    lines.push_back(entry.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 7u) << f.name << "\n" << entry;
  auto form = [](const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (pattern[i] == '9' ? !std::isdigit(uint8_t(text[i])) : text[i] != pattern[i]) return false;
    }
    return true;
  };
  EXPECT_EQ(lines[0], std::string(78, char(205))) << f.name;
  EXPECT_TRUE(form(lines[1], "Date : 99-99-9999")) << f.name << ": " << lines[1];
  EXPECT_TRUE(form(lines[2], "Time : 99:99:99")) << f.name << ": " << lines[2];
  EXPECT_EQ(lines[3], "Err #: " + std::to_string(f.number)) << f.name;
  EXPECT_EQ(lines[4], std::string("EType: ") + f.type) << f.name;
  EXPECT_EQ(lines[5], std::string("Proc.: ") + f.phase) << f.name;
  EXPECT_EQ(lines[6], std::string("User : ") + f.user) << f.name;
}

void RunFault(const FaultCase& f) {
  DoorDir d;
  d.base = MakeDoorDir(std::string("fault_") + std::to_string(&f - kFaults));
  std::string why;
  if (!f.prepare(d, &why)) {
    std::printf("[  SKIPPED ] %s: %s\n", f.name, why.c_str());
    return;
  }
  DoorRunOptions o;
  o.dir = d.dir;
  if (f.as_nobody) {
    if (geteuid() != 0) {
      std::printf("[  SKIPPED ] %s: not root, cannot run the door as nobody\n", f.name);
      return;
    }
    for (const auto& entry : fs::recursive_directory_iterator(d.base)) {
      lchown(entry.path().c_str(), 65534, 65534);
    }
    chown(d.base.c_str(), 65534, 65534);
    for (DoorDir::Guarded& g : d.guarded) g.before = Take(g.path);
    o.run_as = std::make_pair(uid_t(65534), gid_t(65534));
  }
  if (f.file_size_limit != RLIM_INFINITY) o.file_size_limit = f.file_size_limit;
  DoorProcess door(o);
  if (!f.trigger(door)) {
    const auto status = door.Wait(std::chrono::milliseconds(0));
    FAIL() << f.name << ": the failing step was not reached; "
           << (status ? "the door ended with " + std::to_string(*status) : "the door runs") << " "
           << door.start_error() << "\nconsole: " << door.console_bytes()
           << "\ncaller: " << door.caller_bytes();
  }
  const auto triggered = Clock::now();
  EXPECT_EQ(door.Wait(std::chrono::seconds(15)), 0) << f.name;
  EXPECT_GE(Clock::now() - triggered, milliseconds(2900)) << f.name << ": the 3-second pause";

  const std::string notice =
      std::string("A(n) ") + f.type + " ERROR HAS OCCURED!  See ZORVO.Err for Details.";
  EXPECT_TRUE(door.ConsoleShowed(notice)) << f.name;
  EXPECT_EQ(door.caller_bytes().find("ERROR HAS OCCURED"), std::string::npos) << f.name;

  const fs::path log = fs::path(d.dir) / "ZORVO.Err";
  if (f.logged) {
    const std::string text = ReadFile(log);
    ASSERT_TRUE(text.starts_with(kOlderEntry)) << f.name << ": the older entry\n" << text;
    ExpectEntry(text.substr(kOlderEntry.size()), f);
  } else {
    // No log made (a link or a FIFO in its place stays what it was).
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(log))) << f.name;
    EXPECT_TRUE(door.ConsoleShowed("ZORVO.Err could not be written; failure " +
                                   std::to_string(f.number)))
        << f.name;
  }

  for (const DoorDir::Guarded& g : d.guarded) {
    const Snapshot after = Take(g.path);
    EXPECT_EQ(after.bytes, g.before.bytes) << f.name << ": " << g.path << " was written";
    if (!g.mtime) continue;
    EXPECT_TRUE(after.mtime.tv_sec == g.before.mtime.tv_sec &&
                after.mtime.tv_nsec == g.before.mtime.tv_nsec)
        << f.name << ": " << g.path << " was touched";
  }

  if (f.link_open) {
    // The orderly return: the caller's colours reset, the notice on the
    // status row.
    EXPECT_TRUE(door.caller_bytes().ends_with("\x1b[0m")) << f.name;
    EXPECT_TRUE(door.ConsoleRowShowed(25, "Returning to BBS...")) << f.name;
  } else {
    EXPECT_EQ(door.caller_bytes(), "") << f.name;
  }
}

TEST(ErrorTrapProcess, EveryFailureIsLoggedShownAndEndsTheSession) {
  std::vector<std::thread> threads;
  for (const FaultCase& f : kFaults) threads.emplace_back([&f] { RunFault(f); });
  for (std::thread& t : threads) t.join();
}

}  // namespace
}  // namespace zm::testing
