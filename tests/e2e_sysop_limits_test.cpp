// The sysop's commands as processes of the real binary under a file-size
// limit (RLIMIT_FSIZE) just below and at the size of every file each one
// writes, and on a full small file system: every file ends either as it was
// or as the command makes it, never torn; no partial copy or temporary is
// left; a command that could not finish says why and exits non-zero; none
// dies of a signal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/e2e.h"
#include "tests/support/score_records.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status, -1 when killed
  int signal = 0;
  std::string said;  // stdout and stderr
};

// `zorvo -d DIR ARGS...` with the file-size limit when given.
Outcome RunCommand(const std::string& dir, std::vector<std::string> args,
                   std::optional<rlim_t> limit) {
  int out[2];
  if (pipe(out) != 0) return {};
  args.insert(args.begin(), {"zorvo", "-d", dir});
  const std::string binary = ZorvoBinary();
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (limit) {
      const struct rlimit l = {*limit, *limit};
      if (setrlimit(RLIMIT_FSIZE, &l) != 0) _exit(126);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  Outcome o;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) o.said.append(buffer, size_t(n));
    else if (errno != EINTR) break;
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  return o;
}

// Every entry of the directory by name, with its bytes (or its kind);
// today's date in names and the bulletins' time stamp are made alike, so
// runs a moment apart compare equal. The log is checked apart.
using Snapshot = std::map<std::string, std::string>;
std::string Key(const std::string& name) {
  static const std::regex kDate("[0-9]{4}-[0-9]{2}-[0-9]{2}");
  return std::regex_replace(name, kDate, "DATE");
}
Snapshot Take(const std::string& dir) {
  static const std::regex kStamp("[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  Snapshot s;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "zorvo.log") continue;
    s[Key(name)] = entry.is_regular_file()
                 ? std::regex_replace(ReadBytes(entry.path().string()).value_or(""), kStamp, "STAMP")
                 : "(not a file)";
  }
  return s;
}

const std::string kScore = Record("Ann Lee", "ANN", 300) + Record("John Smith", "JOHN", 1230) +
                           Record("Bob Stone", "BOB", 50);

struct Command {
  const char* name;
  std::vector<std::string> args;
  // Each repair of --check --fix stands alone: a file and its copy change
  // together, others may not.
  bool per_file = false;
};

void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

const Command kCommands[] = {
    {"rename", {"--rename", "Ann Lee", "NEWALIAS"}},
    {"delete", {"--delete", "John Smith"}},
    {"reset", {"--reset"}},
    {"bulletin", {"--bulletin"}},
    {"check --fix", {"--check", "--fix"}, true},
};

// A whole door directory with a round in play and old bulletins; for
// --check --fix, score.dat and a day word file end in partial records.
void Prepare(const std::string& dir, const Command& c) {
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
  const fs::path data = fs::path(SourceDir()) / "data";
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != "zorvo1.cfg" && name != "words.txt") {
      fs::copy_file(entry.path(), fs::path(dir) / name);
    }
  }
  const bool damaged = c.per_file;
  WriteBytes(dir + "/score.dat", kScore + (damaged ? "xyz" : ""));
  WriteBytes(dir + "/round.dat", "\"OLDWINNER                \",\" 7010     \"\r\n");
  if (damaged) {
    std::ofstream(dir + "/anwd9.dat", std::ios::binary | std::ios::app) << "HOT";
  } else {
    for (const char* b : {"scores.ans", "scores.asc", "scores.html"}) WriteBytes(dir + "/" + b, "old");
  }
}

