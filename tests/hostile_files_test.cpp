// Entries a hostile or careless hand leaves in the door directory under the
// names of the game's files: a FIFO, a link out of the directory, a link
// within it, a directory, a device, a file nobody may read. Each of the
// game's file operations meets each of them and must neither block, nor
// write a byte outside the directory, nor fail with a number other than the
// one its file calls for. The ends of the door under such files are tested
// with the real program in e2e_faults_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "door/output/display.h"
#include "door/session/text.h"
#include "game/score_record.h"
#include "game/score_file.h"
#include "game/round_file.h"
#include "game/session_words.h"
#include "game/day_words.h"
#include "game/error_trap.h"
#include "platform/files.h"
#include "tests/support/door_fixture.h"
#include "tests/support/game_dir.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::DoorFixture;
using testing::FailureOf;
using testing::GameDirTest;

// What a name in the door directory is made to be.
enum class Kind { kFifo, kLinkOut, kLinkIn, kDirectory, kDevNull, kDevZero, kUnreadable };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kFifo: return "FIFO";
    case Kind::kLinkOut: return "link out of the directory";
    case Kind::kLinkIn: return "link within the directory";
    case Kind::kDirectory: return "directory";
    case Kind::kDevNull: return "link to /dev/null";
    case Kind::kDevZero: return "link to /dev/zero";
    case Kind::kUnreadable: return "unreadable file";
  }
  return "";
}

// How each kind of file is treated:
//   kOwn        the files the game writes: only a regular file, and a link
//               only into the door directory
//   kRenamed    the round file, written beside and renamed over the name
//   kInstalled  the day word files: read through any link, regular only
//   kDisplay    a display file: anything but a readable regular file is
//               passed over as missing (53 here stands for "reported
//               missing")
enum class Rule { kOwn, kRenamed, kInstalled, kDisplay };

// The expected failure: 0 for a success.
int Expected(Rule rule, Kind kind) {
  switch (kind) {
    case Kind::kLinkIn:
      return 0;
    case Kind::kLinkOut:
      return rule == Rule::kOwn ? 75 : 0;
    case Kind::kDirectory:
      return rule == Rule::kDisplay ? 53 : 75;
    case Kind::kFifo:
    case Kind::kDevNull:
    case Kind::kDevZero:
      return rule == Rule::kRenamed ? 0 : rule == Rule::kDisplay ? 53 : 75;
    case Kind::kUnreadable:
      return rule == Rule::kRenamed ? 0 : 75;
  }
  return -1;
}

// Valid bytes for every file: two day records, no score record, no quotes.
const std::string kContent = PadToWidth("OUTSIDE", 48);

struct Operation {
  const char* name;
  const char* file;  // the name made hostile
  Rule rule;
  std::function<int(Kit&)> run;  // the failure number, 0 on success
};

ScoreRecord Winner() {
  ScoreRecord r = NewScoreRecord("JOHN SMITH", "ACE", "03-07-2026");
  r.SetScore(7010);
  return r;
}

const Operation kOperations[] = {
    {"score list", "score.dat", Rule::kOwn,
     [](Kit& kit) { return FailureOf([&] { ReadScoreRecords(kit.directory()); }); }},
    {"score record write", "score.dat", Rule::kOwn,
     [](Kit& kit) {
       return FailureOf([&] {
         ScoreFile file(kit);
         file.Write(file.Count() + 1, Winner());
       });
     }},
    {"session words emptied", "show1.dat", Rule::kOwn,
     [](Kit& kit) { return FailureOf([&] { EmptySessionWordFile(kit.directory(), "show1.dat"); }); }},
    {"session word appended", "show1.dat", Rule::kOwn,
     [](Kit& kit) { return FailureOf([&] { AppendSessionWord(kit, "show1.dat", "hot"); }); }},
    {"session words read", "show1.dat", Rule::kOwn,
     [](Kit& kit) { return FailureOf([&] { ReadSessionWords(kit.directory(), "show1.dat"); }); }},
    {"error log appended", "ZORVO.Err", Rule::kOwn,
     [](Kit& kit) {
       return AppendErrorLog(kit.directory(), ErrorLogEntry(53, "03-07-2026", "01:02:03", "Initialize", "J"))
                  ? 0
                  : 75;
     }},
    {"round file written", "round.dat", Rule::kRenamed,
     [](Kit& kit) { return FailureOf([&] { WriteRoundFile(kit.directory(), Winner()); }); }},
    {"round file read", "round.dat", Rule::kOwn,
     [](Kit& kit) { return FailureOf([&] { ReadRoundFile(kit.directory()); }); }},
    {"word of the day", "ant7.dat", Rule::kInstalled,
     [](Kit& kit) { return FailureOf([&] { ReadWordOfTheDay(kit.directory(), 7); }); }},
    {"antonym list", "anwd7.dat", Rule::kInstalled,
     [](Kit& kit) { return FailureOf([&] { ReadAntonyms(kit.directory(), 7); }); }},
    {"main menu display", "MAIN.ASC", Rule::kDisplay,
     [](Kit& kit) {
       Text result;
       const int failure = FailureOf([&] { ShowMenuFile(kit, "MAIN", "12345", result, 1); });
       return failure != 0 ? failure : result.empty() ? 53 : 0;
     }},
};

