// A game turn on the fake platform with the real door: registration, the
// daily check, the antonym entry and its scoring, the towns, the end of a
// round, and what happens when other nodes change the score file meanwhile.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "game/score_file.h"
#include "game/turn.h"
#include "tests/support/game_fixture.h"

namespace zm {
namespace {

using testing::GameTest;
using testing::kQuit;
using testing::kYes;

// ---- The word list ----

TEST(AcceptedWords, ListMatchAndRepetition) {
  const std::vector<Text> list = {"HOT" + std::string(21, ' '), "warm" + std::string(20, ' '),
                                  std::string(24, 'X')};
  struct Step {
    std::string entry;
    int points;
  };
  // One turn, in order.
  const Step steps[] = {
      {"HOT", 30},
      {"hot  ", 0},           // on the list, but a repetition once trimmed
      {" hot", 40},           // the list ignores the blank, repetition keeps it
      {"  warm  ", 80},       // points count the blanks as typed
      {"cold", 0},            // not on the list
      {"   ", 0},             // blanks only
      {std::string(24, 'x'), 240},
      {"Warm", 40},           // "  WARM" kept its leading blanks
      {"WARM ", 0},
  };
  AcceptedWords accepted;
  for (const Step& s : steps) EXPECT_EQ(accepted.Accept(s.entry, list), s.points) << s.entry;
  EXPECT_EQ(accepted.words(),
            (std::vector<Text>{"HOT", " HOT", "  WARM", std::string(24, 'X'), "WARM"}));
}

TEST(AcceptedWords, NoLimitOnTheNumberOfWords) {
  std::vector<Text> list;
  for (int i = 0; i < 500; ++i) list.push_back("WORD NUMBER " + std::to_string(i));
  AcceptedWords accepted;
  int total = 0;
  for (int i = 0; i < 500; ++i) total += accepted.Accept("word number " + std::to_string(i), list);
  EXPECT_EQ(accepted.words().size(), 500u);
  EXPECT_GT(total, 32767);  // the turn total is held at 32767 (SaturateTotal)
  EXPECT_EQ(SaturateTotal(total), 32767);
}

TEST(DailyCheck, NameAndDateOfAnyRecord) {
  std::vector<ScoreRecord> r = {NewScoreRecord("Mary", "M", "03-07-2026"),
                                NewScoreRecord("john smith", "J", "03-06-2026"),
                                NewScoreRecord("JOHN SMITH", "J", "03-07-2026")};
  EXPECT_TRUE(PlayedToday(r, "John Smith", "03-07-2026"));
  EXPECT_FALSE(PlayedToday(r, "John Smith", "03-08-2026"));
  EXPECT_FALSE(PlayedToday(r, "John", "03-07-2026"));
  EXPECT_TRUE(PlayedToday(r, "mary  ", "03-07-2026"));
}

// ---- Whole turns ----

class Turn : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    WriteDay(7, "cold", {"HOT", "warm", "heated", "Boiling"});
  }

  // A turn of the caller's `keys`, then the score file's one record.
  ScoreRecord PlayAndReadTheOnlyRecord(const std::string& keys) {
    Keys(keys);
    PlayTurn(f.door, "show1.dat");
    std::vector<ScoreRecord> r = ReadScoreRecords(door());
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? ScoreRecord{} : r[0];
  }
};

TEST_F(Turn, NewPlayerChoosesAliasScoresAndIsRecorded) {
  Keys("ace\"\x01\r");      // alias, with a quote and a control byte
  Keys(" ");                // rules
  Keys(" ");                // map
  Keys("hot\rhot  \r hot\rcold\r\r");
  Keys(" ");                // the words page
  Keys(kQuit + kQuit);      // no map, no list
  PlayTurn(f.door, "show1.dat");

  EXPECT_TRUE(Sent("Please Select An Alias For This Game: "));
  EXPECT_TRUE(Sent("Word For Today: COLD"));
  EXPECT_TRUE(Sent(" 30  "));   // word points of hot
  EXPECT_TRUE(Sent(" 40  "));   // of " hot"
  EXPECT_TRUE(Sent(" 70   "));  // the total
  std::vector<ScoreRecord> r = ReadScoreRecords(door());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(TrimTrailingBlanks(r[0].Field(kPlayerNameField)), "John Smith");
  EXPECT_EQ(TrimTrailingBlanks(r[0].Field(kAliasField)), "ACE'");
  EXPECT_EQ(r[0].Field(kScoreField), " 70       ");
  EXPECT_EQ(r[0].Field(kDateField), "03-07-2026  ");
  EXPECT_EQ(r[0].Field(kTownFlagsField), "YNNNNNNNN");
  EXPECT_EQ(ReadFile("show1.dat"), "\"hot\"\r\n\" hot\"\r\n");
}

