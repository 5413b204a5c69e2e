// Several nodes for real: eight door processes in one directory with
// LockFiles Y, playing turns at the same time. Four players return from an
// earlier day, four are new; one of the returning players ends the round
// while the other seven are typing. Afterwards every record is whole, no
// player has two records, and every total is what that player scored in the
// round that is running now.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/score_records.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

struct Player {
  int node;
  std::string name;   // as the BBS gives it; the door proper-cases it
  std::string alias;  // chosen on the first turn of a round
  int stored_total;   // -1: a new player
  std::string word;   // the antonym this player types
};

const std::vector<Player> kPlayers = {
    {1, "PLAYER ONE", "ONE", 6990, "HOT"},  // ends the round
    {2, "PLAYER TWO", "TWO", 100, "WARM"},
    {3, "PLAYER THREE", "THREE", 200, "HEATED"},
    {4, "PLAYER FOUR", "FOUR", 300, "BOILING"},
    {5, "PLAYER FIVE", "FIVE", -1, "TROPICAL"},
    {6, "PLAYER SIX", "SIX", -1, "SCORCHING"},
    {7, "PLAYER SEVEN", "SEVEN", -1, "TORRID"},
    {8, "PLAYER EIGHT", "EIGHT", -1, "BURNING"},
};

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%d-%Y", &tm);
  return buf;
}