struct Snapshot {
  std::string bytes;
  struct timespec mtime {};
  bool operator==(const Snapshot& o) const {
    return bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

class HostileFiles : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    // A FIFO that blocks an open must fail the test, not hang it.
    alarm(60);
    outside_ = dir_.string() + "_outside";
    fs::remove_all(outside_);
    fs::create_directories(outside_);
    f.door.lock_files = "Y";
    ASSERT_TRUE(f.Open());
  }
  void TearDown() override {
    alarm(0);
    GameDirTest::TearDown();
    fs::remove_all(outside_);
  }

  // Makes `name` the hostile kind; the targets of links get kContent.
  void Make(const std::string& name, Kind kind) {
    const fs::path path = At(name);
    fs::remove_all(path);
    fs::remove_all(At("sub"));
    switch (kind) {
      case Kind::kFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
      case Kind::kLinkOut:
        WriteFile(outside_ + "/target", kContent);
        fs::create_symlink(outside_ + "/target", path);
        break;
      case Kind::kLinkIn:
        fs::create_directories(At("sub"));
        WriteFile("sub/real", kContent);
        fs::create_symlink("sub/real", path);
        break;
      case Kind::kDirectory:
        fs::create_directories(path);
        break;
      case Kind::kDevNull:
        fs::create_symlink("/dev/null", path);
        break;
      case Kind::kDevZero:
        fs::create_symlink("/dev/zero", path);
        break;
      case Kind::kUnreadable:
        WriteFile(name, kContent);
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        break;
    }
  }

  Snapshot Take(const std::string& path) {
    Snapshot s;
    s.bytes = ReadFile(path);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) s.mtime = st.st_mtim;
    return s;
  }

  DoorFixture f;
  std::string outside_;
};

TEST_F(HostileFiles, EveryFileMeetsEveryKind) {
  const Kind kinds[] = {Kind::kFifo,    Kind::kLinkOut, Kind::kLinkIn,    Kind::kDirectory,
                        Kind::kDevNull, Kind::kDevZero, Kind::kUnreadable};
  for (const Operation& op : kOperations) {
    for (Kind kind : kinds) {
      // Root reads and writes a file of mode 0 all the same.
      if (kind == Kind::kUnreadable && geteuid() == 0) continue;
      const std::string what = std::string(op.name) + ", " + op.file + " a " + KindName(kind);
      Make(op.file, kind);
      const Snapshot before = Take(outside_ + "/target");
      EXPECT_EQ(op.run(f.door), Expected(op.rule, kind)) << what;
      EXPECT_TRUE(Take(outside_ + "/target") == before) << what << ": a byte written outside";
      // Nothing made outside beside the target either.
      EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()),
                kind == Kind::kLinkOut ? 1 : 0)
          << what;
      fs::remove_all(At(op.file));
      fs::remove(outside_ + "/target");
    }
  }
}

// A link that leads back into the door directory is followed, so a sysop may
// keep the shared files in a folder of their own.
TEST_F(HostileFiles, LinksWithinTheDirectoryAreWrittenThrough) {
  Make("score.dat", Kind::kLinkIn);
  {
    ScoreFile file(f.door);
    ASSERT_TRUE(file.Write(1, Winner()));
  }
  EXPECT_EQ(ReadFile("sub/real"), std::string(Winner().Bytes()));
  EXPECT_TRUE(fs::is_symlink(At("score.dat")));
  // An absolute link into the directory counts as within it.
  fs::remove(At("score.dat"));
  fs::create_symlink(At("sub/real"), At("score.dat"));
  EXPECT_EQ(ReadScoreRecords(door()).size(), 1u);
  // A link to a link is resolved only once.
  fs::remove(At("score.dat"));
  fs::create_symlink("sub/real", At("sub/hop"));
  fs::create_symlink("sub/hop", At("score.dat"));
  EXPECT_EQ(FailureOf([&] { ReadScoreRecords(door()); }), 75);
  // A dangling link out of the directory creates no file there.
  fs::remove(At("score.dat"));
  fs::create_symlink(outside_ + "/new", At("score.dat"));
  EXPECT_EQ(FailureOf([&] { ScoreFile file(f.door); }), 75);
  EXPECT_FALSE(fs::exists(outside_ + "/new"));
}

