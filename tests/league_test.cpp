// The league on real files: three door directories (a hub and two members)
// whose packets are carried from each outbound's attach list to the other's
// inbound as a mailer does, and hostile packets dropped in the hub's inbound.
#include "game/league.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/league_boards.h"
#include "tests/support/paths.h"
#include "tests/support/score_records.h"

namespace zm::testing {
namespace {

using namespace league_boards;
using LeagueTest = LeagueBoards;

std::string Standings(const std::string& from, const std::string& board_addr, uint64_t seq,
                      const std::string& alias, const std::string& key = kKey) {
  league::Packet p{"standings", "Test League", *league::ParseAddress(from),
                   *league::ParseAddress("21:1/100"), seq, {}};
  league::Board b{*league::ParseAddress(board_addr), "Some Board", seq, 1, "", "01-01-2027", {}};
  b.players.push_back({b.address, alias, 500, 2, "01-01-2027"});
  p.boards.push_back(b);
  return league::SignedPacket(p, key);
}

TEST_F(LeagueTest, ThreeBoardsEndWithOneTable) {
  Scores(hub, Record("Hal Hub", "HAL", 900));
  Scores(ann, Record("Ann Lee", "ANN", 300) + Record("Al Poe", "AL", 1200));
  Scores(bob, Record("Bob Stone", "BOB", 50));
  for (const Board* b : {&ann, &bob}) {
    Result r = Run(*b, "league-send");
    ASSERT_EQ(r.status, kToolOk) << r.err;
    // BSO: the hub 21:1/100 is net 1, node 100 in hex.
    EXPECT_TRUE(fs::exists(b->Out() / "00010064.flo"));
    EXPECT_FALSE(fs::exists(b->Out() / "00010064.bsy"));
    EXPECT_EQ(Deliver(*b, hub), 1);
  }
  Result r = Run(hub, "league-receive");
  ASSERT_EQ(r.status, kToolOk) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Deliver(hub, ann), 1);
  EXPECT_EQ(Deliver(hub, bob), 1);
  for (const Board* b : {&ann, &bob}) ASSERT_EQ(Run(*b, "league-receive").status, kToolOk);

  const std::string table = Table(hub);
  for (const char* alias : {"HAL", "ANN", "AL", "BOB"}) {
    EXPECT_NE(table.find(std::string("\t") + alias + "\t"), std::string::npos) << alias;
  }
  const std::string bulletin = Slurp(hub.dir / "league.asc");
  EXPECT_NE(bulletin.find("Leading board: Ann's Board (1500 points)"), std::string::npos);
  for (const Board* b : {&ann, &bob}) {
    EXPECT_EQ(Table(*b), table) << b->name;
    EXPECT_EQ(Slurp(b->dir / "league.asc"), bulletin) << b->name;
    EXPECT_NE(Slurp(b->dir / "league.html").find("Ann&#39;s Board"), std::string::npos);
    EXPECT_TRUE(fs::exists(b->dir / "league.ans"));
  }

  // Repeated, nothing moves twice: no new packet, no change of any table.
  for (const Board* b : {&hub, &ann, &bob}) {
    EXPECT_EQ(Run(*b, "league-send", "01-01-2027 09:00:00").status, kToolOk);
    EXPECT_EQ(Run(*b, "league-receive", "01-01-2027 09:00:00").status, kToolOk);
    EXPECT_TRUE(fs::is_empty(b->Out())) << b->name;
    EXPECT_EQ(Table(*b), table) << b->name;
    EXPECT_EQ(Slurp(b->dir / "league.asc"), bulletin) << b->name;  // not even rewritten
  }

