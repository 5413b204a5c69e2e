// The sysop's tools against the real door: two nodes play their turns while
// `zorvo --rename` and `zorvo --reset` run as processes of their own (no
// record lost or doubled), zorvo.log for a whole session, a hang-up and a
// failure, and an update of a door directory whose files the sysop edited.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/score_records.h"
#include "tests/support/door_process.h"
#include "tests/support/e2e.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

std::string Slurp(const std::string& path) { return ReadBytes(path).value_or(""); }

// `zorvo ARGS...` run in `dir` as a process of its own; its exit status.
int RunZorvo(const std::string& dir, const std::vector<std::string>& args) {
  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const std::string binary = std::string(ZM_BINARY_DIR) + "/zorvo";
    std::vector<char*> argv = {const_cast<char*>("zorvo")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Player {
  int node;
  std::string name;  // as the door stores it
  std::string alias;
  int stored;
  std::string word;
};

const Player kOne{1, "Player One", "ONE", 100, "HOT"};
const Player kTwo{2, "Player Two", "TWO", 200, "WARM"};
const std::string kIdle = Record("Player Idle", "IDLE", 300, "01-01-2020", "YYNNNNNNN");

class ToolsWithDoorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = MakeDoorDir(std::string("tools_") + info->name(), "", true);
    WriteDayWords(dir_, "COLD", {"HOT", "WARM"});
    std::ofstream score(dir_ + "/score.dat", std::ios::binary);
    for (const Player* p : {&kOne, &kTwo}) {
      const std::string drop = dir_ + "/node" + std::to_string(p->node) + ".sys";
      fs::create_directories(drop);
      std::ofstream(drop + "/door32.sys", std::ios::binary)
          << "2\r\n3\r\n38400\r\nTest BBS\r\n" << p->node << "\r\n" << p->name << "\r\n"
          << p->alias << "\r\n100\r\n60\r\n1\r\n" << p->node << "\r\n";
      std::ofstream(dir_ + "/zorvo" + std::to_string(p->node) + ".cfg", std::ios::binary)
          << drop << "/door32.sys\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
      score << Record(p->name, p->alias, p->stored, "01-01-2020", "YYNNNNNNN");
    }
    score << kIdle;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Both nodes at the entry of antonyms.
  void StartTurns() {
    for (const Player* p : {&kOne, &kTwo}) {
      DoorRunOptions o;
      o.dir = dir_;
      o.args = {std::to_string(p->node)};
      o.console_pty = false;
      doors_.push_back(std::make_unique<DoorProcess>(o));
    }
    for (auto& d : doors_) {
      ASSERT_TRUE(d->NextCaller("Press Any Key to Continue"));
      d->SendCaller(" ");
      ASSERT_TRUE(d->NextCaller("Your choice"));
      d->SendCaller("1");
      ASSERT_TRUE(d->NextCaller("Press Any Key To Continue"));  // the rules
      d->SendCaller(" ");
      ASSERT_TRUE(d->NextCaller("Press Any Key to Continue"));  // the map
      d->SendCaller(" ");
      ASSERT_TRUE(d->NextCaller("Make Antonyms For The Above Word"));
    }
  }
  // Each node types its word and ends the turn; then the callers leave.
  void FinishTurns() {
    const Player* players[] = {&kOne, &kTwo};
    for (size_t i = 0; i < doors_.size(); ++i) {
      doors_[i]->SendCaller(players[i]->word + "\r");
      ASSERT_TRUE(doors_[i]->NextCaller("Make Antonyms For The Above Word"));
      doors_[i]->SendCaller("\r");
    }
    for (auto& d : doors_) {
      EXPECT_TRUE(d->NextCaller("Words For This Session"));
      d->HangUpCaller();
      EXPECT_EQ(d->Wait(seconds(10)), 0);
    }
  }
  std::vector<std::string> Records() {
    const std::string score = Slurp(dir_ + "/score.dat");
    EXPECT_EQ(score.size() % 81, 0u) << "a record is not whole";
    std::vector<std::string> records;
    for (size_t at = 0; at + 81 <= score.size(); at += 81) records.push_back(score.substr(at, 81));
    return records;
  }

  std::string dir_;
  std::vector<std::unique_ptr<DoorProcess>> doors_;
};

TEST_F(ToolsWithDoorsTest, RenamesWhileTwoNodesScore) {
  StartTurns();
  // Renames of a player who is in a turn and of one who is not, over and
  // over, while both nodes write their records; those of the idle player
  // from another directory, naming the door directory with -d.
  const std::string elsewhere = dir_ + "-elsewhere";
  fs::create_directories(elsewhere);
  std::thread renames([&] {
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(RunZorvo(elsewhere, {"-d", dir_, "--rename", "player idle",
                                     "IDLE" + std::to_string(i)}), 0);
      EXPECT_EQ(RunZorvo(dir_, {"--rename", "Player One", "RENAMED" + std::to_string(i)}), 0);
    }
  });
  FinishTurns();
  renames.join();
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is written where the command ran";
  // Each rename is logged with who got which alias.
  const std::string log = Slurp(dir_ + "/zorvo.log");
  size_t logged = 0;
  for (size_t at = 0; (at = log.find("sysop command --rename: \"", at)) != std::string::npos; ++at) {
    ++logged;
  }
  EXPECT_EQ(logged, 30u) << log;
  EXPECT_NE(log.find("sysop command --rename: \"Player One\": alias \"RENAMED13\" becomes "
                     "\"RENAMED14\"."),
            std::string::npos)
      << log;
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 3u) << Slurp(dir_ + "/score.dat");
  EXPECT_EQ(records[0].substr(0, 25), Pad("Player One", 25));
  EXPECT_EQ(records[0].substr(25, 25), Pad("RENAMED14", 25));
  EXPECT_EQ(records[0].substr(50, 10), Pad(" 130", 10));
  EXPECT_EQ(records[1].substr(0, 25), Pad("Player Two", 25));
  EXPECT_EQ(records[1].substr(50, 10), Pad(" 240", 10));
  std::string idle = kIdle;
  idle.replace(25, 25, Pad("IDLE14", 25));
  EXPECT_EQ(records[2], idle);
  // The bulletins followed the last change.
  EXPECT_NE(Slurp(dir_ + "/scores.asc").find("RENAMED14"), std::string::npos);
}

