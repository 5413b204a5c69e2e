// Whole sessions through RunGame on the fake platform: start-up from a node
// configuration and a drop file in a fresh door directory, the title, the
// menu and its choices, the closing, the built-in menu when MAIN is missing,
// and a run-time failure reaching the error trap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "door/session/text.h"
#include "game/score_record.h"
#include "game/score_file.h"
#include "game/session_words.h"
#include "game/main_menu.h"
#include "game/program.h"
#include "tests/fake/fake_platform.h"
#include "tests/support/forwarding_link.h"
#include "tests/support/game_dir.h"
#include "tests/support/paths.h"

namespace zm {
namespace {

using testing::GameDirTest;

// The caller's link, kept by the test after the door has closed it.
class KeptLink final : public testing::ForwardingLink {
 public:
  explicit KeptLink(std::shared_ptr<fake::FakeLink> link)
      : ForwardingLink(*link), link_(std::move(link)) {}

 private:
  std::shared_ptr<fake::FakeLink> link_;
};

// The fake clock, with the caller's keys handed over one at a time and only
// while the door waits for input, the way a caller answers what is on the
// screen (a display file throws away keys typed ahead of it).
class ScriptedClock final : public Clock {
 public:
  explicit ScriptedClock(fake::FakeClock& inner) : inner_(inner) {}
  uint32_t BiosTicks() override { return inner_.BiosTicks(); }
  std::string DateText() override { return inner_.DateText(); }
  std::string TimeText() override { return inner_.TimeText(); }
  void Sleep(std::chrono::milliseconds d) override { inner_.Sleep(d); }
  void WaitForInput(std::span<const int> fds, std::chrono::milliseconds max) override {
    if (link && link->input.empty() && !keys.empty()) {
      link->Receive(keys.front());
      keys.pop_front();
    }
    inner_.WaitForInput(fds, max);
  }
  // One key a piece; a cursor sequence ESC "[" x is one key.
  void Script(const std::string& bytes) {
    keys.clear();
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\x1b' && i + 2 < bytes.size() && bytes[i + 1] == '[') {
        keys.push_back(bytes.substr(i, 3));
        i += 2;
      } else {
        keys.push_back(bytes.substr(i, 1));
      }
    }
  }
  std::deque<std::string> keys;
  fake::FakeLink* link = nullptr;

 private:
  fake::FakeClock& inner_;
};

class Session : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    unsetenv("ZORVO_LINK");
    fake.clock.date = "03-07-2026";
    fake.platform.clock = &clock;
    fake.platform.open_link = [this](const auto&) -> std::unique_ptr<Link> {
      link = std::make_shared<fake::FakeLink>();
      clock.link = link.get();
      return std::make_unique<KeptLink>(link);
    };
    const std::filesystem::path drop =
        std::filesystem::path(::zm::testing::SourceDir()) / "tests/fixtures/drop/DORINFO1.DEF";
    std::filesystem::copy_file(drop, At("DORINFO1.DEF"));
    WriteFile("zorvo1.cfg", "DORINFO1.DEF\r\n\r\nN\r\nN\r\nY\r\n0\r\n");
    WriteFile("ZORVO.ASC", "ZORVO MERLA TITLE\r\n");
    WriteFile("MAIN.ASC", "MAIN MENU 1-5\r\n");
  }

  void Run(const std::string& keys, const std::string& command_line = "1") {
    clock.Script(keys);
    RunGame(fake.platform, command_line);
    clock.link = nullptr;
  }

  std::string Sent() const { return link ? link->sent : std::string(); }
  size_t SentCount(const std::string& text) const {
    const std::string s = Sent();
    size_t n = 0;
    for (size_t at = 0; (at = s.find(text, at)) != std::string::npos; at += text.size()) ++n;
    return n;
  }
  std::string Row(int row) const {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += char(fake.screen.At(row, c).ch);
    return s;
  }

  fake::FakePlatform fake;
  ScriptedClock clock{fake.clock};
  std::shared_ptr<fake::FakeLink> link;
};

TEST_F(Session, ChoiceFiveClosesWithTheTwoCentredLines) {
  Run(" 5");
  EXPECT_EQ(SentCount("ZORVO MERLA TITLE"), 1u);
  EXPECT_EQ(SentCount("MAIN MENU 1-5"), 1u);
  EXPECT_EQ(Row(11).substr(23, 33), "Thank You For Playing Zorvo Merla");
  EXPECT_EQ(Row(12).substr(23, 32), "You Are Now Returning To The BBS");
  EXPECT_NE(fake.console.local_text.find(std::string(30, ' ') + "Returning to BBS..." +
                                         std::string(31, ' ')),
            std::string::npos);
  EXPECT_EQ(Sent().find("Returning to BBS..."), std::string::npos);  // local only
  EXPECT_FALSE(Exists("ZORVO.Err"));
}

TEST_F(Session, LeftOverWordsOfThisNodeAreEmptiedOthersKept) {
  WriteFile("show1.dat", "\"old\"\r\n");
  WriteFile("show2.dat", "\"other node\"\r\n");
  Run(" 5");
  EXPECT_TRUE(Exists("show1.dat"));
  EXPECT_EQ(ReadFile("show1.dat"), "");
  EXPECT_EQ(ReadFile("show2.dat"), "\"other node\"\r\n");
}