// The run's files against the ones before and after an unlimited run.
void ExpectWholeOrNothing(const Command& c, const Outcome& o, const Snapshot& before,
                          const Snapshot& after, const Snapshot& now, const std::string& dir,
                          const std::string& why) {
  EXPECT_EQ(o.signal, 0) << "killed by a signal";
  const std::string log = ReadBytes(dir + "/zorvo.log").value_or("");
  EXPECT_TRUE(log.empty() || log.back() == '\n') << "a torn log line: " << log;
  if (!c.per_file) {
    if (o.status == 0) {
      EXPECT_EQ(now, after) << o.said;
    } else {
      EXPECT_EQ(now, before) << "an old byte lost or a partial file left\n" << o.said;
      EXPECT_EQ(o.status, 1) << o.said;
      EXPECT_NE(o.said.find(why), std::string::npos) << o.said;
    }
    return;
  }
  std::set<std::string> names;
  for (const Snapshot* s : {&before, &after, &now}) {
    for (const auto& [name, bytes] : *s) names.insert(name);
  }
  auto at = [](const Snapshot& s, const std::string& name) {
    const auto it = s.find(name);
    return it == s.end() ? std::string("(none)") : it->second;
  };
  for (const std::string& name : names) {
    const std::string is = at(now, name);
    EXPECT_TRUE(is == at(before, name) || is == at(after, name)) << name << " is torn\n" << o.said;
    // A copy is there exactly when its file was cut.
    if (name.ends_with(".DATE")) {
      const std::string file = name.substr(0, name.size() - 5);
      EXPECT_EQ(is == "(none)", at(now, file) == at(before, file)) << name << "\n" << o.said;
    }
  }
  EXPECT_EQ(o.status == 0, now == after) << o.said;
  if (o.status != 0) {
    EXPECT_NE(o.said.find(why), std::string::npos) << o.said;
  }
}

class SysopLimits : public ::testing::TestWithParam<Command> {};

TEST_P(SysopLimits, EveryFileWholeOrAsItWasUnderAFileSizeLimit) {
  const Command& c = GetParam();
  const std::string dir = MakeDoorDir("limits", "", false);
  Prepare(dir, c);
  const Snapshot before = Take(dir);
  const Outcome free_run = RunCommand(dir, c.args, std::nullopt);
  ASSERT_EQ(free_run.status, 0) << free_run.said;
  const Snapshot after = Take(dir);
  // The size of every file the command writes.
  std::set<rlim_t> sizes;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = Key(entry.path().filename().string());
    const auto old = before.find(name);
    if (name != "zorvo.log" && (old == before.end() || old->second != after.at(name))) {
      sizes.insert(rlim_t(entry.file_size()));
    }
  }
  ASSERT_FALSE(sizes.empty());
  bool failed = false;
  for (rlim_t size : sizes) {
    for (rlim_t limit : {size - 1, size}) {
      SCOPED_TRACE(std::string(c.name) + " under a limit of " + std::to_string(limit) + " bytes");
      Prepare(dir, c);
      const Outcome o = RunCommand(dir, c.args, limit);
      ExpectWholeOrNothing(c, o, before, after, Take(dir), dir, "File too large");
      failed |= o.status != 0;
      // At the largest size every file fits: the whole command is done.
      if (limit == *sizes.rbegin()) {
        EXPECT_EQ(o.status, 0) << o.said;
      }
    }
  }
  EXPECT_TRUE(failed) << "no limit was below a file the command writes";
}

// A tmpfs of its own, filled to the last byte.
class FullFileSystem {
 public:
  explicit FullFileSystem(const std::string& at) : at_(at) {
    fs::create_directories(at);
    mounted_ = mount("zm-full", at.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
  }
  ~FullFileSystem() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Fills what is left, then returns.
  void Fill() {
    const int fd = open((at_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }

 private:
  std::string at_;
  bool mounted_ = false;
};

TEST_P(SysopLimits, NothingChangesOnAFullFileSystem) {
  const Command& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string base = MakeDoorDir("full", "", false);
  FullFileSystem full(base + "/fs");
  if (!full.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string dir = base + "/fs/door";
  fs::create_directory(dir);
  Prepare(dir, c);
  const Snapshot before = Take(dir);
  full.Fill();
  const Outcome o = RunCommand(dir, c.args, std::nullopt);
  EXPECT_EQ(o.signal, 0);
  EXPECT_EQ(o.status, 1) << o.said;
  EXPECT_NE(o.said.find("No space left on device"), std::string::npos) << o.said;
  EXPECT_EQ(Take(dir), before) << o.said;
}

INSTANTIATE_TEST_SUITE_P(Table, SysopLimits, ::testing::ValuesIn(kCommands),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace zm::testing