// A refusal says which file and why; the sysop reads it on the console.
TEST_F(HostileFiles, RefusalsNameTheFileAndTheReason) {
  struct Case {
    Kind kind;
    const char* why;
  };
  const Case cases[] = {{Kind::kFifo, "score.dat: is a FIFO"},
                        {Kind::kLinkOut, "score.dat: is a link to a file outside the door directory"},
                        {Kind::kDirectory, "score.dat: is a directory"}};
  for (const Case& c : cases) {
    Make("score.dat", c.kind);
    try {
      ScoreFile file(f.door);
      ADD_FAILURE() << c.why << ": not refused";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), std::string(c.why));
      EXPECT_EQ(failure.number(), 75);
    }
  }
}

// ---- Score files too long to be a round's ----

TEST_F(HostileFiles, LongScoreFileIsRefusedUnread) {
  struct Case {
    const char* name;
    off_t size;
    int failure;
  };
  const off_t most = off_t(kMaxScoreRecords * kScoreRecordSize);
  const Case cases[] = {
      {"the most records", most, 0},
      {"the most records and a fragment", most + 80, 0},
      {"one record more", most + 81, 63},
      {"2 GB sparse", off_t(2) << 30, 63},
  };
  for (const Case& c : cases) {
    fs::remove(At("score.dat"));
    const int fd = open(At("score.dat").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    close(fd);
    EXPECT_EQ(FailureOf([&] { ReadScoreRecords(door()); }), c.failure) << c.name;
    EXPECT_EQ(FailureOf([&] { ScoreFile(f.door).ReadAll(); }), c.failure) << c.name;
  }
  // The whole of it is never held: the refusal reads nothing.
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "peak kilobytes";
}

// ---- Writes that fail part way ----

// A record that does not fit under the file-size limit is taken back out:
// the records before it stay byte for byte, and the file has its old length.
// Run in a child, where the limit applies and SIGXFSZ is ignored as the
// door ignores it.
TEST_F(HostileFiles, ShortWriteLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(Kit&)> write;
  };
  const std::string old_words = "\"hot\"\r\n\"warm\"\r\n";
  const std::string old_scores = std::string(Winner().Bytes()) + std::string(Winner().Bytes()) + "frag";
  const Case cases[] = {
      {"score record appended", "score.dat",
       [](Kit& kit) {
         ScoreFile file(kit);
         file.Write(file.Count() + 1, Winner());
       }},
      {"session word appended", "show1.dat",
       [](Kit& kit) { AppendSessionWord(kit, "show1.dat", "a longer word than the room left"); }},
  };
  for (const Case& c : cases) {
    const std::string old = std::string(c.file) == "score.dat" ? old_scores : old_words;
    WriteFile(c.file, old);
    const pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {rlim_t(old.size() + 5), rlim_t(old.size() + 5)};
      setrlimit(RLIMIT_FSIZE, &limit);
      _exit(FailureOf([&] { c.write(f.door); }));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 61) << c.name << ": Disk Full";
    EXPECT_EQ(ReadFile(c.file), old) << c.name;
  }
}

// A log entry that cannot be written whole is taken back out; a log the
// failed write would have created is not left behind empty.
TEST_F(HostileFiles, ErrorLogIsNeverLeftTornOrEmpty) {
  const std::string entry = ErrorLogEntry(61, "03-07-2026", "01:02:03", "Initialize", "J");
  const std::string older = ErrorLogEntry(53, "03-06-2026", "01:02:03", "Initialize", "J");
  struct Case {
    const char* name;
    std::optional<std::string> before;
    rlim_t limit;
  };
  const Case cases[] = {
      {"no room for a new log", std::nullopt, 0},
      {"room for part of an entry", older, rlim_t(older.size() + 20)},
  };
  for (const Case& c : cases) {
    fs::remove(At("ZORVO.Err"));
    if (c.before) WriteFile("ZORVO.Err", *c.before);
    const pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {c.limit, c.limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      _exit(AppendErrorLog(door(), entry) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.name << ": reported as not written";
    EXPECT_EQ(fs::exists(At("ZORVO.Err")), c.before.has_value()) << c.name;
    if (c.before) {
      EXPECT_EQ(ReadFile("ZORVO.Err"), *c.before) << c.name;
    }
  }
}

}  // namespace
}  // namespace zm
