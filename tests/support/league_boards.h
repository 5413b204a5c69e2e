// Three door directories of one league for the league's tests: a hub
// (21:1/100) and two members, each with its league.cfg (mode 0600) and its
// mailer's inbound and outbound under mail/, in the test's directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game/league.h"
#include "game/sysop_tools.h"
#include "tests/support/game_dir.h"

namespace zm::testing {

namespace league_boards {

namespace fs = std::filesystem;
using league::Address;

constexpr const char* kKey = "a league key of 32 bytes, secret";
constexpr const char* kNow = "01-01-2027 00:30:00";

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

struct Board {
  std::string name, address;
  fs::path dir;
  fs::path In() const { return dir / "mail" / "in"; }
  fs::path Out() const { return dir / "mail" / "out"; }
};

struct Result {
  int status;
  std::string out, err;
};

class LeagueBoards : public GameDirTest {
 protected:
  Board hub{"The Hub Board", "21:1/100", dir_ / "hub"};
  Board ann{"Ann's Board", "21:1/101", dir_ / "ann"};
  Board bob{"Bob's Board", "21:1/102", dir_ / "bob"};

  void SetUp() override {
    for (const Board* b : {&hub, &ann, &bob}) {
      fs::create_directories(b->In());
      fs::create_directories(b->Out());
      std::string cfg = "# league\nAddress " + b->address + "\nBoard " + b->name +
                        "\nLeague Test League\nHub 21:1/100\nOutbound " + b->Out().string() +
                        "\nInbound " + b->In().string() + "\nKey " + kKey + "\n";
      if (b == &hub) cfg += "Member 21:1/101\nMember 21:1/102\n";
      Put(b->dir / "league.cfg", cfg);
      fs::permissions(b->dir / "league.cfg", fs::perms::owner_read | fs::perms::owner_write);
    }
  }

  Result Run(const Board& b, const std::string& tool, const char* now = kNow) {
    files::Directory dir(b.dir.string());
    ToolRequest request;
    request.name = tool;
    request.now = now;
    Result r;
    r.status = RunSysopTool(dir, request, r.out, r.err);
    return r;
  }

  // What a mailer does with the attach list for `to`: each "^" file sent
  // to the other board's inbound and deleted, the list taken away.
  static int Deliver(const Board& from, const Board& to) {
    const Address a = *league::ParseAddress(to.address);
    char flo[16];
    std::snprintf(flo, sizeof flo, "%04x%04x.flo", a.net, a.node);
    const fs::path list = from.Out() / flo;
    int files = 0;
    std::istringstream lines(Slurp(list));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line[0], '^') << line;
      const fs::path file = line.substr(1);
      EXPECT_EQ(file.parent_path(), from.Out());
      fs::copy_file(file, to.In() / file.filename());
      fs::remove(file);
      ++files;
    }
    fs::remove(list);
    return files;
  }

  // The league table of a board: league.dat past its own bookkeeping.
  static std::string Table(const Board& b) {
    const std::string s = Slurp(b.dir / "league.dat");
    size_t at = 0;
    for (int i = 0; i < 4; ++i) at = s.find('\n', at) + 1;
    return s.substr(at);
  }

  static void Scores(const Board& b, const std::string& records) { Put(b.dir / "score.dat", records); }
};

}  // namespace league_boards

using league_boards::LeagueBoards;

}  // namespace zm::testing