  // Bob falls silent with a new score unsent; Ann sends hers: Bob's last
  // standings stay in the table with their date.
  Scores(bob, Record("Bob Stone", "BOB", 4000));
  Scores(ann, Record("Ann Lee", "ANN", 700));
  ASSERT_EQ(Run(ann, "league-send", "01-02-2027 00:30:00").status, kToolOk);
  Deliver(ann, hub);
  ASSERT_EQ(Run(hub, "league-receive", "01-02-2027 00:31:00").status, kToolOk);
  Deliver(hub, bob);
  ASSERT_EQ(Run(bob, "league-receive", "01-02-2027 00:32:00").status, kToolOk);
  const std::string later = Table(bob);
  EXPECT_EQ(later, Table(hub));
  EXPECT_NE(later.find("P\t21:1/102\tBOB\t50\t"), std::string::npos);
  EXPECT_NE(later.find("P\t21:1/101\tANN\t700\t"), std::string::npos);
  EXPECT_NE(later.find("\t01-01-2027\n"), std::string::npos);  // Bob's standings' date
}

TEST_F(LeagueTest, HostilePacketsAreMovedAsideAndLoggedNeverApplied) {
  // A packet the hub has applied, so that one repeated is a replay.
  const std::string seen = Standings("21:1/101", "21:1/101", 20270101000000, "ANN");
  Put(hub.In() / "seen.zlp", seen);
  ASSERT_EQ(Run(hub, "league-receive").status, kToolOk);
  ASSERT_FALSE(fs::exists(hub.In() / "seen.zlp"));
  const std::string before = Table(hub);

  const std::string good = Standings("21:1/101", "21:1/101", 20270101010000, "EVIL");
  struct Case {
    const char* name;
    std::string bytes;
    const char* logged;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "truncated: no signature line"},
      {"oversized", std::string(league::kMaxPacketBytes + 1, 'x'), "too large"},
      {"bad signature", Standings("21:1/101", "21:1/101", 20270101010000, "EVIL",
                                  "another key, 32 bytes or about.."), "bad signature"},
      {"unknown board", Standings("21:1/999", "21:1/999", 20270101010000, "EVIL"),
       "from 21:1/999, not a board of this league"},
      {"replayed", seen, "replayed or old"},
      {"control bytes", Standings("21:1/101", "21:1/101", 20270101010000, "EVIL\x1b[2J"),
       "a field with a control byte"},
      {"html", Standings("21:1/101", "21:1/101", 20270101010000, "<b>EVIL</b>"),
       "a field with HTML markup"},
      {"another board's players", Standings("21:1/101", "21:1/102", 20270101010000, "EVIL"),
       "claims the players of another board"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string("x") + std::to_string(&c - cases) + ".zlp";
    Put(hub.In() / file, c.bytes);
    Result r = Run(hub, "league-receive");
    EXPECT_EQ(r.status, kToolOk);
    const std::string line = "refused " + file + ": " + c.logged;
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_NE(Slurp(hub.dir / "league.log").find(line), std::string::npos);
    EXPECT_FALSE(fs::exists(hub.In() / file));
    EXPECT_EQ(Slurp(hub.In() / "bad" / file), c.bytes);
    EXPECT_EQ(Table(hub), before);
    EXPECT_EQ(Slurp(hub.dir / "league.asc").find("EVIL"), std::string::npos);
  }
  EXPECT_EQ(Slurp(hub.dir / "league.log").find(kKey), std::string::npos);
}

TEST_F(LeagueTest, LeagueFileRefusals) {
  struct Case {
    const char* name;
    std::string config;
    fs::perms perms;
    const char* said;
  } cases[] = {
      {"readable by others", Slurp(ann.dir / "league.cfg"),
       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, "chmod 600"},
      {"short key", "Address 21:1/101\nBoard B\nLeague L\nHub 21:1/100\nOutbound /o\n"
                    "Inbound /i\nKey short-secret\n", fs::perms::owner_read,
       "KEY must be at least 16 bytes"},
      {"no hub", "Address 21:1/101\nBoard B\nLeague L\nOutbound /o\nInbound /i\nKey " +
                     std::string(kKey) + "\n", fs::perms::owner_read, "HUB is missing"},
      {"unknown word", "Adress 21:1/101\n", fs::perms::owner_read, "line 1: unknown setting"},
      {"the sample as shipped", Slurp(SourceDir() + "/data/league.cfg.sample"),
       fs::perms::owner_read, "KEY is still the sample's placeholder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(ann.dir / "league.cfg", fs::perms::owner_all);
    Put(ann.dir / "league.cfg", c.config);
    fs::permissions(ann.dir / "league.cfg", c.perms);
    for (const char* tool : {"league-send", "league-receive"}) {
      Result r = Run(ann, tool);
      EXPECT_EQ(r.status, kToolDamage);
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(ann.Out()));
  }
  fs::remove(ann.dir / "league.cfg");
  EXPECT_NE(Run(ann, "league-send").err.find("no league file"), std::string::npos);
  EXPECT_FALSE(league::HasLeague(files::Directory(ann.dir.string())));
}

}  // namespace
}  // namespace zm::testing