TEST_F(ToolsWithDoorsTest, ResetWhileTwoNodesAreInTheirTurns) {
  const std::string before = Slurp(dir_ + "/score.dat");
  StartTurns();
  ASSERT_EQ(RunZorvo(dir_, {"--reset"}), 0);
  FinishTurns();
  // The old round is saved whole; the new one holds each player once, with
  // this turn's points only.
  std::string copy;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().filename().string().starts_with("score.dat.")) copy = entry.path();
  }
  ASSERT_NE(copy, "");
  EXPECT_EQ(Slurp(copy), before);
  EXPECT_NE(Slurp(dir_ + "/zorvo.log")
                .find("sysop command --reset: Saved score.dat as " +
                      fs::path(copy).filename().string() + "."),
            std::string::npos)
      << Slurp(dir_ + "/zorvo.log");
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 2u) << Slurp(dir_ + "/score.dat");
  std::vector<std::string> totals;
  for (const std::string& r : records) totals.push_back(r.substr(0, 25) + r.substr(50, 10));
  std::sort(totals.begin(), totals.end());
  EXPECT_EQ(totals, (std::vector<std::string>{Pad("Player One", 25) + Pad(" 30", 10),
                                              Pad("Player Two", 25) + Pad(" 40", 10)}));
}

// ---- The log ----

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = MakeDoorDir(std::string("log_") + info->name(), "", true);
    WriteDoor32Sys(dir_ + "/door32.sys");
    std::ofstream(dir_ + "/zorvo1.cfg", std::ios::binary)
        << dir_ << "/door32.sys\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
    WriteDayWords(dir_, "EASY", {"HARD"});
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The log's lines without their time stamps; each must carry one and the
  // node.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::istringstream log(Slurp(dir_ + "/zorvo.log"));
    const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 1: (.*)$)");
    for (std::string line; std::getline(log, line);) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, stamp)) << line;
      if (m.size() == 2) lines.push_back(m[1]);
    }
    return lines;
  }
  // The lines that start with each of `starts`, in this order, are there.
  void ExpectInOrder(const std::vector<std::string>& starts) {
    const std::vector<std::string> lines = LogLines();
    size_t at = 0;
    for (const std::string& s : starts) {
      while (at < lines.size() && !lines[at].starts_with(s)) ++at;
      ASSERT_LT(at, lines.size()) << "no line \"" << s << "\" in order in\n"
                                  << Slurp(dir_ + "/zorvo.log");
      ++at;
    }
  }
  // The door headless in the test's directory, its stderr kept.
  DoorRunOptions Headless() const {
    DoorRunOptions o;
    o.dir = dir_;
    o.console_pty = false;
    return o;
  }
  void ToMenu(DoorProcess& d) {
    ASSERT_TRUE(d.NextCaller("Press Any Key to Continue"));
    d.SendCaller(" ");
    ASSERT_TRUE(d.NextCaller("Your choice"));
  }
  // From the menu into a turn as "JS", past its two opening screens.
  void IntoATurn(DoorProcess& d) {
    d.SendCaller("1");
    ASSERT_TRUE(d.NextCaller("Please Select An Alias For This Game: "));
    d.SendCaller("JS\r");
    ASSERT_TRUE(d.NextCaller("Press Any Key To Continue"));
    d.SendCaller(" ");
    ASSERT_TRUE(d.NextCaller("Press Any Key to Continue"));
    d.SendCaller(" ");
  }

  std::string dir_;
};

