// The game's files: score records byte for byte, the capture rules and the
// gap sort, the round file, the per-node session word file, the day word
// files, and the sharing rule with a lock held by another process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "door/session/text.h"
#include "game/score_record.h"
#include "game/score_file.h"
#include "game/round_file.h"
#include "game/session_words.h"
#include "game/day_words.h"
#include "game/error_trap.h"
#include "tests/support/door_fixture.h"
#include "tests/support/game_dir.h"

namespace zm {
namespace {

using testing::DoorFixture;
using testing::DoorOptions;
using testing::EndsSession;
using testing::GameDirTest;

std::string Blanks(size_t n) { return std::string(n, ' '); }

// ---- Score record layout ----

TEST(ScoreRecordLayout, NewRecordGoldenBytes) {
  ScoreRecord r = NewScoreRecord("John Smith", "JOHN", "03-07-2026");
  const std::string want = std::string("John Smith") + Blanks(15) +  // 0, 25
                           "JOHN" + Blanks(21) +                     // 25, 25
                           std::string(10, '\0') +                   // 50, 10
                           "03-07-2026  " +                          // 60, 12
                           "NNNNNNNNN";                              // 72, 9
  ASSERT_EQ(want.size(), kScoreRecordSize);
  EXPECT_EQ(std::string(r.Bytes()), want);
  EXPECT_EQ(r.Score(), 0);  // ten zero bytes read as 0
  for (int town = 1; town <= 9; ++town) EXPECT_FALSE(r.Captured(town));
}

TEST(ScoreRecordLayout, FinishedTurnGoldenBytes) {
  ScoreRecord r = NewScoreRecord("A Caller Whose Name Is Far Too Long", "ACE",
                                 "12-23-2026");
  r.SetScore(1230);
  ApplyCaptureRules(r, 1230);
  const std::string want = std::string("A Caller Whose Name Is Fa") +  // cut at 25
                           "ACE" + Blanks(22) + " 1230     " + "12-23-2026  " +
                           "YYYNNNNNN";
  EXPECT_EQ(std::string(r.Bytes()), want);
  r.SetScore(-5);
  EXPECT_EQ(r.Field(kScoreField), "-5        ");
}

TEST(ScoreRecordLayout, ScoreFieldReadsLikeANumber) {
  struct Case {
    std::string field;
    int16_t want;
  };
  const Case cases[] = {
      {std::string(10, '\0'), 0},  {" 1230     ", 1230},
      {"-5        ", -5},          {"abcdefghij", 0},
      {"  12xy    ", 12},          {" 99999    ", 32767},  // held to 16 bits
      {"-99999    ", -32768},      {" 12.5     ", 12},     // halves to even
      {" 13.5     ", 14},          {" 1e3      ", 1000},
      {"\xff\xfe garbage", 0},     {"          ", 0},
  };
  for (const Case& c : cases) {
    ScoreRecord r;
    r.SetField(kScoreField, c.field);
    EXPECT_EQ(r.Score(), c.want) << c.field;
  }
}

TEST(ScoreRecordLayout, CountIgnoresATrailingFragment) {
  const std::string one(kScoreRecordSize, 'x');
  EXPECT_EQ(ParseScoreRecords("").size(), 0u);
  EXPECT_EQ(ParseScoreRecords(one + one).size(), 2u);             // 162 bytes
  EXPECT_EQ(ParseScoreRecords(one + one + "12345678").size(), 2u);  // 170
  EXPECT_EQ(ParseScoreRecords(std::string(80, 'x')).size(), 0u);
}

TEST(ScoreRecordNames, CutToTwentyFiveAndCompareIgnoringCase) {
  const std::string long_name = "Bartholomew Fitzgerald-Smythe";  // 29
  ScoreRecord r = NewScoreRecord(long_name, "B", "01-01-2026");
  EXPECT_EQ(r.Field(kPlayerNameField), "Bartholomew Fitzgerald-Sm");
  EXPECT_TRUE(IsPlayer(r, long_name));
  EXPECT_TRUE(IsPlayer(r, "BARTHOLOMEW FITZGERALD-SMYTHE JR"));  // same cut form
  EXPECT_TRUE(IsPlayer(r, "bartholomew fitzgerald-sm   "));
  EXPECT_FALSE(IsPlayer(r, "Bartholomew Fitzgerald-S"));
}

TEST(ScoreRecordNames, AliasIsCleanedForOtherCallers) {
  struct Case {
    std::string typed, stored;
  };
  const Case cases[] = {
      {"john", "JOHN"},
      {"^red^ baron", "^RED^ BARON"},  // colour codes stay
      {"a\x1b[2Jb", "A[2JB"},          // ESC dropped
      {"tab\there\x7f", "TABHERE"},
      {"say \"hi\"", "SAY 'HI'"},      // a quote would break the round file
      {"", ""},
      {"\x81\xe9x", "\x81\xe9X"},      // code page 437 letters unchanged
      {std::string(30, 'z'), std::string(25, 'Z')},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanAlias(c.typed), c.stored) << c.typed;
}

// ---- Capture rules ----

TEST(CaptureRules, TownsForTotals) {
  struct Case {
    int16_t total;
    const char* flags;
  };
  const Case cases[] = {
      {-50, "YNNNNNNNN"},  {0, "YNNNNNNNN"},    {100, "YNNNNNNNN"},
      {101, "YYNNNNNNN"},  {110, "YYNNNNNNN"},  {999, "YYNNNNNNN"},  {1000, "YYYNNNNNN"},
      {950 + 60, "YYYNNNNNN"},
      {2000, "YYYYNNNNN"}, {5990, "YYYYYYYNN"}, {6000, "YYYYYYYYN"},
      {6990, "YYYYYYYYN"}, {6990 + 10, "YYYYYYYYY"}, {32767, "YYYYYYYYY"},
  };
  for (const Case& c : cases) {
    ScoreRecord r = NewScoreRecord("P", "P", "01-01-2026");
    ApplyCaptureRules(r, c.total);
    EXPECT_EQ(r.Field(kTownFlagsField), c.flags) << c.total;
    EXPECT_EQ(r.AllCaptured(), c.total >= 7000) << c.total;
  }
}

TEST(CaptureRules, ACapturedTownStaysCaptured) {
  ScoreRecord r = NewScoreRecord("P", "P", "01-01-2026");
  r.Capture(5);
  ApplyCaptureRules(r, 0);
  EXPECT_EQ(r.Field(kTownFlagsField), "YNNNYNNNN");
}

// ---- Gap sort ----

ScoreRecord WithScore(const std::string& alias, int16_t total) {
  ScoreRecord r = NewScoreRecord(alias, alias, "01-01-2026");
  r.SetScore(total);
  return r;
}

std::vector<std::string> Aliases(const std::vector<ScoreRecord>& records) {
  std::vector<std::string> out;
  for (const ScoreRecord& r : records) {
    out.emplace_back(TrimTrailingBlanks(r.Field(kAliasField)));
  }
  return out;
}

TEST(GapSort, RisesFromFirstToLast) {
  std::vector<ScoreRecord> r = {WithScore("A", 300), WithScore("B", 1200),
                                WithScore("C", 50)};
  SortByScore(r);
  EXPECT_EQ(Aliases(r), (std::vector<std::string>{"C", "A", "B"}));
}

TEST(GapSort, EqualTotalsAreSwappedToo) {
  // Worked by hand: count 3, gap 1; every comparison of equals swaps, so
  // three equal totals come out reversed (and are listed, last record
  // first, in file order).
  std::vector<ScoreRecord> r = {WithScore("A", 10), WithScore("B", 10),
                                WithScore("C", 10)};
  SortByScore(r);
  EXPECT_EQ(Aliases(r), (std::vector<std::string>{"C", "B", "A"}));
}

TEST(GapSort, NeverFinishedTurnSortsAsZero) {
  std::vector<ScoreRecord> r = {WithScore("A", 20),
                                NewScoreRecord("N", "N", "01-01-2026"),
                                WithScore("B", -10)};
  SortByScore(r);
  EXPECT_EQ(Aliases(r), (std::vector<std::string>{"B", "N", "A"}));
}

TEST(GapSort, TenPlayersInOrder) {
  const int16_t totals[] = {700, 20, 6500, 20, 3300, 0, 150, 4100, 990, 1200};
  std::vector<ScoreRecord> r;
  for (int i = 0; i < 10; ++i) r.push_back(WithScore(std::to_string(i), totals[i]));
  SortByScore(r);
  ASSERT_EQ(r.size(), 10u);
  for (size_t i = 1; i < r.size(); ++i) EXPECT_LE(r[i - 1].Score(), r[i].Score());
  EXPECT_EQ(r.back().Score(), 6500);
  EXPECT_EQ(r.front().Score(), 0);
}

// The gap sort as the game has always run it: insertion passes that swap
// equal scores too. Quadratic when many totals are equal.
void ReferenceGapSort(std::vector<int16_t>& value, std::vector<int>& id) {
  const long count = long(value.size());
  for (long gap = count / 2; gap > 0; gap /= 2) {
    for (long i = gap; i <= count - 1; ++i) {
      for (long j = i - gap + 1; j >= 1; j -= gap) {
        if (value[size_t(j - 1)] < value[size_t(j + gap - 1)]) break;
        std::swap(value[size_t(j - 1)], value[size_t(j + gap - 1)]);
        std::swap(id[size_t(j - 1)], id[size_t(j + gap - 1)]);
      }
    }
  }
}

TEST(GapSort, SameOrderAsTheInsertionPassesForEveryDistribution) {
  std::mt19937 random(1234);
  struct Shape {
    const char* name;
    std::function<int16_t(size_t i, size_t n)> score;
  };
  const Shape shapes[] = {
      {"all equal", [](size_t, size_t) { return int16_t(0); }},
      {"two values", [&](size_t, size_t) { return int16_t(random() % 2 * 10); }},
      {"sorted", [](size_t i, size_t) { return int16_t(i % 30000); }},
      {"reversed", [](size_t i, size_t n) { return int16_t((n - i) % 30000); }},
      {"realistic", [&](size_t, size_t) { return int16_t(random() % 300 * 10); }},
      {"distinct", [&](size_t i, size_t) { return int16_t((i * 7919) % 32749 - 16000); }},
      {"organ pipe", [](size_t i, size_t n) { return int16_t(std::min(i, n - i) % 500); }},
      {"negative and positive", [&](size_t, size_t) { return int16_t(int(random() % 65536) - 32768); }},
  };
  for (const Shape& shape : shapes) {
    for (size_t n : {0, 1, 2, 3, 5, 8, 13, 64, 100, 257, 1000, 4099}) {
      SCOPED_TRACE(std::string(shape.name) + " n=" + std::to_string(n));
      std::vector<ScoreRecord> records;
      std::vector<int16_t> value;
      std::vector<int> id;
      for (size_t i = 0; i < n; ++i) {
        const int16_t score = shape.score(i, n);
        records.push_back(WithScore(std::to_string(i), score));
        value.push_back(score);
        id.push_back(int(i));
      }
      ReferenceGapSort(value, id);
      SortByScore(records);
      std::vector<std::string> want;
      for (int i : id) want.push_back(std::to_string(i));
      ASSERT_EQ(Aliases(records), want);
    }
  }
}

TEST(GapSort, TenThousandEqualTotalsInTheReferenceOrder) {
  // The distribution where the insertion passes are slowest (every
  // comparison swaps): the order must still be theirs.
  const size_t n = 10000;
  std::vector<ScoreRecord> records;
  std::vector<int16_t> value(n, 0);
  std::vector<int> id(n);
  for (size_t i = 0; i < n; ++i) {
    records.push_back(WithScore(std::to_string(i), 0));
    id[i] = int(i);
  }
  ReferenceGapSort(value, id);
  SortByScore(records);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(TrimTrailingBlanks(records[i].Field(kAliasField)), std::to_string(id[i])) << i;
  }
}

// ---- Sharing rule ----

TEST(SharingRule, FirstCharacterOfLockFiles) {
  EXPECT_EQ(SharingRuleFor("Y"), SharingRule::kLockWholeFile);
  EXPECT_EQ(SharingRuleFor("YES"), SharingRule::kLockWholeFile);
  EXPECT_EQ(SharingRuleFor("N"), SharingRule::kNoLock);
  EXPECT_EQ(SharingRuleFor("NO"), SharingRule::kNoLock);
  EXPECT_EQ(SharingRuleFor("X"), SharingRule::kNoWrite);
  EXPECT_EQ(SharingRuleFor(""), SharingRule::kNoWrite);
  EXPECT_EQ(SharingRuleFor(" Y"), SharingRule::kNoWrite);
}

// ---- Round file ----

TEST(RoundFile, LineForJohnWith7010) {
  ScoreRecord r = WithScore("JOHN", 7010);
  EXPECT_EQ(RoundFileLine(r), "\"JOHN" + Blanks(21) + "\",\" 7010     \"\r\n");
}

TEST(RoundFile, ReadBack) {
  struct Case {
    std::string raw;
    bool winner;
    std::string alias, score;  // trailing blanks removed
  };
  const Case cases[] = {
      {"\"JOHN" + Blanks(21) + "\",\" 7010     \"\r\n", true, "JOHN", " 7010"},
      {"", false, "", ""},
      {"\r\n", false, "", ""},
      {"no quotes at all\r\n", false, "", ""},
      {"\"\",\"\"\r\n", false, "", ""},
      {"\"   \",\"   \"", false, "", ""},
      {"\"ACE\"", true, "ACE", ""},                    // score missing
      {"\"JO\"HN\",\" 7010\"\r\n", true, "JO", " 7010"},  // a stray quote
      {"\"A,B\",\" 10\"", true, "A,B", " 10"},          // comma inside quotes
      {"\"ACE\",\" 7000\"\nsecond line\n", true, "ACE", " 7000"},
      {std::string("\"\x01\x02\",\"\xff\"", 9), true, "\x01\x02", "\xff"},
  };
  for (const Case& c : cases) {
    std::optional<RoundWinner> w = ParseRoundFile(c.raw);
    ASSERT_EQ(w.has_value(), c.winner) << c.raw;
    if (!w) continue;
    EXPECT_EQ(TrimTrailingBlanks(w->alias), c.alias) << c.raw;
    EXPECT_EQ(TrimTrailingBlanks(w->score), c.score) << c.raw;
  }
}

class DataFilesDir : public GameDirTest {};

TEST_F(DataFilesDir, RoundFileIsRewrittenAndReadBack) {
  EXPECT_FALSE(ReadRoundFile(door()).has_value());  // no round has ended yet
  ScoreRecord r = WithScore("JOHN", 7010);
  WriteRoundFile(door(), WithScore("SOMEBODY WITH A LONG NAME", 7200));
  WriteRoundFile(door(), r);  // truncated, not appended
  EXPECT_EQ(ReadFile("round.dat"), RoundFileLine(r));
  std::optional<RoundWinner> w = ReadRoundFile(door(), "Round.dat");  // case ignored
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->alias, "JOHN" + Blanks(21));
  EXPECT_EQ(w->score, " 7010     ");
}

