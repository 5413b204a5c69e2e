// The real door, started as a BBS starts it, played from end to end: a
// whole first game in each emulation, a returning player, a second run on
// the same day, and a round won. Every step compares the caller's screen
// with the sysop's (E2eSession::Step); at the end the game's files are
// compared byte for byte with what they must hold.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/e2e.h"

namespace zm::testing {
namespace {

const std::string kRight = "\x1b[C";
const std::string kLeft = "\x1b[D";

std::string Upper(std::string s) {
  for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Field(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) {
    ++n;
  }
  return n;
}

// "Points" as the game writes them: a blank, then the digits.
std::string Points(int n) { return " " + std::to_string(n); }

// Where `sent` holds a number line from `from` on: the blank and the
// digits, blanks over the old digits, the line end.
size_t FindNumberLine(const std::string& sent, int n, size_t from) {
  for (size_t p = sent.find(Points(n), from); p != std::string::npos;
       p = sent.find(Points(n), p + 1)) {
    size_t end = sent.find_first_not_of(' ', p + Points(n).size());
    if (end != std::string::npos && sent.compare(end, 2, "\r\n") == 0) return p;
  }
  return std::string::npos;
}

// The shortest antonym of the day (the longest when `longest`).
std::string PickAntonym(const DayWords& day, bool longest = false) {
  std::string pick = day.antonyms.at(0);
  for (const std::string& w : day.antonyms) {
    if (longest ? w.size() > pick.size() : w.size() < pick.size()) pick = w;
  }
  return pick;
}

// Title screen, then the main menu.
void ToMenu(E2eSession& s) {
  ASSERT_TRUE(s.Await("Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
}

// Through the rules, the map and the word screen of a turn, from the menu
// (`keys` "1" for a player who has an alias) or from the alias prompt
// (`keys` the alias and Enter). Checks the towns on the map.
void ToWordScreen(E2eSession& s, const std::string& keys, const DayWords& day, int towns) {
  ASSERT_TRUE(s.Step(Side::kCaller, keys, "Press Any Key To Continue"));
  EXPECT_TRUE(s.CallerShows("Player Taking Possession Wins The Game."));
  ASSERT_TRUE(s.Step(Side::kCaller, " ", "Press Any Key to Continue"));
  EXPECT_EQ(Count(s.StepBytes(), "Captured\r\n"), towns) << s.Dump();
  EXPECT_EQ(Count(s.StepBytes(), "Unclaimed\r\n"), 9 - towns) << s.Dump();
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", "Make Antonyms For The Above Word: "));
  EXPECT_TRUE(s.CallerShows("Word For Today: " + day.word)) << s.Dump();
}

// One entry of the turn, and what it scored: a new word shows its points
// and the new turn total (each a blank and the digits, then a line end);
// anything else shows no number. `positioned`: the caller's terminal takes
// cursor codes, so the numbers stand in their boxes on row 11.
void Enter(E2eSession& s, const std::string& entry, int word_points, int total, bool accepted,
           bool positioned) {
  ASSERT_TRUE(s.Step(Side::kCaller, entry + "\r", "Make Antonyms For The Above Word: "))
      << "entry \"" << entry << "\"";
  const std::string sent = s.StepBytes();
  const size_t points_at = FindNumberLine(sent, word_points, 0);
  if (accepted) {
    EXPECT_NE(points_at, std::string::npos) << "\"" << entry << "\" scores " << word_points;
    EXPECT_NE(FindNumberLine(sent, total, points_at + 1), std::string::npos)
        << "\"" << entry << "\" makes the total " << total;
  } else {
    EXPECT_EQ(points_at, std::string::npos) << "\"" << entry << "\" scores nothing";
  }
  if (positioned) {
    EXPECT_EQ(s.CallerRow(11).substr(13, 5), Field(Points(word_points), 5)) << s.Dump();
    EXPECT_EQ(s.CallerRow(11).substr(65, 6), Field(Points(total), 6)) << s.Dump();
  }
}

// At question 1 or 2 of the summary: Right and Left move the light bar,
// Enter takes it.
void Answer(E2eSession& s, bool yes, const std::string& then) {
  ASSERT_TRUE(s.Step(Side::kCaller, kRight, "Quit"));
  EXPECT_TRUE(s.CallerShows("[Quit]")) << s.Dump();
  if (yes) {
    ASSERT_TRUE(s.Step(Side::kCaller, kLeft, "Yes"));
    EXPECT_TRUE(s.CallerShows("[Yes]")) << s.Dump();
  }
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", then));
}

// ---- A whole first game, in each emulation ----

class WholeGame : public ::testing::TestWithParam<Emulation> {};

TEST_P(WholeGame, FromTheTitleToTheBbs) {
  const Emulation emulation = GetParam();
  CallerInfo caller;
  caller.emulation = emulation;
  const std::string dir = MakeGameDir(std::string("game_") + EmulationName(emulation), caller);
  WriteBytes(dir + "/show1.dat", "\"LEFT OVER\"\r\n");  // emptied at start-up
  const DayWords day = TodaysWords(dir);
  ASSERT_FALSE(day.antonyms.empty());
  const std::string word = PickAntonym(day);
  const int n = int(word.size());

  E2eSession s(dir, emulation);
  ToMenu(s);
  if (HasFatalFailure()) return;

  // Choice 3 before any round was won.
  ASSERT_TRUE(s.Step(Side::kCaller, "3", "Press Any Key to Continue"));
  EXPECT_TRUE(s.CallerShows("NO ROUND OF ZORVO MERLA HAS BEEN WON YET")) << s.Dump();
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));

  // Help, page by page: Enter and Y go on (Y echoed), N stops.
  ASSERT_TRUE(s.Step(Side::kCaller, "4", "More "));
  EXPECT_TRUE(s.CallerShows("Press S to Stop or P to Pause")) << s.Dump();
  EXPECT_NE(s.CallerRow(23).find("More Y/n?"), std::string::npos) << s.Dump();
  // The prompt is erased with 12 backspaces; Y is echoed before them,
  // Enter is not.
  const std::string erase(12, '\b');
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", "More "));
  EXPECT_EQ(s.StepBytes().substr(0, s.StepBytes().find(erase)).find('Y'), std::string::npos);
  ASSERT_TRUE(s.Step(Side::kCaller, "y", "More "));
  EXPECT_EQ(s.StepBytes().substr(0, 1), "Y");
  ASSERT_TRUE(s.Step(Side::kCaller, "n", "Press Any Key to Continue"));
  EXPECT_EQ(s.StepBytes().find("More "), std::string::npos) << "N ends the text";
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));