TEST_F(LogTest, AWholeSession) {
  {
    DoorProcess d(Headless());
    ToMenu(d);
    IntoATurn(d);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(d.NextCaller("Make Antonyms For The Above Word"));
    d.SendCaller("hard\r");
    ASSERT_TRUE(d.NextCaller("Make Antonyms For The Above Word"));
    d.SendCaller("\r");
    ASSERT_TRUE(d.NextCaller("Words For This Session"));
    ASSERT_TRUE(d.NextCaller("Press Any Key to Continue"));
    d.SendCaller(" ");
    // "1" moves to Quit, Enter takes it.
    ASSERT_TRUE(d.NextCaller("Conquered?"));
    d.SendCaller("1\r");
    ASSERT_TRUE(d.NextCaller("Complete Word List"));
    d.SendCaller("1\r");
    ASSERT_TRUE(d.NextCaller("Your choice"));
    d.SendCaller("5");
    EXPECT_EQ(d.Wait(seconds(10)), 0);
    // Headless with stderr open: the local-only lines go there.
    EXPECT_NE(d.stderr_bytes().find("Returning to BBS..."), std::string::npos);
  }
  ExpectInOrder({"DOOR32.SYS", "session start: caller \"John Smith\"",
                 "turn: \"John Smith\" as \"JS\" scored 40, total 40, 1 of 9 towns",
                 "the caller chose to leave", "session end"});
  // The bulletins of that turn.
  EXPECT_NE(Slurp(dir_ + "/scores.html").find("JS"), std::string::npos);
}

TEST_F(LogTest, AHangUp) {
  {
    DoorProcess d(Headless());
    ToMenu(d);
    d.HangUpCaller();
    EXPECT_EQ(d.Wait(seconds(10)), 0);
  }
  ExpectInOrder({"session start", "hang-up: the caller's line dropped", "session end"});
}

TEST_F(LogTest, AFailure) {
  for (int day = 1; day <= 31; ++day) fs::remove(dir_ + "/ant" + std::to_string(day) + ".dat");
  {
    DoorProcess d(Headless());
    ToMenu(d);
    IntoATurn(d);
    if (HasFatalFailure()) return;
    EXPECT_EQ(d.Wait(seconds(15)), 0);
  }
  ExpectInOrder({"session start", "failure 53 (File Not Found): ", "session end"});
  EXPECT_NE(Slurp(dir_ + "/zorvo.log").find("logged in ZORVO.Err"), std::string::npos);
}

// What --check --fix cut is logged; a --check that changes nothing is not.
TEST(SysopLogProcess, CheckFixLogsWhatItCut) {
  const std::string dir = MakeDoorDir("check_fix_log", "", true);
  std::ofstream(dir + "/score.dat", std::ios::binary) << kIdle << "xyz";
  EXPECT_EQ(RunZorvo(dir, {"--check"}), 1);
  EXPECT_EQ(Slurp(dir + "/zorvo.log").find("sysop command"), std::string::npos)
      << Slurp(dir + "/zorvo.log");
  EXPECT_EQ(RunZorvo(dir, {"--check", "--fix"}), 0);
  const std::string log = Slurp(dir + "/zorvo.log");
  const size_t at = log.find("sysop command --check --fix: score.dat: 84 bytes");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("saved as score.dat.", at), std::string::npos) << log;
  EXPECT_NE(log.find("then cut to 1 record(s)", at), std::string::npos) << log;
  fs::remove_all(dir);
}

// ---- A malformed command line ----

// Typed by a sysop, a malformed command of theirs ends with 2 and its line
// once on stderr; a session's words (whatever stdin is: a launch shell's
// pty looks like a sysop's terminal) or a BBS's variables make it a
// launch, which ends with 0, as every launch does.
TEST(CommandLineProcess, MalformedIsTwoUnlessABbsMayHaveStartedIt) {
  struct Case {
    std::vector<std::string> args;
    bool on_terminal;     // stdin and stdout a terminal, else /dev/null
    const char* bbs_env;  // set in the door's environment, or null
    int status;
  };
  const Case cases[] = {
      {{"--attach", "x"}, false, nullptr, 2},
      {{"--bogus"}, false, nullptr, 2},
      {{"-d"}, false, nullptr, 2},
      {{"-N"}, true, nullptr, 0},
      {{"-N"}, false, nullptr, 0},
      {{"--bogus"}, false, "SBBSNODE", 0},
  };
  const std::string dir = MakeDoorDir("malformed");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.on_terminal ? " at a terminal" : "") + (c.bbs_env ? " under a BBS" : ""));
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    int master = -1, slave = -1;
    if (c.on_terminal) {
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    }
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      const int in = c.on_terminal ? slave : open("/dev/null", O_RDWR);
      dup2(in, 0);
      dup2(in, 1);
      dup2(err[1], 2);
      if (c.bbs_env) setenv(c.bbs_env, dir.c_str(), 1);
      const std::string binary = std::string(ZM_BINARY_DIR) + "/zorvo";
      std::vector<char*> argv = {const_cast<char*>("zorvo")};
      for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(err[1]);
    if (slave >= 0) close(slave);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (master >= 0) close(master);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << said;
    const std::string hint = "(zorvo --help lists the forms)";
    const size_t at = said.find(hint);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("lists the forms", at + hint.size()), std::string::npos)
        << "the hint twice: " << said;
  }
  fs::remove_all(dir);
}

