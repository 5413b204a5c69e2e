// DOS-style names on a case-sensitive file system, wildcard counts, whole
// file locks between processes, errno from real failures, and reading,
// appending and replacing whole files.
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace zm::files {
namespace {

using namespace std::string_literals;

// A directory tree under /tmp, removed afterwards:
//   Data/ Score.DAT ant1.dat ANT2.DAT anwd1.dat help.txt README sub/
//   both/ README readme
//   x/node1/door.sys
class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zm_files_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    for (const char* dir : {"Data", "Data/sub", "both", "x", "x/node1"}) {
      ASSERT_EQ(mkdir(Path(dir).c_str(), 0755), 0) << dir;
    }
    for (const char* file : {"Data/Score.DAT", "Data/ant1.dat", "Data/ANT2.DAT", "Data/anwd1.dat",
                             "Data/help.txt", "Data/README", "both/README", "both/readme",
                             "x/node1/door.sys"}) {
      std::ofstream(Path(file)) << file;
    }
    dir_.emplace(root_);
  }
  void TearDown() override {
    dir_.reset();
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // The tree's root as the door directory: relative names are taken from
  // there, absolute ones (Path) as given.
  const Directory& Dir() const { return *dir_; }

  std::string root_;
  std::optional<Directory> dir_;
};

TEST_F(FilesTest, ResolveMatchesEachComponentIgnoringCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"data/score.dat", "Data/Score.DAT"},
      {"DATA/SCORE.DAT", "Data/Score.DAT"},
      {"Data/Score.DAT", "Data/Score.DAT"},
      {"DATA/new.txt", "Data/new.txt"},          // a new file keeps its name
      {"NOPE/Score.dat", "NOPE/Score.dat"},      // so does a missing directory
      {"data/NOPE/score.dat", "Data/NOPE/score.dat"},
      {"both/README", "both/README"},            // exact match first
      {"both/readme", "both/readme"},
      {"both/ReadMe", "both/README"},            // else the first in byte order
      {"data/./score.dat", "Data/./Score.DAT"},
      {"data/SUB/../HELP.TXT", "Data/sub/../help.txt"},
      {"DATA//SUB/", "Data/sub/"},
      {"x/NODE1/DOOR.SYS", "x/node1/door.sys"},
  };
  for (const auto& [asked, found] : cases) {
    EXPECT_EQ(Dir().Resolve(Path(asked)), Path(found)) << asked;
    EXPECT_EQ(Dir().Resolve(asked), found) << asked << " relative to the directory";
  }
  EXPECT_EQ(Dir().Resolve("readme.new"), "readme.new");
  EXPECT_EQ(Dir().Resolve(""), "");
}

TEST_F(FilesTest, ResolveFromTheRootDown) {
  std::string upper;
  for (char c : root_) upper += char(std::toupper(uint8_t(c)));
  struct stat st;
  if (stat(upper.c_str(), &st) == 0) GTEST_SKIP() << upper << " exists here";
  EXPECT_EQ(Dir().Resolve(upper + "/X/NODE1/DOOR.SYS"), Path("x/node1/door.sys"));
}