  // The turn: a new player chooses an alias.
  ASSERT_TRUE(s.Step(Side::kCaller, "1", "Please Select An Alias For This Game: "));
  ToWordScreen(s, "Ace\r", day, 0);
  if (HasFatalFailure()) return;

  // An antonym; the same with trailing blanks (a repetition); the same
  // after a blank (a new word: the blank counts); a word not on the list.
  const bool positioned = emulation != Emulation::kAscii;
  Enter(s, Lower(word), 10 * n, 10 * n, true, positioned);
  if (HasFatalFailure()) return;
  Enter(s, Lower(word) + "  ", 10 * n, 10 * n, false, positioned);
  if (HasFatalFailure()) return;
  Enter(s, " " + Lower(word), 10 * (n + 1), 10 * (2 * n + 1), true, positioned);
  if (HasFatalFailure()) return;
  Enter(s, "qqqq", 10 * (n + 1), 10 * (2 * n + 1), false, positioned);
  if (HasFatalFailure()) return;
  const int total = 10 * (2 * n + 1);

  // The empty entry ends the turn: this session's words.
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", "Press Any Key to Continue"));
  EXPECT_TRUE(s.CallerShows(" Words For This Session ")) << s.Dump();
  // Each word as a bar of 24 characters, upper-cased, as typed.
  const std::string bar1 = Field(Upper(word), 24), bar2 = Field(" " + Upper(word), 24);
  EXPECT_NE(s.StepBytes().find(bar1), std::string::npos);
  EXPECT_NE(s.StepBytes().find(bar2), std::string::npos);
  if (positioned) {
    EXPECT_EQ(s.CallerRow(6).substr(28, 24), bar1) << s.Dump();
    EXPECT_EQ(s.CallerRow(7).substr(28, 24), bar2) << s.Dump();
    EXPECT_EQ(s.CallerRow(8).substr(28, 24), std::string(24, ' ')) << "two words only";
  }

