// The sysop's commands on real files in a door directory of their own:
// a healthy round, a damaged score file, an empty round, 10,000 players, and
// a node that holds the score file's lock.
#include "game/sysop_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game/bulletin.h"
#include "game/score_record.h"
#include "game/round_file.h"
#include "game/day_words.h"
#include "tests/support/score_records.h"
#include "tests/support/game_dir.h"
#include "tests/support/paths.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kAnn = Record("Ann Lee", "ANN", 300, "03-13-2026", "YYNNNNNNN");
const std::string kJohn = Record("John Smith", "JOHN", 1230, "03-14-2026", "YYYNNNNNN");
const std::string kBob = Record("Bob Stone", "BOB", 50, "03-12-2026", "YNNNNNNNN");
const std::string kHealthy = kAnn + kJohn + kBob;
const std::string kRound = "\"OLDWINNER                \",\" 7010     \"\r\n";

struct Result {
  int status;
  std::string out, err;
};

class SysopToolsTest : public GameDirTest {
 protected:
  Result Run(const std::string& name, std::vector<std::string> args = {}, bool fix = false,
             milliseconds wait = milliseconds(2000)) {
    ToolRequest request;
    request.name = name;
    request.args = std::move(args);
    request.fix = fix;
    request.today = "2026-12-24";
    request.now = "12-24-2026 10:00:00";
    request.lock_wait = wait;
    Result r;
    r.status = RunSysopTool(door(), request, r.out, r.err);
    return r;
  }
  // A whole door directory: the shipped art and help, whole day word files,
  // a node configuration whose drop file exists.
  void HealthyDoor() {
    for (const char* f : {"ZORVO.ANS", "ZORVO.ASC", "MAIN.ANS", "MAIN.ASC", "map.ANS",
                          "map.ASC", "help.txt"}) {
      fs::copy_file(fs::path(SourceDir()) / "data" / f, At(f));
    }
    for (int day = 1; day <= 31; ++day) {
      WriteFile(WordFileName(day), Pad("COLD", 24));
      WriteFile(AntonymFileName(day), Pad("HOT", 24) + Pad("WARM", 24));
    }
    WriteFile("DOOR32.SYS", "2\r\n3\r\n");
    WriteFile("zorvo1.cfg", (dir_ / "DOOR32.SYS").string() + "\r\n\r\nN\r\nN\r\nY\r\n0\r\n");
    WriteFile("score.dat", kHealthy);
    WriteFile("round.dat", kRound);
  }
};

TEST_F(SysopToolsTest, PlayersListsTheRoundInTheGamesOrder) {
  WriteFile("score.dat", kHealthy);
  Result r = Run("players");
  EXPECT_EQ(r.status, kToolOk) << r.err;
  EXPECT_EQ(r.out,
            "RANK  NAME                       ALIAS                       TOTAL  TOWNS  LAST TURN\n"
            "   1  John Smith                 JOHN                         1230      3  03-14-2026\n"
            "   2  Ann Lee                    ANN                           300      2  03-13-2026\n"
            "   3  Bob Stone                  BOB                            50      1  03-12-2026\n");
}

TEST_F(SysopToolsTest, PlayersShowsControlBytesAsBlanksAndUnfinishedTurnsAsZero) {
  const std::string fresh(NewScoreRecord("New\x1b[2JPlayer", "NEW", "03-14-2026").Bytes());
  WriteFile("score.dat", kBob + fresh);
  Result r = Run("players");
  ASSERT_EQ(r.status, kToolOk) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("   2  New [2JPlayer"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NEW" + std::string(29, ' ') + "0      0  03-14-2026"),
            std::string::npos)
      << r.out;
}

TEST_F(SysopToolsTest, EmptyRound) {
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "0-byte score.dat" : "no score.dat");
    if (file) WriteFile("score.dat", "");
    EXPECT_EQ(Run("players").out, "No player has a record in this round.\n");
    EXPECT_EQ(Run("rename", {"Ann Lee", "X"}).status, kToolDamage);
    EXPECT_EQ(Run("delete", {"Ann Lee"}).status, kToolDamage);
    Result reset = Run("reset");
    EXPECT_EQ(reset.status, kToolOk) << reset.err;
    EXPECT_FALSE(Exists("score.dat.2026-12-24"));
  }
}

