// The end-of-turn summary and the three reading screens of the menu, on the
// fake platform with the real door: pages, order, and the empty cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/info_screens.h"
#include "game/summary.h"
#include "tests/support/game_fixture.h"

namespace zm {
namespace {

using testing::GameTest;
using testing::kQuit;
using testing::kYes;

TEST(Pages, SizesOfPages) {
  EXPECT_EQ(PageSizes(0, 8), std::vector<size_t>{});
  EXPECT_EQ(PageSizes(8, 8), std::vector<size_t>{8});
  EXPECT_EQ(PageSizes(9, 8), (std::vector<size_t>{8, 1}));
  EXPECT_EQ(PageSizes(20, 9), (std::vector<size_t>{9, 9, 2}));
  EXPECT_EQ(PageSizes(10, 9), (std::vector<size_t>{9, 1}));
}

// ---- Summary ----

class Summary : public GameTest {
 protected:
  void Words(int count) {
    std::string raw;
    for (int i = 1; i <= count; ++i) raw += "\"word" + std::to_string(i) + "\"\r\n";
    WriteFile("show1.dat", raw);
  }
  void Run() {
    RunSummary(f.door, "show1.dat", Player("JOHN SMITH", "ACE", 150, "03-07-2026", "YYNNNNNNN"),
               "03-07-2026");
  }
};

TEST_F(Summary, NoAcceptedWordGetsTheConsolationOnly) {
  WriteFile("show1.dat", "");
  const uint64_t start = f.fake.clock.elapsed_ticks();
  Run();  // no key needed
  EXPECT_TRUE(Sent("Better Luck Next Time........"));
  EXPECT_FALSE(Sent("Would You Like"));
  EXPECT_GE(f.fake.clock.elapsed_ticks() - start, 36u);
}

TEST_F(Summary, EightWordsFillOnePage) {
  Words(8);
  Keys(" " + kQuit + kQuit);
  Run();
  EXPECT_EQ(SentCount(" Words For This Session "), 1u);
  EXPECT_TRUE(Sent("WORD8" + std::string(19, ' ')));
}

TEST_F(Summary, NinthWordStartsASecondPage) {
  Words(9);
  Keys("  " + kQuit + kQuit);
  Run();
  EXPECT_EQ(SentCount(" Words For This Session "), 2u);
  EXPECT_LT(SentAt("WORD8"), SentAt("WORD9"));
  EXPECT_GT(SentAt("WORD9"), f.fake.link->sent.rfind(" Words For This Session "));
}

TEST_F(Summary, WordIsShownUpperCasedAs24Columns) {
  WriteFile("show1.dat", "\"cold  \"\r\n\"" + std::string(30, 'z') + "\"\r\n");
  Keys(" " + kQuit + kQuit);
  Run();
  // Bright white on red, 24 columns.
  EXPECT_TRUE(Sent("\x1b[1;37;41mCOLD" + std::string(20, ' ')));
  EXPECT_TRUE(Sent("\x1b[1;37;41m" + std::string(24, 'Z') + "\x1b"));
}

TEST_F(Summary, YesAtFirstQuestionShowsTheMapQuitSkipsIt) {
  Words(1);
  Keys(" " + kYes + " " + kQuit);
  Run();
  EXPECT_TRUE(Sent("Would You Like To See How Many Cities You've Conquered?"));
  EXPECT_EQ(SentCount("Captured"), 2u);
  EXPECT_EQ(SentCount("Unclaimed"), 7u);
  EXPECT_TRUE(Sent("Would You Like To See The Complete Word List For Today?"));
}

TEST_F(Summary, QuitAtFirstQuestionGoesStraightToTheSecond) {
  Words(1);
  Keys(" " + kQuit + kQuit);
  Run();
  EXPECT_FALSE(Sent("Captured"));
  EXPECT_TRUE(Sent("Would You Like To See The Complete Word List For Today?"));
  EXPECT_FALSE(Sent("Antonym List For:"));
}

TEST_F(Summary, TwentyAntonymsShowNineNineAndTwoFromTheLast) {
  std::vector<std::string> list;
  for (int i = 1; i <= 20; ++i) list.push_back("  ant" + std::to_string(i));
  WriteDay(7, "cold", list);
  Words(1);
  Keys(" " + kQuit + kYes + "   ");
  Run();
  const std::string& sent = f.fake.link->sent;
  const std::string heading = "Antonym List For: 03-07-2026";
  EXPECT_EQ(SentCount(heading), 3u);
  // Records on each page, found between the headings.
  std::vector<size_t> starts;
  for (size_t at = 0; (at = sent.find(heading, at)) != std::string::npos; at += heading.size()) {
    starts.push_back(at);
  }
  starts.push_back(sent.size());
  std::vector<int> per_page;
  for (size_t p = 0; p + 1 < starts.size(); ++p) {
    std::string page = sent.substr(starts[p], starts[p + 1] - starts[p]);
    int n = 0;
    for (size_t at = 0; (at = page.find("mant", at)) != std::string::npos; ++at) ++n;
    per_page.push_back(n);
  }
  EXPECT_EQ(per_page, (std::vector<int>{9, 9, 2}));
  // Leading blanks removed, the last record first.
  EXPECT_LT(SentAt("mant20 "), SentAt("mant19 "));
  EXPECT_LT(SentAt("mant12 "), SentAt("mant11 "));
  EXPECT_GT(SentAt("mant1 "), starts[2]);
}

TEST_F(Summary, EmptyAntonymFileIsInputPastEndOfFile) {
  WriteDay(7, "cold", {});
  Words(1);
  Keys(" " + kQuit + kYes);
  EXPECT_EQ(testing::FailureOf([&] { Run(); }), 62);
}

TEST_F(Summary, ShowsOnlyThisNodesWords) {
  Words(2);
  WriteFile("show2.dat", "\"othernode\"\r\n");
  Keys(" " + kQuit + kQuit);
  Run();
  EXPECT_FALSE(Sent("OTHERNODE"));
}

// ---- Score list ----

class ScoreList : public GameTest {};

TEST_F(ScoreList, HighestFirst) {
  WriteScores({Player("a", "THREEHUNDRED", 300, "03-01-2026"),
               Player("b", "TWELVEHUNDRED", 1200, "03-02-2026"),
               Player("c", "FIFTY", 50, "03-03-2026")});
  Keys(" ");
  ShowScoreList(f.door);
  EXPECT_LT(SentAt("TWELVEHUNDRED"), SentAt("THREEHUNDRED"));
  EXPECT_LT(SentAt("THREEHUNDRED"), SentAt("FIFTY"));
  EXPECT_EQ(SentCount("NAME                     SCORE      DATE      "), 1u);
}

TEST_F(ScoreList, TenPlayersOnTwoPages) {
  std::vector<ScoreRecord> r;
  for (int i = 0; i < 10; ++i) r.push_back(Player("p", "P" + std::to_string(i), int16_t(100 * i), "03-01-2026"));
  WriteScores(r);
  Keys("  ");
  ShowScoreList(f.door);
  EXPECT_EQ(SentCount("=============================================="), 2u);
  // The lowest total is alone on the second page.
  EXPECT_GT(SentAt("P0 "), f.fake.link->sent.rfind("NAME     "));
  EXPECT_LT(SentAt("P1 "), f.fake.link->sent.rfind("NAME     "));
}

TEST_F(ScoreList, ManyPlayersAcrossChunksInTheOrderOfTheSort) {
  // More records than one read of the file holds; totals repeat, so the
  // order of equal totals counts too.
  std::vector<ScoreRecord> r;
  for (int i = 0; i < 1500; ++i) {
    r.push_back(Player("p", "P" + std::to_string(i), int16_t((i * 37) % 400), "03-01-2026"));
  }
  WriteScores(r);
  std::vector<ScoreRecord> sorted = r;
  SortByScore(sorted);
  Keys(" ");
  f.fake.clock.At(1, [&] { f.fake.link->carrier_lost = true; });  // one page is enough
  testing::EndsSession([&] { ShowScoreList(f.door); });
  size_t at = 0;
  for (size_t k = 0; k < 9; ++k) {
    const std::string line = ScoreListLine(sorted[sorted.size() - 1 - k]);
    const size_t found = f.fake.link->sent.find(line, at);
    ASSERT_NE(found, std::string::npos) << k;
    at = found;
  }
}

TEST_F(ScoreList, RecordsCutAwayBetweenPagesLeaveTheirLinesEmpty) {
  std::vector<ScoreRecord> r;
  for (int i = 0; i < 12; ++i) r.push_back(Player("p", "P" + std::to_string(i) + "X", int16_t(100 * i), "03-01-2026"));
  WriteScores(r);
  // Another node ends the round while the first page is shown.
  f.fake.clock.At(1, [&] { WriteFile("score.dat", ""); Keys("  "); });
  ShowScoreList(f.door);
  EXPECT_TRUE(Sent("P11X"));
  EXPECT_TRUE(Sent("P3X"));
  EXPECT_FALSE(Sent("P2X"));  // the second page's players are gone
  EXPECT_EQ(SentCount("=============================================="), 2u);
}

TEST_F(ScoreList, LineLayout) {
  EXPECT_EQ(ScoreListLine(Player("x", "JOHN", 1230, "03-07-2026")),
            "JOHN" + std::string(21, ' ') + "1230     03-07-2026  ");
  // Never finished a turn: the field of NUL bytes shows as a total of 0,
  // in the same layout, and no NUL reaches the caller.
  const std::string line = ScoreListLine(NewScoreRecord("x", "NEW", "03-07-2026"));
  EXPECT_EQ(line, "NEW" + std::string(22, ' ') + "0" + std::string(8, ' ') + "03-07-2026  ");
  EXPECT_EQ(line, ScoreListLine(Player("x", "NEW", 0, "03-07-2026")));
}

TEST_F(ScoreList, ControlBytesOfARecordNeverReachTheCaller) {
  // An edited or damaged score file: ESC [ 2 J and a bell in the alias, ESC
  // in the date and the flags, a name that came with control bytes.
  ScoreRecord evil = Player("John\x1b[5mSmith", "EVIL", 500, "03-07-2026");
  std::copy_n("EVIL\x1b[2J\x07", 9, evil.bytes.begin() + long(kAliasField.offset));
  evil.bytes[kDateField.offset + 10] = '\x1b';
  evil.bytes[kTownFlagsField.offset] = '\x1b';
  WriteScores({evil, Player("b", "PLAIN", 100, "03-07-2026")});
  const std::string before = ReadFile("score.dat");
  Keys(" ");
  ShowScoreList(f.door);
  EXPECT_TRUE(Sent("EVIL [2J" + std::string(17, ' ') + "500" + std::string(6, ' ') +
                   "03-07-2026  "));
  EXPECT_EQ(f.fake.link->sent.find('\x07'), std::string::npos);
  EXPECT_FALSE(Sent("EVIL\x1b"));
  EXPECT_FALSE(Sent("2026\x1b"));
  EXPECT_EQ(ReadFile("score.dat"), before);  // the file's bytes stay as they were
}

TEST_F(ScoreList, NoScoresYet) {
  ShowScoreList(f.door);
  EXPECT_TRUE(Sent("Sorry, No Scores Available At This Time......"));
  WriteFile("score.dat", std::string(80, 'x'));  // a fragment is no record
  ShowScoreList(f.door);
  EXPECT_EQ(SentCount("Sorry, No Scores Available At This Time......"), 2u);
}

// ---- Last-round winner ----

class Winner : public GameTest {};

TEST_F(Winner, AfterARoundWonByJohn) {
  WriteRoundFile(door(), Player("x", "JOHN", 7010, "03-07-2026"));
  Keys(" ");
  ShowLastWinner(f.door);
  EXPECT_TRUE(Sent("\x1b[11;7HLAST ROUND ZORVO WINNER: JOHN WITH 7010 POINTS \r\n"));
}

TEST_F(Winner, ControlBytesOfTheRoundFileNeverReachTheCaller) {
  WriteFile("round.dat", "\"EVIL\x1b[2J\x07\",\" 7010\x1b\"\r\n");
  Keys(" ");
  ShowLastWinner(f.door);
  EXPECT_TRUE(Sent("LAST ROUND ZORVO WINNER: EVIL [2J  WITH 7010  POINTS \r\n"));
}

TEST_F(Winner, BeforeAnyRoundHasEndedTheSessionGoesOn) {
  Keys(" ");
  ShowLastWinner(f.door);  // returns: no failure, no end of session
  EXPECT_TRUE(Sent("NO ROUND OF ZORVO MERLA HAS BEEN WON YET"));
  EXPECT_FALSE(Exists("ZORVO.Err"));
  EXPECT_FALSE(Exists("round.dat"));
  for (const std::string raw : {"", "garbage\r\n"}) {
    WriteFile("round.dat", raw);
    Keys(" ");
    ShowLastWinner(f.door);
  }
  EXPECT_EQ(SentCount("NO ROUND OF ZORVO MERLA HAS BEEN WON YET"), 3u);
}

// ---- Help ----

class Help : public GameTest {};

TEST_F(Help, TextThenCentredPrompt) {
  WriteFile("help.txt", "How to play Zorvo Merla.\r\n");
  // The key comes once the text is out (the viewer takes keys sent while it
  // shows the text).
  f.fake.clock.At(1, [&] { Keys(" "); });
  ShowHelp(f.door);
  EXPECT_TRUE(Sent("How to play Zorvo Merla."));
  EXPECT_TRUE(Sent("\x1b[1m\x1b[37mPress Any Key to Continue"));
  EXPECT_LT(SentAt("How to play"), SentAt("Press Any Key to Continue"));
}

TEST_F(Help, MissingHelpGivesTheNotice) {
  Keys(" ");
  ShowHelp(f.door);
  EXPECT_TRUE(Sent(f.door.messages[NoFileMsg]));
  EXPECT_TRUE(Sent("Press Any Key to Continue"));
}

}  // namespace
}  // namespace zm