  // Question 1: Yes shows the towns now held.
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Would You Like To See How Many Cities"));
  EXPECT_NE(s.CallerRow(16).find("[Yes]"), std::string::npos) << s.Dump();
  Answer(s, true, "Press Any Key to Continue");
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(s.StepBytes(), "Captured\r\n"), TownsHeld(total));
  EXPECT_EQ(Count(s.StepBytes(), "Unclaimed\r\n"), 9 - TownsHeld(total));

  // Question 2: Yes pages through today's list, last record first, nine a
  // page; the ASCII caller says Quit.
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "The Complete Word List For Today?"));
  if (emulation == Emulation::kAscii) {
    Answer(s, false, "Your choice:");
    if (HasFatalFailure()) return;
  } else {
    Answer(s, true, "Press Any Key To Continue");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(s.CallerShows("Antonym List For: " + DateText())) << s.Dump();
    const size_t pages = (day.antonyms.size() + 8) / 9;
    for (size_t page = 1; page <= pages; ++page) {
      if (page > 1) {
        ASSERT_TRUE(s.Step(Side::kCaller, "x", "Press Any Key To Continue"));
      }
      // Nine records a page, from the file's last record back to its first.
      for (size_t k = 0; k < 9 && 9 * (page - 1) + k < day.antonyms.size(); ++k) {
        const std::string& w = day.antonyms[day.antonyms.size() - 1 - 9 * (page - 1) - k];
        EXPECT_EQ(s.CallerRow(5 + int(k)).substr(38, w.size()), w) << "page " << page;
      }
    }
    ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
  }

  // The score list holds the new player.
  ASSERT_TRUE(s.Step(Side::kCaller, "2", "Press Any Key To Continue"));
  EXPECT_NE(s.StepBytes().find(Field("ACE", 25) + Field(std::to_string(total), 9) + DateText()),
            std::string::npos)
      << s.Dump();
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));

  // Choice 5: the closing lines, and back to the BBS with exit code 0; the
  // sysop's terminal keeps the closing line.
  ASSERT_TRUE(s.Step(Side::kCaller, "5", "You Are Now Returning To The BBS"));
  EXPECT_NE(s.CallerRow(11).find("Thank You For Playing Zorvo Merla"), std::string::npos);
  EXPECT_EQ(s.End(), 0);
  EXPECT_TRUE(s.ConsoleShows("Returning to BBS...")) << s.Dump();

  if (emulation == Emulation::kAvatar) {
    // The door's cursor moves and colours come as AVATAR commands.
    EXPECT_NE(s.caller_bytes().find("\x16\x08"), std::string::npos) << "AVATAR cursor move";
    EXPECT_NE(s.caller_bytes().find("\x16\x01"), std::string::npos) << "AVATAR colour";
  } else {
    EXPECT_EQ(s.caller_bytes().find('\x16'), std::string::npos) << "no AVATAR code";
  }
  EXPECT_EQ(ReadBytes(dir + "/score.dat"),
            ScoreRecordBytes("John Smith", "ACE", total, DateText(), TownsHeld(total)));
  EXPECT_EQ(ReadBytes(dir + "/show1.dat"),
            "\"" + Lower(word) + "\"\r\n\" " + Lower(word) + "\"\r\n");
  EXPECT_FALSE(ReadBytes(dir + "/round.dat")) << "no round was won";
  EXPECT_FALSE(ReadBytes(dir + "/ZORVO.Err")) << *ReadBytes(dir + "/ZORVO.Err");
}

INSTANTIATE_TEST_SUITE_P(Emulations, WholeGame,
                         ::testing::Values(Emulation::kAscii, Emulation::kAnsi,
                                           Emulation::kAvatar),
                         [](const auto& info) { return EmulationName(info.param); });

// From the summary's word pages to the menu: question 1 Yes (the map, with
// `towns` captured), question 2 Quit.
void FinishSummary(E2eSession& s, int towns) {
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Would You Like To See How Many Cities"));
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", "Press Any Key to Continue"));
  EXPECT_EQ(Count(s.StepBytes(), "Captured\r\n"), towns) << s.Dump();
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "The Complete Word List For Today?"));
  Answer(s, false, "Your choice:");
}

// ---- Returning players and the one turn a day ----