TEST_F(DataFilesDir, AliasWithAQuoteStillReadsBack) {
  ScoreRecord r = NewScoreRecord("X", "A\"B", "01-01-2026");  // an old record
  r.SetScore(7000);
  WriteRoundFile(door(), r);
  std::optional<RoundWinner> w = ReadRoundFile(door());
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(TrimTrailingBlanks(w->alias), "A'B");
  EXPECT_EQ(TrimTrailingBlanks(w->score), " 7000");
}

// ---- Session word file ----

TEST(SessionWordFile, OneFilePerNode) {
  EXPECT_EQ(SessionWordFileName("1"), "show1.dat");
  EXPECT_EQ(SessionWordFileName("12"), "show12.dat");
  EXPECT_EQ(SessionWordFileName(""), "show.dat");
  EXPECT_EQ(SessionWordFileName("../X"), "show___X.dat");
}

TEST(SessionWordFile, ParseLines) {
  struct Case {
    std::string raw;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {"\"cold\"\r\n\"  hot  \"\r\n", {"cold", "  hot  "}},
      {"\"say \"hi\"\"\r\n", {"say \"hi\""}},  // up to the last quote
      {"\"\"\r\n", {""}},                        // an empty value is a value
      {"\r\n\r\n", {}},                          // empty lines are not
      {"plain\nline two\n", {"plain", "line two"}},
      {"\"unclosed\r\n", {"unclosed"}},
      {"\"no line end\"", {"no line end"}},
      {std::string("\"\0\xff\"\r\n", 6), {std::string("\0\xff", 2)}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSessionWords(c.raw), c.words) << c.raw;
}

class SessionWords : public GameDirTest {
 protected:
  DoorFixture f;
};

TEST_F(SessionWords, EntriesRoundTripExactlyAsTyped) {
  f.door.lock_files = "Y";
  const std::vector<std::string> entries = {"cold", "  Hot  ", "say \"hi\"", "\"",
                                            "^~@|{}_`", std::string(24, 'w')};
  for (const std::string& e : entries) {
    EXPECT_TRUE(AppendSessionWord(f.door, "show1.dat", e));
  }
  EXPECT_EQ(ReadSessionWords(door(), "show1.dat"), entries);
  EXPECT_EQ(ReadFile("show1.dat").substr(0, 17), "\"cold\"\r\n\"  Hot  \"");
}

TEST_F(SessionWords, EmptiedAtStartForThisNodeOnly) {
  WriteFile("show1.dat", "\"left over\"\r\n");
  WriteFile("show2.dat", "\"other node\"\r\n");
  EmptySessionWordFile(door(), SessionWordFileName("1"));
  EXPECT_TRUE(Exists("show1.dat"));
  EXPECT_EQ(ReadFile("show1.dat"), "");
  EXPECT_EQ(ReadSessionWords(door(), "show2.dat"), std::vector<std::string>{"other node"});
  EmptySessionWordFile(door(), "show3.dat");  // a missing one is created
  EXPECT_TRUE(Exists("show3.dat"));
}

TEST_F(SessionWords, SharingRuleGovernsAppends) {
  WriteFile("show1.dat", "");
  f.door.lock_files = "N";
  EXPECT_TRUE(AppendSessionWord(f.door, "show1.dat", "a"));
  f.door.lock_files = "X";
  EXPECT_FALSE(AppendSessionWord(f.door, "show1.dat", "b"));
  f.door.lock_files = "";
  EXPECT_FALSE(AppendSessionWord(f.door, "show1.dat", "c"));
  EXPECT_EQ(ReadFile("show1.dat"), "\"a\"\r\n");
  EXPECT_FALSE(Exists("ZORVO.Err"));
}

// ---- Day word files ----

TEST(DayWordFiles, NamesFromTheDate) {
  struct Case {
    const char* date;
    int day;
    const char* word_file;
    const char* antonym_file;
  };
  const Case cases[] = {
      {"03-07-2026", 7, "ant7.dat", "anwd7.dat"},
      {"03-17-2026", 17, "ant17.dat", "anwd17.dat"},
      {"03-05-2026", 5, "ant5.dat", "anwd5.dat"},
      {"12-31-1999", 31, "ant31.dat", "anwd31.dat"},
      {"01-01-2026", 1, "ant1.dat", "anwd1.dat"},
  };
  for (const Case& c : cases) {
    int day = DayNumber(c.date);
    EXPECT_EQ(day, c.day) << c.date;
    EXPECT_EQ(WordFileName(day), c.word_file);
    EXPECT_EQ(AntonymFileName(day), c.antonym_file);
  }
}

TEST(DayWordFiles, RecordsOfAnyLength) {
  const std::string hot = "HOT" + Blanks(21);
  const std::string warm = "warm" + Blanks(20);
  EXPECT_TRUE(ParseDayRecords("").empty());
  EXPECT_TRUE(ParseDayRecords(std::string(23, 'x')).empty());
  EXPECT_EQ(ParseDayRecords(hot), std::vector<std::string>{hot});
  EXPECT_EQ(ParseDayRecords(hot + warm + "frag"),
            (std::vector<std::string>{hot, warm}));  // fragment ignored
  // Zero-padded or binary records: control bytes read as blanks, others kept.
  std::string binary("HOT\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 24);
  EXPECT_EQ(ParseDayRecords(binary), std::vector<std::string>{hot});
  std::string high(24, '\xdb');
  high[0] = '\r';
  EXPECT_EQ(ParseDayRecords(high)[0], " " + std::string(23, '\xdb'));
  EXPECT_EQ(ParseWordOfTheDay("COLD"), "COLD" + Blanks(20));
  EXPECT_EQ(ParseWordOfTheDay(""), Blanks(24));
  EXPECT_EQ(ParseWordOfTheDay("COLD" + Blanks(20) + "OTHER RECORD"), "COLD" + Blanks(20));
}

class DayFilesDir : public GameDirTest {};

// The day word files are installed with the game: one that is missing or
// holds no whole record is a run-time failure the sysop is told of, not an
// empty word of the day, and reading never creates one.
TEST_F(DayFilesDir, MissingOrShortFilesAreFailures) {
  const std::string cold = "COLD" + Blanks(20);
  struct Case {
    const char* name;
    std::optional<std::string> ant, anwd;  // nullopt: no such file
    int word_failure, antonym_failure;     // 0: read
  };
  const Case cases[] = {
      {"both missing", std::nullopt, std::nullopt, 53, 53},
      {"both empty", "", "", 62, 62},
      {"a record cut short", "COLD", "HOT", 62, 62},
      {"one byte short", cold.substr(0, 23), cold.substr(0, 23), 62, 62},
      {"whole records", cold, cold + "frag", 0, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(At("ant7.dat"));
    std::filesystem::remove(At("anwd7.dat"));
    if (c.ant) WriteFile("ant7.dat", *c.ant);
    if (c.anwd) WriteFile("anwd7.dat", *c.anwd);
    EXPECT_EQ(testing::FailureOf([&] { ReadWordOfTheDay(door(), 7); }), c.word_failure) << c.name;
    EXPECT_EQ(testing::FailureOf([&] { ReadAntonyms(door(), 7); }), c.antonym_failure) << c.name;
    EXPECT_EQ(Exists("ant7.dat"), c.ant.has_value()) << c.name << ": nothing created";
    EXPECT_EQ(Exists("anwd7.dat"), c.anwd.has_value()) << c.name << ": nothing created";
  }
}

TEST_F(DayFilesDir, NamesMatchWithoutRegardToCase) {
  WriteFile("ANT17.DAT", "COLD" + Blanks(20));
  WriteFile("Anwd17.dat", "HOT" + Blanks(21) + "WARM" + Blanks(20));
  EXPECT_EQ(ReadWordOfTheDay(door(), 17), "COLD" + Blanks(20));
  EXPECT_EQ(ReadAntonyms(door(), 17).size(), 2u);
  EXPECT_FALSE(Exists("ant17.dat"));  // nothing created beside them
}

// ---- Score file under the sharing rule ----

class ScoreFileDir : public GameDirTest {
 protected:
  DoorFixture f;
};

TEST_F(ScoreFileDir, AppendRewriteAndClearUnderLock) {
  f.door.lock_files = "Y";
  EXPECT_TRUE(ReadScoreRecords(door()).empty());  // missing: no records
  {
    ScoreFile file(f.door);
    EXPECT_EQ(file.Count(), 0u);
    EXPECT_TRUE(file.Write(file.Count() + 1, WithScore("A", 10)));
    EXPECT_TRUE(file.Write(file.Count() + 1, WithScore("B", 20)));
    EXPECT_EQ(file.Count(), 2u);
    EXPECT_TRUE(file.Write(1, WithScore("A", 30)));
  }
  std::vector<ScoreRecord> r = ReadScoreRecords(door(), "SCORE.DAT");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Score(), 30);
  EXPECT_EQ(r[1].Score(), 20);
  {
    ScoreFile file(f.door);
    EXPECT_TRUE(file.Clear());
    EXPECT_EQ(file.Count(), 0u);
  }
  EXPECT_TRUE(Exists("score.dat"));
  EXPECT_EQ(ReadFile("score.dat"), "");
}

TEST_F(ScoreFileDir, AppendOverATrailingFragment) {
  f.door.lock_files = "N";
  WriteFile("score.dat", std::string(WithScore("A", 10).Bytes()) + "junk");
  ScoreFile file(f.door);
  ASSERT_EQ(file.Count(), 1u);
  EXPECT_TRUE(file.Write(2, WithScore("B", 20)));
  EXPECT_EQ(ReadFile("score.dat").size(), 2 * kScoreRecordSize);
  EXPECT_EQ(Aliases(ReadScoreRecords(door())), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ScoreFileDir, NothingWrittenWithoutYOrN) {
  f.door.lock_files = "X";
  {
    ScoreFile file(f.door);  // a missing file stays missing
    EXPECT_EQ(file.Count(), 0u);
    EXPECT_FALSE(file.Write(1, WithScore("A", 10)));
  }
  EXPECT_FALSE(Exists("score.dat"));
  const std::string before(WithScore("A", 10).Bytes());
  WriteFile("score.dat", before);
  {
    ScoreFile file(f.door);
    EXPECT_EQ(file.ReadAll().size(), 1u);
    EXPECT_FALSE(file.Write(1, WithScore("A", 99)));
    EXPECT_FALSE(file.Clear());
  }
  EXPECT_EQ(ReadFile("score.dat"), before);
}

TEST_F(ScoreFileDir, ScanReadsEveryRecordInChunksAndStopsWhereAsked) {
  std::string raw;
  for (int i = 1; i <= 1300; ++i) raw += std::string(WithScore("A" + std::to_string(i), int16_t(i)).Bytes());
  WriteFile("score.dat", raw + "fragment");
  ScoreReader reader(door());
  std::vector<size_t> numbers;
  reader.Scan([&](size_t number, const ScoreRecord& r) {
    EXPECT_EQ(r.Score(), int(number));
    numbers.push_back(number);
    return true;
  });
  ASSERT_EQ(numbers.size(), 1300u);  // the fragment is no record
  EXPECT_EQ(numbers.back(), 1300u);
  size_t visited = 0;
  reader.Scan([&](size_t number, const ScoreRecord&) { ++visited; return number < 700; });
  EXPECT_EQ(visited, 700u);
  ASSERT_TRUE(reader.Read(1300));
  EXPECT_EQ(reader.Read(1300)->Score(), 1300);
  EXPECT_FALSE(reader.Read(1301));  // only the fragment is there
  EXPECT_FALSE(reader.Read(0));
  f.door.lock_files = "Y";
  ScoreFile file(f.door);
  visited = 0;
  file.Scan([&](size_t, const ScoreRecord&) { return ++visited < 3; });
  EXPECT_EQ(visited, 3u);
  EXPECT_FALSE(ScoreReader(door(), "nothing.dat").Read(1));  // missing: no records
}

TEST_F(ScoreFileDir, ScanRefusesAFileLongerThanTheBoundBeforeReading) {
  // One whole record more than a record number counts, as a sparse file.
  {
    std::FILE* out = std::fopen(At("score.dat").c_str(), "w");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(::ftruncate(fileno(out), off_t((kMaxScoreRecords + 1) * kScoreRecordSize)), 0);
    std::fclose(out);
  }
  size_t visited = 0;
  const auto count = [&](size_t, const ScoreRecord&) { ++visited; return true; };
  EXPECT_EQ(testing::FailureOf([&] { ScoreReader(door()).Scan(count); }), 63);
  f.door.lock_files = "Y";
  EXPECT_EQ(testing::FailureOf([&] { ScoreFile(f.door).Scan(count); }), 63);
  EXPECT_EQ(visited, 0u);
}

// Another process holds a whole-file lock until told to let go.
class LockHolder {
 public:
  explicit LockHolder(const char* path) {
    int ready[2], release[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = open(path, O_RDWR | O_CREAT, 0644);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      int ok = fd >= 0 && fcntl(fd, F_SETLKW, &lock) == 0;
      char c = char(ok);
      (void)!write(ready[1], &c, 1);
      (void)!read(release[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 1);
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  // Returns once the other process has ended and its lock is gone.
  void Release() {
    if (pid_ <= 0) return;
    close(release_fd_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
};

TEST_F(ScoreFileDir, LockHeldElsewhereIsWaitedOutInTwoSecondSteps) {
  ASSERT_TRUE(f.Open());
  f.door.lock_files = "Y";
  LockHolder other(At("score.dat").c_str());
  // The other node lets go 5 seconds from now; the attempts come at 0, 2,
  // 4 and 6 seconds, so the fourth succeeds.
  const uint64_t start = f.fake.clock.elapsed_ticks();
  f.fake.clock.At(91, [&] { other.Release(); });
  {
    ScoreFile file(f.door);
    EXPECT_TRUE(file.Write(1, WithScore("A", 10)));
    const uint64_t waited = f.fake.clock.elapsed_ticks() - start;
    EXPECT_GE(waited, 109u);  // 6 seconds
    EXPECT_LT(waited, 112u);
  }
  EXPECT_EQ(ReadScoreRecords(door()).size(), 1u);
  EXPECT_FALSE(Exists("ZORVO.Err"));
  EXPECT_EQ(f.fake.console.local_text.find("ERROR"), std::string::npos);
}

TEST_F(ScoreFileDir, HangUpWhileWaitingForALockEndsTheSession) {
  ASSERT_TRUE(f.Open());
  f.door.lock_files = "Y";
  LockHolder other(At("score.dat").c_str());
  f.fake.clock.At(200, [&] { f.fake.link->carrier_lost = true; });
  EXPECT_TRUE(EndsSession([&] { ScoreFile file(f.door); }));
  EXPECT_FALSE(Exists("ZORVO.Err"));
}

TEST_F(ScoreFileDir, TimeRunningOutWhileWaitingForALockEndsTheSession) {
  DoorOptions o;
  o.minutes = "1";
  DoorFixture one_minute(o);
  ASSERT_TRUE(one_minute.Open());
  one_minute.door.lock_files = "Y";
  LockHolder other(At("score.dat").c_str());  // never released while the door waits
  EXPECT_TRUE(EndsSession([&] { ScoreFile file(one_minute.door); }));
  EXPECT_LT(one_minute.fake.clock.elapsed_ticks(), 18u * 70);
  EXPECT_FALSE(Exists("ZORVO.Err"));
}

TEST_F(ScoreFileDir, SessionWordAppendWaitsForTheLockToo) {
  ASSERT_TRUE(f.Open());
  f.door.lock_files = "Y";
  WriteFile("show1.dat", "");
  LockHolder other(At("show1.dat").c_str());
  f.fake.clock.At(30, [&] { other.Release(); });
  EXPECT_TRUE(AppendSessionWord(f.door, "show1.dat", "hot"));
  EXPECT_EQ(ReadSessionWords(door(), "show1.dat"), std::vector<std::string>{"hot"});
}

}  // namespace
}  // namespace zm