TEST_F(FilesTest, CountMatchesOrdinaryFilesWithWildcards) {
  const std::pair<const char*, int> cases[] = {
      {"data/*.dat", 4},
      {"DATA/ANT?.DAT", 2},
      {"data/ant*", 2},
      {"data/a*", 3},
      {"data/*.*", 6},          // as DOS: README has no dot and still matches
      {"data/*", 6},            // the directory sub is not a file
      {"data/", 6},
      {"data/readme.*", 1},
      {"data/help.*", 1},
      {"data/h?lp.txt", 1},
      {"data/help.txt", 1},
      {"DATA/HELP.TXT", 1},
      {"data/help", 0},
      {"data/missing.dat", 0},
      {"data/sub", 0},
      {"nosuch/*.dat", 0},
      {"nosuch/file", 0},
      {"both/readme", 1},       // a plain name is one file, in whatever case
      {"both/read*", 2},
      {"x/*/door.sys", 0},      // wildcards only in the last component
  };
  for (const auto& [pattern, count] : cases) {
    EXPECT_EQ(Dir().CountMatches(Path(pattern), 100), count) << pattern;
    EXPECT_EQ(Dir().CountMatches(pattern, 100), count) << pattern << " relative to the directory";
  }
  EXPECT_EQ(Dir().CountMatches(Path("data/*.dat"), 2), 2) << "stops at the limit";
  EXPECT_EQ(Dir().CountMatches(Path("data/*.dat")), 2) << "default limit";

  EXPECT_EQ(Dir().CountMatches("", 100), 0) << "the root holds directories only";
  const Directory data(Path("Data"));
  EXPECT_EQ(data.CountMatches("", 100), 6) << "empty pattern: every file of the directory";
  EXPECT_EQ(data.CountMatches("*.DAT", 100), 4);
  EXPECT_EQ(data.CountMatches("score.dat", 100), 1);
}

TEST_F(FilesTest, ReadWholeFileKeepsEveryByte) {
  const std::string content = "line\r\n\0\xff\x1a end"s;
  std::ofstream(Path("raw.bin"), std::ios::binary) << content;
  EXPECT_EQ(Dir().ReadWholeFile(Path("raw.bin")), content);
  EXPECT_EQ(Dir().ReadWholeFile("raw.bin"), content);
  errno = 0;
  EXPECT_EQ(Dir().ReadWholeFile("nope.bin"), std::nullopt);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Dir().ReadWholeFile("Data"), std::nullopt);
  EXPECT_EQ(errno, EISDIR);
  std::ofstream(Path("empty"));
  EXPECT_EQ(Dir().ReadWholeFile("empty"), "");
}