TEST_F(Turn, ShorterPointsDoNotLeaveDigitsOfTheLongerBehind) {
  Keys("ace\r  ");
  Keys("boiling\rhot\r\r");  // 70, then 30 in the same field
  Keys(" " + kQuit + kQuit);
  PlayTurn(f.door, "show1.dat");
  EXPECT_TRUE(Sent(" 70  "));
  EXPECT_TRUE(Sent(" 30  "));
  EXPECT_TRUE(Sent(" 100  "));
}

TEST_F(Turn, ReturningPlayerKeepsAliasAndTowns) {
  WriteScores({Player("Mary Jones", "MJ", 400, "03-06-2026", "YYNNNNNNN"),
               Player("john smith", "ACE", 950, "03-06-2026", "YYNNNYNNN")});
  Keys("  ");                     // rules, map
  Keys("heated\r\r");             // 60 points
  Keys(" " + kQuit + kQuit);
  PlayTurn(f.door, "show1.dat");

  EXPECT_FALSE(Sent("Please Select An Alias"));
  std::vector<ScoreRecord> r = ReadScoreRecords(door());
  ASSERT_EQ(r.size(), 2u);  // rewritten in place, nothing appended
  EXPECT_EQ(TrimTrailingBlanks(r[1].Field(kAliasField)), "ACE");
  EXPECT_EQ(r[1].Score(), 1010);
  EXPECT_EQ(r[1].Field(kTownFlagsField), "YYYNNYNNN");  // town 6 stays
  EXPECT_EQ(TrimTrailingBlanks(r[1].Field(kPlayerNameField)), "John Smith");  // as the BBS gives it now
  EXPECT_EQ(r[0].Score(), 400);
}

TEST_F(Turn, MapShowsTheCallersTowns) {
  WriteScores({Player("JOHN SMITH", "ACE", 2000, "03-06-2026", "YYYYNNNNN")});
  Keys("  \r" + kQuit + kQuit);
  PlayTurn(f.door, "show1.dat");
  // Town 1 captured at 6,10; town 5 unclaimed at 14,5 (ANSI cursor moves).
  EXPECT_TRUE(Sent("\x1b[6;10HCaptured"));
  EXPECT_TRUE(Sent("\x1b[14;5HUnclaimed"));
  EXPECT_EQ(SentCount("Captured"), 4u);
  EXPECT_EQ(SentCount("Unclaimed"), 5u);
}

TEST_F(Turn, SecondTurnTheSameDayIsRefusedEvenInOtherCase) {
  const ScoreRecord played = Player("john SMITH", "ACE", 300, "03-07-2026");
  WriteScores({played});
  PlayTurn(f.door, "show1.dat");  // no key needed
  EXPECT_TRUE(Sent("Sorry...You've Already Had Your Turn Today!"));
  EXPECT_FALSE(Sent("Word For Today"));
  EXPECT_EQ(ReadFile("score.dat"), std::string(played.Bytes()));
}

TEST_F(Turn, NewPlayerRecordBarsASecondTurnThatDay) {
  Keys("ace\r");
  Keys("  ");
  // The caller hangs up in the middle of the entry.
  f.fake.clock.At(5, [&] { f.fake.link->carrier_lost = true; });
  EXPECT_TRUE(testing::EndsSession([&] { PlayTurn(f.door, "show1.dat"); }));
  std::vector<ScoreRecord> r = ReadScoreRecords(door());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Score(), 0);
  EXPECT_EQ(r[0].Field(kScoreField), std::string(10, '\0'));
  EXPECT_TRUE(PlayedToday(r, "JOHN SMITH", "03-07-2026"));
}