// Every command refuses a score file that is not whole records, and leaves
// it exactly as it was.
TEST_F(SysopToolsTest, DamagedScoreFileIsRefusedAndLeftAlone) {
  const std::string damaged = kHealthy + "partial";
  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"players", {}},          {"rename", {"Ann Lee", "NEW"}},
                        {"delete", {"Ann Lee"}},  {"reset", {}},
                        {"bulletin", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("score.dat", damaged);
    Result r = Run(c.name, c.args);
    EXPECT_EQ(r.status, kToolDamage);
    EXPECT_NE(r.err.find("score.dat is damaged: 250 bytes is not a whole number of 81-byte"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("zorvo --check --fix"), std::string::npos);
    EXPECT_EQ(ReadFile("score.dat"), damaged);
    EXPECT_FALSE(Exists("score.dat.2026-12-24"));
    EXPECT_FALSE(Exists("scores.ans"));
  }
}

// One truth about a damaged score file, whatever command meets it: its
// real size (a 2 GB file is measured, not read), and advice that is what
// --check --fix then does.
TEST_F(SysopToolsTest, DamageIsToldAlikeAndTheAdviceIsWhatFixDoes) {
  struct Case {
    const char* what;
    off_t size;
    std::string says;
    bool fixed;
  };
  const Case cases[] = {
      {"a partial record", 250, "250 bytes is not a whole number", true},
      {"2 GB", off_t(2) << 30, "2147483648 bytes: more records than a score file holds", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    HealthyDoor();
    WriteFile("score.dat", kHealthy + "partial");
    fs::resize_file(At("score.dat"), uintmax_t(c.size));
    Result check = Run("check");
    const size_t at = check.out.find("score.dat: " + c.says);
    ASSERT_NE(at, std::string::npos) << check.out;
    const size_t fix = check.out.find("; fix: ", at);
    ASSERT_NE(fix, std::string::npos) << check.out;
    const std::string advice = check.out.substr(fix + 7, check.out.find('\n', fix) - fix - 7);
    for (const char* command : {"players", "bulletin", "reset", "delete"}) {
      Result r = Run(command, std::string(command) == "delete" ? std::vector<std::string>{"Bob Stone"}
                                                                : std::vector<std::string>{});
      EXPECT_EQ(r.status, kToolDamage) << command;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << command << ": " << r.err;
      EXPECT_NE(r.err.find(advice), std::string::npos) << command << ": " << r.err;
    }
    Result fixed = Run("check", {}, true);
    EXPECT_EQ(fixed.status, c.fixed ? kToolOk : kToolDamage) << fixed.out;
    EXPECT_EQ(fixed.out.find("fixed    score.dat") != std::string::npos, c.fixed) << fixed.out;
    EXPECT_EQ(advice.find("cannot repair") == std::string::npos, c.fixed) << advice;
    EXPECT_EQ(Exists("score.dat.2026-12-24"), c.fixed);
    EXPECT_EQ(fs::file_size(At("score.dat")),
              c.fixed ? uintmax_t(c.size - c.size % 81) : uintmax_t(c.size));
  }
}

TEST_F(SysopToolsTest, WrongWordsAreUsageErrors) {
  WriteFile("score.dat", kHealthy);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool fix;
    bool dir_hint = false;  // the door directory given behind the command
  };
  const Case cases[] = {{"players", {"x"}, false},       {"rename", {"Ann Lee"}, false},
                        {"delete", {}, false},            {"reset", {"now"}, false},
                        {"players", {}, true},            {"nonsense", {}, false},
                        {"players", {"-d", "/srv"}, false, true},
                        {"bulletin", {"--dir=/srv"}, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run(c.name, c.args, c.fix);
    EXPECT_EQ(r.status, kToolUsage);
    EXPECT_EQ(r.err.find("-d DIR goes in front: zorvo -d DIR --" + c.name) != std::string::npos,
              c.dir_hint)
        << r.err;
  }
  EXPECT_EQ(ReadFile("score.dat"), kHealthy);
}

TEST_F(SysopToolsTest, RenameChangesOnlyTheAliasOfThatPlayer) {
  WriteFile("score.dat", kHealthy);
  Result r = Run("rename", {"  JOHN smith ", "the \"best\""});
  ASSERT_EQ(r.status, kToolOk) << r.err;
  EXPECT_NE(r.out.find("\"John Smith\": alias \"JOHN\" becomes \"THE 'BEST'\"."),
            std::string::npos)
      << r.out;
  std::string want = kJohn;
  want.replace(25, 25, Pad("THE 'BEST'", 25));
  EXPECT_EQ(ReadFile("score.dat"), kAnn + want + kBob);
  EXPECT_NE(ReadFile("scores.asc").find("THE 'BEST'"), std::string::npos);

  EXPECT_EQ(Run("rename", {"Nobody", "X"}).status, kToolDamage);
  EXPECT_EQ(Run("rename", {"Ann Lee", "\x01\x02"}).status, kToolDamage);  // nothing left
  EXPECT_EQ(ReadFile("score.dat"), kAnn + want + kBob);
}

TEST_F(SysopToolsTest, DeleteKeepsEveryOtherRecordInOrder) {
  WriteFile("score.dat", kHealthy);
  Result r = Run("delete", {"ann lee"});
  ASSERT_EQ(r.status, kToolOk) << r.err;
  EXPECT_EQ(ReadFile("score.dat"), kJohn + kBob);
  EXPECT_EQ(Run("delete", {"Ann Lee"}).status, kToolDamage);
  ASSERT_EQ(Run("delete", {"Bob Stone"}).status, kToolOk);
  EXPECT_EQ(ReadFile("score.dat"), kJohn);
  ASSERT_EQ(Run("delete", {"John Smith"}).status, kToolOk);
  EXPECT_EQ(ReadFile("score.dat"), "");
}

TEST_F(SysopToolsTest, ResetSavesBothFilesWithTheDateThenClearsTheRound) {
  WriteFile("score.dat", kHealthy);
  WriteFile("round.dat", kRound);
  Result r = Run("reset");
  ASSERT_EQ(r.status, kToolOk) << r.err;
  EXPECT_EQ(ReadFile("score.dat.2026-12-24"), kHealthy);
  EXPECT_EQ(ReadFile("round.dat.2026-12-24"), kRound);
  EXPECT_EQ(ReadFile("score.dat"), "");
  EXPECT_EQ(ReadFile("round.dat"), kRound);  // the last winner stays
  EXPECT_NE(ReadFile("scores.asc").find("Sorry, No Scores Available"), std::string::npos);

  // A second reset that day never overwrites the first copies.
  WriteFile("score.dat", kBob);
  ASSERT_EQ(Run("reset").status, kToolOk);
  EXPECT_EQ(ReadFile("score.dat.2026-12-24"), kHealthy);
  EXPECT_EQ(ReadFile("score.dat.2026-12-24.2"), kBob);
  EXPECT_EQ(ReadFile("round.dat.2026-12-24.2"), kRound);
}

TEST_F(SysopToolsTest, ResetWithoutAPlaceForTheCopyCutsNothing) {
  WriteFile("score.dat", kHealthy);
  // Every name the copy could take is a directory.
  fs::create_directory(At("score.dat.2026-12-24"));
  for (int n = 2; n < 1000; ++n) fs::create_directory(At("score.dat.2026-12-24." + std::to_string(n)));
  Result r = Run("reset");
  EXPECT_EQ(r.status, kToolDamage);
  EXPECT_EQ(ReadFile("score.dat"), kHealthy);
}

TEST_F(SysopToolsTest, TenThousandPlayers) {
  std::string all;
  for (int i = 0; i < 10000; ++i) {
    all += Record("Player " + std::to_string(i), "P" + std::to_string(i), (i * 37) % 7000);
  }
  WriteFile("score.dat", all);
  Result players = Run("players");
  ASSERT_EQ(players.status, kToolOk);
  EXPECT_EQ(std::count(players.out.begin(), players.out.end(), '\n'), 10001);
  // Highest first: 6993 is the largest of (i * 37) % 7000.
  EXPECT_NE(players.out.find("\n   1  Player "), std::string::npos);
  EXPECT_NE(players.out.substr(0, 200).find(" 6999 "), std::string::npos) << players.out.substr(0, 200);

  ASSERT_EQ(Run("delete", {"Player 5000"}).status, kToolOk);
  std::string want = all;
  want.erase(5000 * 81, 81);
  EXPECT_EQ(ReadFile("score.dat"), want);
  ASSERT_EQ(Run("rename", {"Player 9999", "LAST"}).status, kToolOk);
  EXPECT_EQ(ReadFile("score.dat").substr(9998 * 81 + 25, 25), Pad("LAST", 25));

  ASSERT_EQ(Run("bulletin").status, kToolOk);
  const std::string asc = ReadFile("scores.asc");
  EXPECT_NE(asc.find("... and 9899 more players"), std::string::npos);
  EXPECT_NE(asc.find(" 100. "), std::string::npos);
  EXPECT_EQ(asc.find(" 101. "), std::string::npos);
}

// The bulletins a turn writes read the file a chunk at a time and keep only
// the listed records; they are byte for byte those of the whole list ranked
// at once, whatever the totals (equal ones are ordered by the game's sort).
TEST_F(SysopToolsTest, StreamedBulletinsEqualTheWholeListsBulletins) {
  struct Case {
    const char* name;
    int players;
    int (*total)(int i);
  };
  const Case cases[] = {
      {"no players", 0, [](int) { return 0; }},
      {"fewer than a bulletin lists", 7, [](int i) { return (i * 37) % 500; }},
      {"all equal", 250, [](int) { return 500; }},
      {"a few values", 1000, [](int i) { return 10 * ((i * 7919) % 13); }},
      {"distinct", 1000, [](int i) { return (i * 37) % 7000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string all;
    for (int i = 0; i < c.players; ++i) {
      all += Record("Player " + std::to_string(i), "P" + std::to_string(i), c.total(i));
    }
    WriteFile("score.dat", all);
    WriteBulletins(door(), ParseScoreRecords(all), "12-24-2026 10:00:00");
    std::vector<std::string> whole;
    for (const char* name : {"scores.ans", "scores.asc", "scores.html"}) whole.push_back(ReadFile(name));
    WriteBulletins(door(), "12-24-2026 10:00:00");
    std::vector<std::string> streamed;
    for (const char* name : {"scores.ans", "scores.asc", "scores.html"}) streamed.push_back(ReadFile(name));
    EXPECT_EQ(streamed, whole);
  }
}

// A node holds the lock (as a turn does while it writes): the command waits
// for it and then goes on; a lock that stays is refused, nothing changed.
TEST_F(SysopToolsTest, WaitsForANodesLock) {
  WriteFile("score.dat", kHealthy);
  for (bool released : {true, false}) {
    SCOPED_TRACE(released ? "released after 300 ms" : "held");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
      int fd = open(At("score.dat").c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      fcntl(fd, F_SETLK, &lock);
      (void)!write(ready[1], "x", 1);
      usleep(released ? 300000 : 1500000);
      _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    Result r = Run("delete", {"Bob Stone"}, false, milliseconds(released ? 5000 : 400));
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    if (released) {
      EXPECT_EQ(r.status, kToolOk) << r.err;
      EXPECT_NE(r.err.find("waiting for a node's lock"), std::string::npos);
      EXPECT_EQ(ReadFile("score.dat"), kAnn + kJohn);
    } else {
      EXPECT_EQ(r.status, kToolDamage);
      EXPECT_NE(r.err.find("stays locked"), std::string::npos) << r.err;
      EXPECT_EQ(ReadFile("score.dat"), kAnn + kJohn);
    }
  }
}

TEST_F(SysopToolsTest, CheckAHealthyDoor) {
  HealthyDoor();
  Result r = Run("check");
  EXPECT_EQ(r.status, kToolOk) << r.out;
  EXPECT_NE(r.out.find("ok       score.dat: 3 record(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("day word files: all 62 present and whole"), std::string::npos);
  EXPECT_NE(r.out.find("No damage found."), std::string::npos);
}

// The error log is counted entry by entry, however large it has grown: an
// entry's mark cut by the edge of what is read at once counts once.
TEST_F(SysopToolsTest, CheckCountsTheErrorLogsEntries) {
  HealthyDoor();
  const std::string entry = std::string(78, char(205)) + "\r\nErr #: 53\r\nEType: x\r\n";
  // Marks that begin 3 bytes before the first 16 KB edge and 1 byte before
  // the second, then 2 MB of other text and a whole entry.
  std::string astride = std::string(16 * 1024 - 3, 'x') + "Err #: 53\r\n";
  astride += std::string(32 * 1024 - 1 - astride.size(), 'y') + "Err #: 57\r\n";
  astride += std::string(2 << 20, 'z') + entry;
  const struct {
    std::string log;
    const char* count;
  } cases[] = {
      {"", "ZORVO.Err: 0 failure(s) logged"},
      {entry + entry, "ZORVO.Err: 2 failure(s) logged"},
      {astride, "ZORVO.Err: 3 failure(s) logged"},
  };
  for (const auto& c : cases) {
    WriteFile("ZORVO.Err", c.log);
    const Result r = Run("check");
    EXPECT_NE(r.out.find(c.count), std::string::npos) << c.count << "\n" << r.out;
  }
}

// A node configuration whose line 1 is empty is whole: it is one for a BBS
// that gives the drop file with -D, and --check says so without calling it
// damage (a short one stays damage, below).
TEST_F(SysopToolsTest, CheckTellsAConfigurationForDashDFromADamagedOne) {
  HealthyDoor();
  std::ofstream(At("zorvo2.cfg")) << "\r\n\r\nN\r\nN\r\nY\r\n0\r\nTELNET\r\n";
  const Result r = Run("check");
  EXPECT_EQ(r.status, kToolOk) << r.out;
  EXPECT_NE(r.out.find("note     zorvo2.cfg: names no drop file: the BBS must give it with -D"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("DAMAGED"), std::string::npos) << r.out;
}

// Each kind of damage, reported with what to do; --fix repairs what can be
// repaired safely (a partial record at the end, after a copy) and nothing
// else.
TEST_F(SysopToolsTest, CheckReportsEachDamage) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string says;
    bool fixable;
  };
  const Case cases[] = {
      {"partial score record", [this] { std::ofstream(At("score.dat"), std::ios::app) << "xyz"; },
       "score.dat: 246 bytes is not a whole number of 81-byte records", true},
      {"missing word file", [this] { fs::remove(At("ant7.dat")); }, "ant7.dat: missing", false},
      {"short word file", [this] { std::ofstream(At("ant8.dat"), std::ios::trunc) << "COLD"; },
       "ant8.dat: no whole 24-byte record", false},
      {"partial antonym", [this] { std::ofstream(At("anwd9.dat"), std::ios::app) << "HOT"; },
       "anwd9.dat: ends in a partial record (3 bytes)", true},
      {"missing display file", [this] { fs::remove(At("map.ANS")); }, "map.ANS: missing", false},
      {"missing help", [this] { fs::remove(At("help.txt")); }, "help.txt: missing", false},
      {"drop file gone", [this] { fs::remove(At("DOOR32.SYS")); }, "DOOR32.SYS is missing", false},
      {"short config", [this] { std::ofstream(At("ZORVO3.CFG")) << "/x\r\n"; },
       "ZORVO3.CFG: holds 1 line(s)", false},
      {"unreadable round", [this] { std::ofstream(At("round.dat"), std::ios::trunc) << "garbage"; },
       "round.dat: holds no winner", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    HealthyDoor();
    c.damage();
    Result r = Run("check");
    EXPECT_EQ(r.status, kToolDamage) << r.out;
    EXPECT_NE(r.out.find("DAMAGED  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fix:"), std::string::npos) << r.out;

    Result fixed = Run("check", {}, true);
    EXPECT_EQ(fixed.status, c.fixable ? kToolOk : kToolDamage) << fixed.out;
    if (c.fixable) {
      EXPECT_NE(fixed.out.find("fixed    "), std::string::npos) << fixed.out;
      EXPECT_EQ(Run("check").status, kToolOk);
    }
  }
  // The repair of the score file: the whole damaged file saved first.
  for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
  HealthyDoor();
  WriteFile("score.dat", kHealthy + "xyz");
  ASSERT_EQ(Run("check", {}, true).status, kToolOk);
  EXPECT_EQ(ReadFile("score.dat.2026-12-24"), kHealthy + "xyz");
  EXPECT_EQ(ReadFile("score.dat"), kHealthy);
}

// ---- Bulletins ----

TEST(Bulletin, RanksShareEqualTotals) {
  std::vector<ScoreRecord> records;
  for (const std::string& r : {kBob, kJohn, kAnn, Record("Zed", "ZED", 300)}) {
    records.push_back(ScoreRecord::FromBytes(r));
  }
  std::vector<size_t> ranks;
  for (const RankedPlayer& p : RankPlayers(records)) ranks.push_back(p.rank);
  EXPECT_EQ(ranks, (std::vector<size_t>{1, 2, 2, 4}));
}

TEST(Bulletin, ThreeFormsOfTheSameList) {
  BulletinData data;
  std::vector<ScoreRecord> records = {
      ScoreRecord::FromBytes(Record("Eve", "<B>&'X\"", 900)),
      ScoreRecord::FromBytes(Record("Mal", "RED^ALIAS\x1b", 400)),
      ScoreRecord::FromBytes(Record("Ola", "\x82T\x90", 100))};
  data.players = RankPlayers(records);
  data.winner = RoundWinner{Pad("JOHN", 25), Pad(" 7010", 10)};
  data.written_at = "12-24-2026 10:00:00";

  const std::string ans = BulletinAnsi(data);
  EXPECT_NE(ans.find("\x1b[1;37;44m\xC9\xCD\xCD"), std::string::npos);  // the double frame
  EXPECT_NE(ans.find("\xDB\xDB"), std::string::npos);                   // its shadow
  EXPECT_NE(ans.find("RED\x1b[31mALIAS"), std::string::npos);  // the code character colours
  // The record's ESC is a blank: every ESC left begins a sequence of ours.
  for (size_t at = ans.find('\x1b'); at != std::string::npos; at = ans.find('\x1b', at + 1)) {
    EXPECT_EQ(ans.substr(at, 2), "\x1b[") << at;
  }
  EXPECT_NE(ans.find("RED\x1b[31mALIAS "), std::string::npos);
  EXPECT_NE(ans.find("LAST ROUND ZORVO WINNER: JOHN WITH 7010 POINTS"), std::string::npos);

  const std::string asc = BulletinAscii(data);
  for (char c : asc) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 32 && c < 127) || uint8_t(c) >= 128);
  EXPECT_NE(asc.find("   1. <B>&'X\""), std::string::npos) << asc;
  EXPECT_NE(asc.find("REDALIAS "), std::string::npos);
  // Every line of the frame is as wide as the others, code characters or not.
  for (size_t at = asc.find("|"); at != std::string::npos; at = asc.find("\r\n", at)) {
    const size_t end = asc.find("\r\n", at);
    const size_t start = asc.rfind('\n', at) + 1;
    EXPECT_EQ(end - start, 77u) << asc.substr(start, end - start);
    at = end + 2;
    if (asc.find('|', at) == std::string::npos) break;
  }

  const std::string html = BulletinHtml(data);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("\u2554\u2550"), std::string::npos);  // the frame in UTF-8
  EXPECT_NE(html.find("&lt;B&gt;&amp;&#39;X&quot;"), std::string::npos) << html;
  EXPECT_NE(html.find("\u00e9T\u00c9"), std::string::npos);  // code page 437 letters
  EXPECT_EQ(html.find("<B>"), std::string::npos);
  EXPECT_EQ(html.find('\x1b'), std::string::npos);
}

TEST_F(SysopToolsTest, BulletinsAreReplacedWhole) {
  WriteFile("score.dat", kHealthy);
  WriteFile("round.dat", kRound);
  WriteFile("scores.html", "old");
  Result r = Run("bulletin");
  ASSERT_EQ(r.status, kToolOk) << r.err;
  for (const char* name : {"scores.ans", "scores.asc", "scores.html"}) {
    EXPECT_NE(ReadFile(name).find("OLDWINNER"), std::string::npos) << name;
  }
  // Nothing is left beside them.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 5);
}

}  // namespace
}  // namespace zm::testing