// fcntl locks belong to processes: the other node is a forked child.
TEST_F(FilesTest, LockHeldByAnotherProcess) {
  const std::string file = Path("Data/Score.DAT");
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open(file.c_str(), O_RDWR);
    char c = TryLockWhole(fd) ? 'L' : 'F';
    (void)!write(to_parent[1], &c, 1);
    (void)!read(to_child[0], &c, 1);  // hold until told
    UnlockWhole(fd);
    c = 'U';
    (void)!write(to_parent[1], &c, 1);
    (void)!read(to_child[0], &c, 1);  // stay alive: only the unlock frees it
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  const int fd = open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_FALSE(TryLockWhole(fd));
  EXPECT_EQ(FailureForErrno(errno), 70) << "a lock conflict is the failure that is waited out";
  ASSERT_EQ(write(to_child[1], "go", 1), 1);
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(c, 'U');
  EXPECT_TRUE(TryLockWhole(fd));
  UnlockWhole(fd);
  ASSERT_EQ(write(to_child[1], "go", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  close(fd);
  for (int p : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(p);
}

// errno from real failing operations, mapped to the error trap's numbers.
TEST_F(FilesTest, FailureNumbersOfRealErrors) {
  auto open_errno = [](const std::string& path, int flags) {
    errno = 0;
    const int fd = open(path.c_str(), flags, 0644);
    if (fd >= 0) close(fd);
    return errno;
  };
  EXPECT_EQ(FailureForErrno(open_errno(Path("missing.dat"), O_RDONLY)), 53);
  EXPECT_EQ(FailureForErrno(open_errno(Path("Data/help.txt/x"), O_RDONLY)), 76);
  EXPECT_EQ(FailureForErrno(open_errno(Path("Data"), O_WRONLY)), 75);
  EXPECT_EQ(FailureForErrno(open_errno(Path("Data/help.txt"), O_CREAT | O_EXCL | O_WRONLY)), 58);
  EXPECT_EQ(FailureForErrno(open_errno(Path(std::string(300, 'n')), O_RDONLY)), 64);
  errno = 0;
  EXPECT_EQ(write(-1, "x", 1), -1);
  EXPECT_EQ(FailureForErrno(errno), 52);
  if (getuid() != 0) {
    chmod(Path("Data/help.txt").c_str(), 0444);
    // A refusal of the file system does not go away: logged, not waited on.
    EXPECT_EQ(FailureForErrno(open_errno(Path("Data/help.txt"), O_WRONLY)), 75);
  }
  const std::pair<int, int> table[] = {
      {ENOSPC, 61}, {EDQUOT, 61}, {EMFILE, 67}, {ENFILE, 67}, {EIO, 57},
      {EACCES, 75}, {EPERM, 75}, {EROFS, 75}, {EAGAIN, 70}, {12345, 57},
  };
  for (const auto& [err, number] : table) EXPECT_EQ(FailureForErrno(err), number) << err;
}

}  // namespace
}  // namespace zm::files

namespace zm::files {
namespace {

// Every line of the file at `path` as LineReader gives it.
std::vector<std::string> LinesOf(const Directory& dir, const std::string& path) {
  Reader file(dir, path);
  LineReader reader(file);
  std::vector<std::string> lines;
  std::string line;
  while (reader.Next(&line)) lines.push_back(line);
  return lines;
}

TEST_F(FilesTest, LineReaderEndsALineAtCrLfLfOrCr) {
  using Lines = std::vector<std::string>;
  // A CR LF split across two reads of the reader's buffer is still one end.
  const std::string pad(16 * 1024 - 1, 'a');
  const struct {
    std::string content;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
      {"\r\n\n\r", {"", "", ""}},
      {"a\r\r\nb\n", {"a", "", "b"}},
      {"text\x1a" "after the end\n", {"text"}},
      {"\x1a" "hidden", {}},
      {"last\r\n\x1a", {"last"}},
      {pad + "\r\nnext", {pad, "next"}},
      {pad + "\r", {pad}},
  };
  for (const auto& c : cases) {
    std::ofstream(Path("lines.txt"), std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(LinesOf(Dir(), "lines.txt"), c.lines) << testing::PrintToString(c.content.substr(0, 40));
  }
}

TEST_F(FilesTest, ReaderRefusesWhatIsNotAnOrdinaryFile) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  for (const char* name : {"pipe", "Data"}) {
    try {
      Reader reader(Dir(), name);
      ADD_FAILURE() << name << " was opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), 75) << name;
    }
    Reader quiet;
    EXPECT_FALSE(quiet.OpenIfPresent(Dir(), name)) << name;
  }
  try {
    Reader reader(Dir(), "missing");
    ADD_FAILURE() << "a missing file was opened";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), 53);
  }
  Reader quiet;
  EXPECT_FALSE(quiet.OpenIfPresent(Dir(), "missing"));
  EXPECT_FALSE(quiet.OpenIfPresent(Dir(), "Data/help.txt/below"));
}

TEST_F(FilesTest, AppendWholeAddsToTheEndAndRefusesALinkOut) {
  Dir().AppendWhole("log", "one\n");
  Dir().AppendWhole(Path("log"), "two\n");
  std::ifstream in(Path("log"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo\n");
  // A name planted as a link to a file outside its directory is never
  // written through.
  ASSERT_EQ(symlink(Path("Data/help.txt").c_str(), Path("x/log").c_str()), 0);
  try {
    Dir().AppendWhole("x/log", "planted\n");
    ADD_FAILURE() << "appended through a link out of the directory";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), 75);
  }
  std::ifstream target(Path("Data/help.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "Data/help.txt");
}

TEST_F(FilesTest, ReplaceFileLeavesNoTemporaryBehind) {
  Dir().ReplaceFile("data/score.dat", "new");  // the existing Score.DAT, case ignored
  std::ifstream in(Path("Data/Score.DAT"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  EXPECT_EQ(Dir().CountMatches("Data/*.new", 2), 0);
  EXPECT_EQ(Dir().CountMatches("Data/score.dat", 2), 1) << "no second spelling";
}

// Whatever stands at a name a temporary could have (a link to a file
// outside, a FIFO no one opens, the "<name>.<pid>.new" of earlier versions)
// is never opened, followed, waited on or removed: another name is drawn.
TEST_F(FilesTest, TemporariesNeverOpenWhatIsPlantedAtTheirNames) {
  std::ofstream(Path("outside")) << "outside";
  const std::string stem = "Data/help.txt." + std::to_string(getpid()) + ".";
  std::vector<std::string> planted = {stem + "new"};
  ASSERT_EQ(symlink(Path("outside").c_str(), Path(planted[0]).c_str()), 0);
  for (uint64_t token = 1; token <= 6; ++token) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(token));
    planted.push_back(stem + hex + ".new");
    const std::string at = Path(planted.back());
    ASSERT_EQ(token % 2 ? symlink(Path("outside").c_str(), at.c_str()) : mkfifo(at.c_str(), 0644), 0);
  }
  auto kinds = [&] {
    std::vector<mode_t> out;
    for (const std::string& name : planted) {
      struct stat st {};
      out.push_back(lstat(Path(name).c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0);
    }
    return out;
  };
  const std::vector<mode_t> before = kinds();
  uint64_t next = 0;
  const auto counting = [&next] { return ++next; };

  NewFile file(Dir(), "Data/help.txt", counting);
  EXPECT_EQ(file.name(), stem + "0000000000000007.new");
  file.Write("replaced");
  file.ReplaceAt("Data/help.txt");
  EXPECT_EQ(Dir().ReadWholeFile("Data/help.txt"), "replaced");

  // A copy is given its name only where nothing stands: a link there is
  // not written through, and the next name is taken.
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("Data/copy").c_str()), 0);
  {
    next = 0;
    NewFile copy(Dir(), "Data/help.txt", counting);
    copy.Write("saved");
    EXPECT_FALSE(copy.LinkAs("Data/copy"));
    EXPECT_TRUE(copy.LinkAs("Data/copy.2"));
    EXPECT_FALSE(copy.LinkAs("Data/copy.2"));
  }
  EXPECT_EQ(Dir().ReadWholeFile("Data/copy.2"), "saved");
  Dir().ReplaceFile("data/help.txt", "again");  // the kernel's random names
  EXPECT_EQ(Dir().ReadWholeFile("Data/help.txt"), "again");

  EXPECT_EQ(kinds(), before);
  EXPECT_EQ(Dir().ReadWholeFile("outside"), "outside");
  // Nothing of the temporaries is left: only what was planted.
  std::vector<std::string> left;
  for (const std::string& name : Directory(Path("Data")).List()) {
    if (name.ends_with(".new")) left.push_back("Data/" + name);
  }
  std::sort(left.begin(), left.end());
  std::sort(planted.begin(), planted.end());
  EXPECT_EQ(left, planted);
}

// A temporary whose process was killed is removed at the next start; one
// of a process that still runs, a link, and names of other forms stay.
TEST_F(FilesTest, StaleTemporariesOfKilledProcessesAreRemoved) {
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    NewFile file(Dir(), "scores.ans");
    file.Write("half of a bulletin");
    raise(SIGKILL);  // no destructor runs
  }
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string dead = std::to_string(killed);
  std::ofstream(Path("round.dat." + dead + ".new")) << "earlier versions' form";
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("link." + dead + ".0123456789abcdef.new").c_str()), 0);
  const std::vector<std::string> kept = {
      "mine." + std::to_string(getpid()) + ".0123456789abcdef.new", "notes.new",
      "x." + dead + ".txt", "y." + dead + ".0123456789ABCDEF.new",
      "link." + dead + ".0123456789abcdef.new"};
  for (const std::string& name : kept) {
    if (name.starts_with("link.")) continue;
    std::ofstream(Path(name)) << name;
  }
  {
    NewFile live(Dir(), "score.dat.2026-12-24");  // this process's, still open
    Dir().RemoveStaleTemporaries();
    struct stat st {};
    EXPECT_EQ(stat(Path(live.name()).c_str(), &st), 0);
  }
  std::vector<std::string> left;
  for (const std::string& name : Dir().List()) {
    if (name.find(dead) != std::string::npos || name.ends_with(".new")) left.push_back(name);
  }
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// The directory is opened once: names keep being taken from it when its
// path goes away or names another directory, and never from the working
// directory.
TEST_F(FilesTest, NamesStayWithTheDirectoryOpenedOnce) {
  const std::string moved = root_ + ".moved";
  ASSERT_EQ(rename(root_.c_str(), moved.c_str()), 0);
  ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);  // a stranger under the old path
  std::ofstream(Path("Data")) << "not the door's";
  EXPECT_EQ(Dir().Resolve("data/score.dat"), "Data/Score.DAT");
  EXPECT_EQ(Dir().CountMatches("DATA/*.DAT", 100), 4);
  EXPECT_EQ(Dir().ReadWholeFile("Data/ant1.dat"), "Data/ant1.dat");
  Dir().AppendWhole("Data/log", "one\n");
  Dir().ReplaceFile("Data/help.txt", "replaced");
  Reader reader(Dir(), "Data/help.txt");
  char buffer[16] = {};
  EXPECT_EQ(std::string(buffer, reader.Read(buffer, sizeof buffer)), "replaced");
  EXPECT_EQ(Directory(moved).ReadWholeFile("Data/log"), "one\n");
  EXPECT_EQ(Directory(root_).ReadWholeFile("Data"), "not the door's");
  std::system(("rm -rf '" + moved + "'").c_str());
}