TEST_F(Turn, SevenThousandEndsTheRound) {
  WriteScores({Player("Mary Jones", "MJ", 400, "03-06-2026"),
               Player("JOHN SMITH", "ACE", 6990, "03-06-2026", "YYYYYYYYN")});
  Keys("  hot\r\r " + kQuit + kQuit);
  PlayTurn(f.door, "show1.dat");
  EXPECT_EQ(ReadFile("round.dat"), "\"ACE" + std::string(22, ' ') + "\",\" 7020     \"\r\n");
  EXPECT_TRUE(ReadScoreRecords(door()).empty());  // every score cleared
  EXPECT_EQ(ReadFile("score.dat"), "");
}

TEST_F(Turn, ZeroTurnCapturesTownOne) {
  WriteScores({NewScoreRecord("JOHN SMITH", "ACE", "03-06-2026")});  // never finished
  Keys("  \r");
  PlayTurn(f.door, "show1.dat");
  EXPECT_TRUE(Sent("Better Luck Next Time........"));
  std::vector<ScoreRecord> r = ReadScoreRecords(door());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Field(kScoreField), " 0        ");
  EXPECT_EQ(r[0].Field(kTownFlagsField), "YNNNNNNNN");
}

TEST_F(Turn, MissingDayFilesAreFailure53) {
  f.fake.clock.date = "03-05-2026";
  Keys("ace\r  hot\r\r");
  EXPECT_EQ(testing::FailureOf([&] { PlayTurn(f.door, "show1.dat"); }), 53);
  EXPECT_FALSE(Exists("ant5.dat"));  // nothing created in their place
  EXPECT_FALSE(Exists("anwd5.dat"));
  EXPECT_FALSE(Sent("Make Antonyms"));
}

TEST_F(Turn, NothingWrittenWhenLockFilesIsNeitherYNorN) {
  f.door.lock_files = "X";
  WriteScores({Player("JOHN SMITH", "ACE", 6990, "03-06-2026", "YYYYYYYYN")});
  const std::string before = ReadFile("score.dat");
  WriteFile("show1.dat", "");
  Keys("  hot\r\r");
  PlayTurn(f.door, "show1.dat");
  EXPECT_EQ(ReadFile("score.dat"), before);
  EXPECT_EQ(ReadFile("show1.dat"), "");
  EXPECT_FALSE(Exists("round.dat"));  // the unwritten record ends no round
}

// ---- Other nodes in the same directory ----

TEST_F(Turn, RecordGoneBecauseAnotherNodeEndedTheRound) {
  WriteScores({Player("JOHN SMITH", "ACE", 3000, "03-06-2026", "YYYYYNNNN")});
  Keys("  hot\rheated\r\r " + kQuit + kQuit);
  // While the caller types, another node ends the round and a new player
  // starts the next one.
  f.fake.clock.At(5, [&] { WriteScores({Player("Mary Jones", "MJ", 50, "03-07-2026")}); });
  PlayTurn(f.door, "show1.dat");
  std::vector<ScoreRecord> r = ReadScoreRecords(door());
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(TrimTrailingBlanks(r[0].Field(kAliasField)), "MJ");
  EXPECT_EQ(TrimTrailingBlanks(r[1].Field(kAliasField)), "ACE");  // alias kept
  EXPECT_EQ(r[1].Score(), 90);                                      // this turn only
  EXPECT_EQ(r[1].Field(kTownFlagsField), "YNNNNNNNN");              // from 90 alone
}

TEST_F(Turn, UpdateMadeByAnotherNodeDuringTheTurnIsKept) {
  WriteScores({Player("Mary Jones", "MJ", 100, "03-06-2026"),
               Player("JOHN SMITH", "ACE", 200, "03-06-2026")});
  Keys("  hot\r\r " + kQuit + kQuit);
  // Mary finishes a turn on another node meanwhile, and a new player joins.
  f.fake.clock.At(5, [&] {
    WriteScores({Player("Mary Jones", "MJ", 500, "03-07-2026", "YYNNNNNNN"),
                 Player("JOHN SMITH", "ACE", 200, "03-06-2026"),
                 Player("Zed", "Z", 0, "03-07-2026")});
  });
  PlayTurn(f.door, "show1.dat");
  std::vector<ScoreRecord> r = ReadScoreRecords(door());
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].Score(), 500);
  EXPECT_EQ(r[1].Score(), 230);
  EXPECT_EQ(TrimTrailingBlanks(r[2].Field(kAliasField)), "Z");
}