// A player who played yesterday keeps the alias and the towns, plays once
// today, and is refused a second turn in the same run and in a second run
// of the door the same day. The score list shows the round best first.
TEST(ReturningPlayer, KeepsAliasAndTownsAndPlaysOnceADay) {
  CallerInfo caller;
  const std::string dir = MakeGameDir("returning", caller);
  const DayWords day = TodaysWords(dir);
  const std::string word = PickAntonym(day, true);
  const int points = 10 * int(word.size());
  const std::string jane = ScoreRecordBytes("Jane Doe", "JANE", 300, DateText(1), 2);
  const std::string bob = ScoreRecordBytes("Bob Roe", "BOB", 50, DateText(2), 1);
  WriteBytes(dir + "/score.dat",
             jane + ScoreRecordBytes("John Smith", "OLDIE", 1200, DateText(1), 3) + bob);
  const int total = 1200 + points;
  const std::string after = jane +
                            ScoreRecordBytes("John Smith", "OLDIE", total, DateText(),
                                             TownsHeld(total)) +
                            bob;
  const std::string refused = "Sorry...You've Already Had Your Turn Today!";
  {
    E2eSession s(dir, caller.emulation);
    ToMenu(s);
    if (HasFatalFailure()) return;
    ToWordScreen(s, "1", day, 3);  // no alias asked
    if (HasFatalFailure()) return;
    Enter(s, word, points, points, true, true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(s.Step(Side::kCaller, "\r", "Press Any Key to Continue"));
    FinishSummary(s, TownsHeld(total));
    if (HasFatalFailure()) return;

    ASSERT_TRUE(s.Step(Side::kCaller, "2", "Press Any Key To Continue"));
    const std::string lines[] = {
        Field("OLDIE", 25) + Field(std::to_string(total), 9) + DateText() + "  ",
        Field("JANE", 25) + Field("300", 9) + DateText(1) + "  ",
        Field("BOB", 25) + Field("50", 9) + DateText(2) + "  "};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(s.CallerRow(5 + k).substr(18, 46), lines[k]);
    ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));

    ASSERT_TRUE(s.Step(Side::kCaller, "1", refused));
    EXPECT_TRUE(s.CallerShows(refused)) << s.Dump();
    ASSERT_TRUE(s.Step(Side::kCaller, "", "Your choice:"));
    ASSERT_TRUE(s.Step(Side::kCaller, "5", "You Are Now Returning To The BBS"));
    EXPECT_EQ(s.End(), 0);
  }
  EXPECT_EQ(ReadBytes(dir + "/score.dat"), after);
  EXPECT_EQ(ReadBytes(dir + "/show1.dat"), "\"" + word + "\"\r\n");

  // The door run again on the same day.
  E2eSession again(dir, caller.emulation);
  ToMenu(again);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(again.Step(Side::kCaller, "1", refused));
  ASSERT_TRUE(again.Step(Side::kCaller, "", "Your choice:"));
  ASSERT_TRUE(again.Step(Side::kCaller, "5", "You Are Now Returning To The BBS"));
  EXPECT_EQ(again.End(), 0);
  EXPECT_EQ(ReadBytes(dir + "/score.dat"), after);
  EXPECT_EQ(ReadBytes(dir + "/show1.dat"), "") << "emptied at start-up";
}

// ---- A round won ----

// The last winner before and after: one word takes the caller from 8 towns
// to all 9; the round file names the caller, the score file is emptied.
TEST(RoundWon, OneWordTakesTheNinthTown) {
  CallerInfo caller;
  caller.emulation = Emulation::kAvatar;
  const std::string dir = MakeGameDir("round", caller);
  const DayWords day = TodaysWords(dir);
  const std::string word = PickAntonym(day, true);
  const int points = 10 * int(word.size());
  const int stored = 7000 - points;
  ASSERT_GE(stored, 6000) << "8 towns before the turn";
  WriteBytes(dir + "/score.dat",
             ScoreRecordBytes("Jane Doe", "JANE", 500, DateText(1), 2) +
                 ScoreRecordBytes("John Smith", "ACE", stored, DateText(1), 8));
  WriteBytes(dir + "/round.dat", "\"OLDWINNER                \",\" 7010     \"\r\n");

  E2eSession s(dir, caller.emulation);
  ToMenu(s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(s.Step(Side::kCaller, "3", "Press Any Key to Continue"));
  EXPECT_TRUE(s.CallerShows("LAST ROUND ZORVO WINNER: OLDWINNER WITH 7010 POINTS ")) << s.Dump();
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));

  ToWordScreen(s, "1", day, 8);
  if (HasFatalFailure()) return;
  Enter(s, word, points, points, true, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", "Press Any Key to Continue"));
  FinishSummary(s, 9);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(s.Step(Side::kCaller, "3", "Press Any Key to Continue"));
  EXPECT_TRUE(s.CallerShows("LAST ROUND ZORVO WINNER: ACE WITH 7000 POINTS ")) << s.Dump();
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
  ASSERT_TRUE(s.Step(Side::kCaller, "2", "Sorry, No Scores Available At This Time......"));
  ASSERT_TRUE(s.Step(Side::kCaller, "", "Your choice:"));
  ASSERT_TRUE(s.Step(Side::kCaller, "5", "You Are Now Returning To The BBS"));
  EXPECT_EQ(s.End(), 0);

  EXPECT_EQ(ReadBytes(dir + "/round.dat"), "\"ACE                      \",\" 7000     \"\r\n");
  EXPECT_EQ(ReadBytes(dir + "/score.dat").value_or(""), "") << "the new round has no player";
  EXPECT_EQ(ReadBytes(dir + "/show1.dat"), "\"" + word + "\"\r\n");
}

}  // namespace
}  // namespace zm::testing