TEST_F(FilesTest, DirectoryThatCannotBeOpenedIsAFailure) {
  const std::pair<std::string, int> cases[] = {
      {Path("missing"), 53},         // no such directory
      {Path("Data/help.txt"), 76},   // a file, not a directory
  };
  for (const auto& [path, number] : cases) {
    try {
      Directory dir(path);
      ADD_FAILURE() << path << " was opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), number) << path;
      EXPECT_NE(std::string(f.what()).find(path), std::string::npos) << f.what();
    }
  }
}

TEST_F(FilesTest, ListAndRemoveWorkOnTheDirectoryItself) {
  std::vector<std::string> names = Directory(Path("both")).List();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"README", "readme"}));
  EXPECT_TRUE(Dir().Remove("both/readme"));
  errno = 0;
  EXPECT_FALSE(Dir().Remove("both/readme"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Dir().CountMatches("both/*", 100), 1);
}

// A link the door writes through is followed only inside the directory
// that holds it, judged from the open directory, whether the link's target
// is written relative or absolute.
TEST_F(FilesTest, LinksOfWrittenFilesAreJudgedInsideTheDirectory) {
  ASSERT_EQ(symlink("Data/help.txt", Path("inside").c_str()), 0);
  ASSERT_EQ(symlink(Path("Data/anwd1.dat").c_str(), Path("inside_absolute").c_str()), 0);
  ASSERT_EQ(symlink("../help.txt", Path("Data/sub/up").c_str()), 0);
  ASSERT_EQ(symlink("../Data/help.txt", Path("x/out").c_str()), 0);
  const struct {
    const char* name;
    bool opened;
  } cases[] = {
      {"inside", true},
      {"inside_absolute", true},
      {"Data/sub/up", false},  // out of Data/sub, the directory that holds it
      {"x/out", false},
  };
  for (const auto& c : cases) {
    DoorFile file = Dir().OpenDoorFile(c.name, O_WRONLY | O_APPEND, Links::kStayInside);
    EXPECT_EQ(file.ok(), c.opened) << c.name << ": " << file.Describe(c.name);
    if (file.ok()) {
      close(file.fd);
    } else {
      EXPECT_EQ(file.FailureNumber(), 75) << c.name;
    }
    DoorFile read = Dir().OpenDoorFile(c.name, O_RDONLY, Links::kFollow);
    EXPECT_TRUE(read.ok()) << c.name << " is read wherever it leads";
    if (read.ok()) close(read.fd);
  }
}

}  // namespace
}  // namespace zm::files