TEST_F(Session, NoNodeIdEndsBeforeTheTitleTouchingNoGameFile) {
  WriteFile("show1.dat", "\"old\"\r\n");
  Run(" 5", "");
  EXPECT_EQ(link, nullptr);  // no link was opened
  EXPECT_EQ(ReadFile("show1.dat"), "\"old\"\r\n");
  EXPECT_FALSE(Exists("show.dat"));
}

TEST_F(Session, InvalidKeysAtTheMenuChangeNothing) {
  Run(" x9\r5");
  EXPECT_EQ(Row(11).substr(23, 33), "Thank You For Playing Zorvo Merla");
}

TEST_F(Session, ChoiceThreeBeforeAnyRoundKeepsTheSession) {
  Run(" 3 5");
  EXPECT_EQ(SentCount("NO ROUND OF ZORVO MERLA HAS BEEN WON YET"), 1u);
  EXPECT_EQ(SentCount("MAIN MENU 1-5"), 2u);  // back at the menu
  EXPECT_EQ(Row(11).substr(23, 33), "Thank You For Playing Zorvo Merla");
  EXPECT_FALSE(Exists("ZORVO.Err"));
}

TEST_F(Session, MissingMainFallsBackToTheBuiltInMenu) {
  std::filesystem::remove(At("MAIN.ASC"));
  Run(" 3 5");
  EXPECT_EQ(SentCount("Data file not found."), 1u);  // once, not for ever
  EXPECT_EQ(SentCount("5  Return To The BBS"), 2u);
  EXPECT_EQ(SentCount("NO ROUND OF ZORVO MERLA HAS BEEN WON YET"), 1u);
  EXPECT_EQ(Row(11).substr(23, 33), "Thank You For Playing Zorvo Merla");
  // Why, for the sysop: one entry in the error log, and the session went on.
  const std::string log = ReadFile("ZORVO.Err");
  EXPECT_NE(log.find("Err #: 53\r\nEType: File Not Found\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Err #:", log.find("Err #:") + 1), std::string::npos);
}

// Choice 6 is the league table's, shown and taken only on a board with a
// league file; without one the key is as invalid as any other.
TEST_F(Session, ChoiceSixOnlyOnABoardInALeague) {
  std::filesystem::remove(At("MAIN.ASC"));
  WriteFile("league.dat",
            "ZORVO-LEAGUE-STATE 1\nsent 0 \ntable 5 1\nwinner \n"
            "B\t21:1/101\tAnn's Board\t5\t1\t\t01-01-2027\n"
            "P\t21:1/101\tANN\t300\t2\t01-01-2027\n");
  for (bool in_league : {false, true}) {
    SCOPED_TRACE(in_league);
    if (in_league) WriteFile("league.cfg", "Address 21:1/101\n");
    Run(" 6 5");
    EXPECT_EQ(SentCount("6  League Standings"), in_league ? 2u : 0u);
    EXPECT_EQ(SentCount("Leading board: Ann's Board (300 points)"), in_league ? 1u : 0u);
    EXPECT_EQ(Sent().find("ANN") != std::string::npos, in_league);
    EXPECT_EQ(Row(11).substr(23, 33), "Thank You For Playing Zorvo Merla");
  }
}

TEST_F(Session, PlayThenListTheScores) {
  WriteFile("ant7.dat", PadToWidth("cold", 24));
  WriteFile("anwd7.dat", PadToWidth("hot", 24) + PadToWidth("warm", 24));
  // Title, choice 1, alias, rules, map, two words, end, summary page, two
  // Quits, then the score list and its page, then 5.
  Run(" 1sam\r  hot\rwarm\r\r \x1b[C\r\x1b[C\r2 5");
  std::vector<ScoreRecord> r = ReadScoreRecords(door());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(TrimTrailingBlanks(r[0].Field(kPlayerNameField)), "Mary Smith");
  EXPECT_EQ(r[0].Score(), 70);
  EXPECT_EQ(ReadSessionWords(door(), "show1.dat"), (std::vector<Text>{"hot", "warm"}));
  EXPECT_NE(Sent().find("SAM" + std::string(22, ' ') + "70       03-07-2026  "),
            std::string::npos);
  EXPECT_EQ(Row(11).substr(23, 33), "Thank You For Playing Zorvo Merla");
}

TEST_F(Session, RunTimeFailureIsLoggedAndEndsTheSession) {
  std::filesystem::create_directory(At("score.dat"));  // cannot be read as a file
  Run(" 2");
  const std::string log = ReadFile("ZORVO.Err");
  EXPECT_NE(log.find("Proc.: Initialize\r\nUser : Mary Smith\r\n"), std::string::npos);
  EXPECT_NE(fake.console.local_text.find("ERROR HAS OCCURED!  See ZORVO.Err for Details."),
            std::string::npos);
  EXPECT_EQ(Sent().find("ERROR HAS OCCURED"), std::string::npos);
}

}  // namespace
}  // namespace zm
