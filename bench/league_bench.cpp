// The league's hub at scale, through the sysop's command over real files:
// receiving one member's packet of 32,766 players into a league of 50
// boards (the other 48 members' standings already in the table), and
// merging a whole league at once (49 members' packets of 32,766 players
// each). Each receive checks the packets' signatures and fields, keeps
// each board's 100 highest, writes league.dat and the bulletins, and
// attaches the table for every member. Each case runs in a child process
// of its own (peak RSS from wait4()); times are medians of 3 runs.
//
// Prints figures; never fails on them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/child_figures.h"
#include "game/league.h"
#include "game/sysop_tools.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "the benchmark's league key, 32 b";
constexpr int kBoards = 50;
constexpr size_t kPlayers = 32766;

league::Address Member(int i) { return {21, 1, uint32_t(100 + i)}; }

// A member's standings packet of `players` players.
std::string Standings(int member, size_t players, uint64_t seq) {
  league::Board b{Member(member), "Board " + std::to_string(member), seq, 1, "", "01-01-2027", {}};
  for (size_t i = 0; i < players; ++i) {
    b.players.push_back({b.address, "ALIAS" + std::to_string(i), int(i % 32768), int(i % 10),
                         "01-01-2027"});
  }
  return league::SignedPacket({"standings", "Bench League", b.address, Member(0), seq, {b}}, kKey);
}

struct Hub {
  fs::path dir, in, out;
  explicit Hub(const fs::path& at) : dir(at), in(at / "in"), out(at / "out") {
    std::string cfg = "Address 21:1/100\nBoard The Hub\nLeague Bench League\nHub 21:1/100\n"
                      "Outbound " + out.string() + "\nInbound " + in.string() + "\nKey " + kKey + "\n";
    for (int i = 1; i < kBoards; ++i) cfg += "Member " + Member(i).Text() + "\n";
    Reset();
    std::ofstream(dir / "league.cfg") << cfg;
    fs::permissions(dir / "league.cfg", fs::perms::owner_read | fs::perms::owner_write);
  }
  void Reset() const {
    for (const fs::path& p : {in, out}) {
      fs::remove_all(p);
      fs::create_directories(p);
    }
    fs::remove(dir / "league.dat");
  }
  void Drop(int member, const std::string& bytes) const {
    std::ofstream(in / ("m" + std::to_string(member) + ".zlp"), std::ios::binary) << bytes;
  }
  void Receive() const {
    const files::Directory door(dir.string());
    ToolRequest request;
    request.name = "league-receive";
    request.now = "01-01-2027 01:00:00";
    std::string out_text, err;
    if (RunSysopTool(door, request, out_text, err) != kToolOk || !err.empty()) {
      std::fprintf(stderr, "%s", err.c_str());
    }
  }
};

void Print(const char* what, const Figures& f) {
  std::printf("%s: median %.3f ms, peak RSS %ld KB\n", what, f.median_ms, f.peak_kb);
}

int Main() {
  const fs::path dir = fs::temp_directory_path() / ("zm_league_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const Hub hub(dir);
  // The packets are made in each child, one at a time, so the parent holds
  // none of them and the peak is the case's own.
  Print("league receive, one packet of 32766 players, 50 boards",
        InChild(
            [&] {
              hub.Reset();
              for (int i = 2; i < kBoards; ++i) hub.Drop(i, Standings(i, league::kPlayersKept, 1));
              hub.Receive();
              hub.Drop(1, Standings(1, kPlayers, 2));
            },
            [&] { hub.Receive(); }, 3));
  Print("league merge, 49 packets of 32766 players, 50 boards",
        InChild(
            [&] {
              hub.Reset();
              for (int i = 1; i < kBoards; ++i) hub.Drop(i, Standings(i, kPlayers, 1));
            },
            [&] { hub.Receive(); }, 3));
  Print("league at rest", InChild([] {}, [] {}, 1));
  fs::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace zm

int main() { return zm::Main(); }