std::string ProperName(const std::string& upper) {
  std::string out = upper;
  bool start = true;
  for (char& c : out) {
    if (!start && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    start = c == ' ';
  }
  return out;
}

// Town flags for a total: town 1 after any turn, town 2 from 101, then one
// more town for every thousand up to all nine at 7000.
std::string Flags(int total) {
  int towns = total >= 101 ? 2 : 1;
  for (int t = 1000; t <= 7000; t += 1000) towns += total >= t;
  return std::string(size_t(towns), 'Y') + std::string(size_t(9 - towns), 'N');
}

class NodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeDoorDir("nodes", "", true);
    WriteDayWords(dir_, "COLD", {"HOT", "WARM", "HEATED", "BOILING", "TROPICAL",
                                 "SCORCHING", "TORRID", "BURNING"});
    std::ofstream score(dir_ + "/score.dat", std::ios::binary);
    for (const Player& p : kPlayers) {
      // Each node's drop file in a folder of its own, as BBSes keep them.
      const std::string node_dir = dir_ + "/node" + std::to_string(p.node);
      fs::create_directories(node_dir);
      std::ofstream(node_dir + "/door32.sys", std::ios::binary)
          << "2\r\n3\r\n38400\r\nTest BBS\r\n" << p.node << "\r\n" << p.name << "\r\n"
          << p.alias << "\r\n100\r\n60\r\n1\r\n" << p.node << "\r\n";
      std::ofstream(dir_ + "/zorvo" + std::to_string(p.node) + ".cfg", std::ios::binary)
          << node_dir << "/door32.sys\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
      if (p.stored_total >= 0) {
        score << Record(ProperName(p.name), p.alias, p.stored_total, "01-01-2020",
                        Flags(p.stored_total));
      }
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_;
};

TEST_F(NodesTest, EightNodesPlayAtOnceAndOneEndsTheRound) {
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (const Player& p : kPlayers) {
    DoorRunOptions o;
    o.dir = dir_;
    o.args = {std::to_string(p.node)};
    o.console_pty = false;  // headless: nobody has to read eight consoles
    doors.push_back(std::make_unique<DoorProcess>(o));
  }
  auto each = [&](auto step) {
    for (size_t i = 0; i < doors.size(); ++i) step(*doors[i], kPlayers[i]);
  };
  // Every node to its main menu and into a turn; the new players choose
  // their aliases at the same moment.
  each([](DoorProcess& d, const Player& p) {
    ASSERT_TRUE(d.NextCaller("Press Any Key to Continue")) << p.node;
    d.SendCaller(" ");
  });
  each([](DoorProcess& d, const Player& p) {
    ASSERT_TRUE(d.NextCaller("Your choice")) << p.node;
    d.SendCaller("1");
  });
  each([](DoorProcess& d, const Player& p) {
    if (p.stored_total < 0) {
      ASSERT_TRUE(d.NextCaller("Select An Alias")) << p.node;
    }
  });
  each([](DoorProcess& d, const Player& p) {
    if (p.stored_total < 0) d.SendCaller(p.alias + "\r");
  });
  each([](DoorProcess& d, const Player& p) {
    ASSERT_TRUE(d.NextCaller("Press Any Key To Continue")) << p.node;  // rules
    d.SendCaller(" ");
  });
  each([](DoorProcess& d, const Player& p) {
    ASSERT_TRUE(d.NextCaller("Press Any Key to Continue")) << p.node;  // map
    d.SendCaller(" ");
  });
  each([](DoorProcess& d, const Player& p) {
    ASSERT_TRUE(d.NextCaller("Make Antonyms For The Above Word")) << p.node;
  });

  // Node 1 scores past 7000 and ends the round while the others type.
  auto play_word = [](DoorProcess& d, const Player& p) {
    d.SendCaller(p.word + "\r");
    ASSERT_TRUE(d.NextCaller(" " + std::to_string(10 * p.word.size()))) << p.node;
    ASSERT_TRUE(d.NextCaller("Make Antonyms For The Above Word")) << p.node;
    d.SendCaller("\r");
  };
  play_word(*doors[0], kPlayers[0]);
  ASSERT_TRUE(doors[0]->NextCaller("Words For This Session"));
  ASSERT_TRUE(fs::exists(dir_ + "/round.dat"));

  for (size_t i = 1; i < doors.size(); ++i) doors[i]->SendCaller(kPlayers[i].word + "\r");
  for (size_t i = 1; i < doors.size(); ++i) {
    DoorProcess& d = *doors[i];
    const Player& p = kPlayers[i];
    ASSERT_TRUE(d.NextCaller(" " + std::to_string(10 * p.word.size()))) << p.node;
    ASSERT_TRUE(d.NextCaller("Make Antonyms For The Above Word")) << p.node;
  }
  for (size_t i = 1; i < doors.size(); ++i) doors[i]->SendCaller("\r");
  each([](DoorProcess& d, const Player& p) {
    // Scored (node 1 was already); then the callers hang up.
    if (p.node != 1) {
      EXPECT_TRUE(d.NextCaller("Words For This Session")) << p.node;
    }
    d.HangUpCaller();
  });
  each([](DoorProcess& d, const Player& p) { EXPECT_EQ(d.Wait(seconds(10)), 0) << p.node; });

  // The winner of the round that ended.
  std::ifstream round_file(dir_ + "/round.dat", std::ios::binary);
  std::string round((std::istreambuf_iterator<char>(round_file)), {});
  EXPECT_EQ(round, "\"" + Pad("ONE", 25) + "\",\"" + Pad(" 7020", 10) + "\"\r\n");

  // The new round: the seven others, each once, with this turn's points,
  // returning players keeping their aliases.
  std::ifstream score_file(dir_ + "/score.dat", std::ios::binary);
  std::string score((std::istreambuf_iterator<char>(score_file)), {});
  ASSERT_EQ(score.size() % 81, 0u) << "a record is not whole";
  std::vector<std::string> records;
  for (size_t at = 0; at < score.size(); at += 81) records.push_back(score.substr(at, 81));
  EXPECT_EQ(records.size(), kPlayers.size() - 1);
  for (size_t i = 1; i < kPlayers.size(); ++i) {
    const Player& p = kPlayers[i];
    const int total = int(10 * p.word.size());
    const std::string want = Record(ProperName(p.name), p.alias, total, Today(), Flags(total));
    EXPECT_EQ(std::count(records.begin(), records.end(), want), 1)
        << "node " << p.node << " wants exactly one record\n" << want << "\nin\n" << score;
  }
}

}  // namespace
}  // namespace zm::testing