TEST_F(Turn, SameCallerRegisteredOnAnotherNodeIsNotAppendedTwice) {
  // Registered elsewhere between this node's search and its write.
  const ScoreRecord other = Player("JOHN SMITH", "FIRST", 0, "03-07-2026");
  WriteScores({other});
  ScoreRecord got = RegisterPlayer(f.door, NewScoreRecord("John Smith", "SECOND", "03-07-2026"));
  EXPECT_EQ(TrimTrailingBlanks(got.Field(kAliasField)), "FIRST");
  EXPECT_EQ(ReadScoreRecords(door()).size(), 1u);
}

TEST_F(Turn, TwoNodesAtOnceNeverShareARecordNumberNorLoseAnUpdate) {
  // Two processes, each a node registering and scoring its own players as
  // fast as it can, all through the one lock.
  constexpr int kPlayers = 150;
  pid_t nodes[2];
  for (int node = 0; node < 2; ++node) {
    nodes[node] = fork();
    if (nodes[node] == 0) {
      testing::DoorFixture g;
      if (!g.Open()) _exit(2);
      g.door.lock_files = "Y";
      for (int i = 0; i < kPlayers; ++i) {
        g.session.UserName = "Node" + std::to_string(node) + " Player" + std::to_string(i);
        ScoreRecord held = RegisterPlayer(
            g.door, NewScoreRecord(g.session.UserName, "A", "03-07-2026"));
        FinishTurn(g.door, held, int16_t(10 * (i + 1)), "03-07-2026");
      }
      _exit(0);
    }
  }
  for (pid_t pid : nodes) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<ScoreRecord> r = ReadScoreRecords(door());
  ASSERT_EQ(r.size(), size_t(2 * kPlayers));
  for (int node = 0; node < 2; ++node) {
    for (int i = 0; i < kPlayers; ++i) {
      const std::string name = "Node" + std::to_string(node) + " Player" + std::to_string(i);
      int found = 0;
      for (const ScoreRecord& rec : r) {
        if (IsPlayer(rec, name)) {
          ++found;
          EXPECT_EQ(rec.Score(), 10 * (i + 1)) << name;
        }
      }
      EXPECT_EQ(found, 1) << name;
    }
  }
}

TEST_F(Turn, DelCorrectsAnEntryAsBackspaceDoes) {
  WriteDay(7, "correct", {"INCORRECT", "WRONG"});
  // DEL, the Backspace of most terminals.
  ScoreRecord r = PlayAndReadTheOnlyRecord("ace\r  incorrectt\x7f\r\r " + kQuit + kQuit);
  EXPECT_TRUE(Sent(" 90  "));
  EXPECT_EQ(r.Score(), 90);
  EXPECT_EQ(ReadFile("show1.dat"), "\"incorrect\"\r\n");
}

TEST_F(Turn, ControlBytesOfTheDropFileNameAreNeverStored) {
  f.session.UserName = "John\x1b[2J\x07Smith";
  ScoreRecord r = PlayAndReadTheOnlyRecord("ace\r  hot\r\r " + kQuit + kQuit);
  EXPECT_EQ(TrimTrailingBlanks(r.Field(kPlayerNameField)), "John [2J Smith");
  // The same caller finds the record the next day.
  f.fake.clock.date = "03-08-2026";
  WriteDay(8, "cold", {"HOT"});
  EXPECT_EQ(PlayAndReadTheOnlyRecord("  hot\r\r " + kQuit + kQuit).Score(), 60);
}