// ---- Updating a door directory ----

TEST(InstallTest, AnUpdateKeepsWhatTheSysopEdited) {
  const std::string door = MakeDoorDir("install_update");
  fs::remove_all(door);
  const std::string install = "cmake --install " + std::string(ZM_BINARY_DIR) + " --prefix " +
                              door + " >" + door + ".out 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << Slurp(door + ".out");
  EXPECT_NE(Slurp(door + ".out").find("Laid out " + door + ":"), std::string::npos)
      << Slurp(door + ".out");
  for (const char* f : {"zorvo", "mkwords", "words.txt", "help.txt", "MAIN.ANS", "ant1.dat",
                        "anwd31.dat", "zorvo.cfg.sample", "league.cfg.sample"}) {
    EXPECT_TRUE(fs::exists(door + "/" + f)) << f;
  }
  EXPECT_FALSE(fs::exists(door + "/league.cfg"));  // joining a league is the sysop's choice
  EXPECT_EQ(Slurp(door + "/words.txt"), Slurp(std::string(ZM_SOURCE_DIR) + "/data/words.txt"));

  // The sysop's own words, day files made from them, art, help, a node
  // configuration and a round in progress.
  const std::string words = Slurp(door + "/words.txt") + "\n# mine\n";
  std::ofstream(door + "/words.txt", std::ios::binary) << words;
  std::ofstream(door + "/ant1.dat", std::ios::binary) << Pad("MINE", 24);
  std::ofstream(door + "/MAIN.ANS", std::ios::binary) << "my menu";
  std::ofstream(door + "/zorvo1.cfg", std::ios::binary) << "/bbs/door32.sys\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
  std::ofstream(door + "/score.dat", std::ios::binary) << kIdle;
  std::ofstream(door + "/zorvo.cfg.sample", std::ios::binary) << "old sample";

  ASSERT_EQ(std::system(install.c_str()), 0) << Slurp(door + ".out");
  const std::string said = Slurp(door + ".out");
  EXPECT_EQ(Slurp(door + "/words.txt"), words);
  EXPECT_EQ(Slurp(door + "/words.txt.new"), Slurp(std::string(ZM_SOURCE_DIR) + "/data/words.txt"));
  EXPECT_EQ(Slurp(door + "/ant1.dat"), Pad("MINE", 24));  // made from the sysop's words
  EXPECT_FALSE(fs::exists(door + "/ant1.dat.new"));
  EXPECT_EQ(Slurp(door + "/MAIN.ANS"), "my menu");
  EXPECT_EQ(Slurp(door + "/MAIN.ANS.new"), Slurp(std::string(ZM_SOURCE_DIR) + "/data/MAIN.ANS"));
  EXPECT_FALSE(fs::exists(door + "/help.txt.new"));  // not edited: nothing beside it
  EXPECT_EQ(Slurp(door + "/zorvo1.cfg"), "/bbs/door32.sys\r\n\r\nN\r\nN\r\nY\r\n0\r\n");
  EXPECT_EQ(Slurp(door + "/score.dat"), kIdle);
  EXPECT_NE(Slurp(door + "/zorvo.cfg.sample"), "old sample");  // ours, replaced
  EXPECT_NE(said.find("Kept your words.txt; the new one is words.txt.new."), std::string::npos)
      << said;
  EXPECT_NE(said.find("Kept your MAIN.ANS; the new one is MAIN.ANS.new."), std::string::npos);
  EXPECT_NE(said.find("Kept your day word files"), std::string::npos);
  // The installed mkwords works where the installed words.txt says to run it.
  EXPECT_EQ(std::system(("cd " + door + " && ./mkwords --check words.txt.new >/dev/null").c_str()), 0);
  fs::remove_all(door);
  fs::remove(door + ".out");
}

}  // namespace
}  // namespace zm::testing