TEST_F(Turn, RecordStoredWithControlBytesStillFindsItsPlayer) {
  // Written before names were cleaned: the raw ESC is in the file.
  f.session.UserName = "John\x1bSmith";
  WriteScores({Player("John\x1bSmith", "ACE", 100, "03-06-2026")});
  ScoreRecord r = PlayAndReadTheOnlyRecord("  hot\r\r " + kQuit + kQuit);
  EXPECT_FALSE(Sent("Please Select An Alias"));
  EXPECT_EQ(r.Score(), 130);
  EXPECT_EQ(TrimTrailingBlanks(r.Field(kPlayerNameField)), "John Smith");
}

TEST_F(Turn, LongCallerNameFindsItsRecord) {
  f.session.UserName = "Bartholomew Fitzgerald-Smythe";
  WriteScores({Player("Bartholomew Fitzgerald-Smythe", "BF", 100, "03-06-2026")});
  Keys("  hot\r\r " + kQuit + kQuit);
  PlayTurn(f.door, "show1.dat");
  std::vector<ScoreRecord> r = ReadScoreRecords(door());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Score(), 130);
  EXPECT_EQ(r[0].Field(kPlayerNameField), "Bartholomew Fitzgerald-Sm");
}

// ---- The score file's bytes, whole, after each kind of turn ----

// One record spelled out field by field, padded as the file stores it.
std::string RawRecord(const std::string& name, const std::string& alias, const std::string& score,
                      const std::string& date, const std::string& flags) {
  std::string raw = PadToWidth(name, 25) + PadToWidth(alias, 25);
  raw += score.size() == 10 ? score : PadToWidth(score, 10);
  return raw + PadToWidth(date, 12) + flags;
}

TEST_F(Turn, ScoreFileBytesAfterEachKindOfTurn) {
  const std::string mary = RawRecord("Mary Jones", "MJ", " 400", "03-06-2026", "YYNNNNNNN");
  const std::string zed = RawRecord("Zed", "Z", std::string(10, '\0'), "03-05-2026", "NNNNNNNNN");
  const std::string john = RawRecord("john smith", "ACE", " 950", "03-06-2026", "YYNNNYNNN");
  const std::string john_today = RawRecord("JOHN SMITH", "TWO", " 10", "03-07-2026", "YNNNNNNNN");
  const std::string winner = RawRecord("JOHN SMITH", "ACE", " 6990", "03-06-2026", "YYYYYYYYN");
  const std::string fragment(40, 'q');  // a torn append from long ago
  struct Case {
    const char* name;
    std::string lock_files;
    std::string before;
    std::string keys;
    std::string after;
  };
  const std::string play = "  heated\r\r " + kQuit + kQuit;  // rules, map, 60 points
  const Case cases[] = {
      {"new player appended over a fragment", "Y", mary + zed + fragment,
       "ace\r" + play,
       mary + zed + RawRecord("John Smith", "ACE", " 60", "03-07-2026", "YNNNNNNNN")},
      {"new player into a missing file", "Y", "", "ace\r" + play,
       RawRecord("John Smith", "ACE", " 60", "03-07-2026", "YNNNNNNNN")},
      {"returning player rewritten in place, the later copy untouched", "Y",
       mary + john + zed + john, play,
       mary + RawRecord("John Smith", "ACE", " 1010", "03-07-2026", "YYYNNYNNN") + zed + john},
      {"the same without locking", "N", mary + john + zed, play,
       mary + RawRecord("John Smith", "ACE", " 1010", "03-07-2026", "YYYNNYNNN") + zed},
      {"a later copy already played today refuses the turn", "Y", mary + john + john_today,
       "", mary + john + john_today},
      {"a won round cuts the file", "Y", mary + winner + zed, "  hot\r\r " + kQuit + kQuit, ""},
      {"nothing written without Y or N", "X", mary + john, play, mary + john},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.fake.link->sent.clear();
    f.door.lock_files = c.lock_files;
    if (c.before.empty()) {
      ::unlink(At("score.dat").c_str());
    } else {
      WriteFile("score.dat", c.before);
    }
    Keys(c.keys);
    PlayTurn(f.door, "show1.dat");
    EXPECT_EQ(ReadFile("score.dat"), c.after);
    f.fake.link->PurgeInput();
  }
}

}  // namespace
}  // namespace zm
