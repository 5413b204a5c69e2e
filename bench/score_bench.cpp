// The score file at scale, through the game's own functions over a real
// file in a temporary door directory: the score list's first page (one pass
// for the scores, the sort, the nine records of the page) and a turn's file
// work (the start-of-turn search, then the scoring under the lock; for a new
// player the registration too), at 1,000, 10,000, 32,766 (one fewer than the
// most a score file holds, so a new player fits) and 100,000 players (more
// than it holds: refused before a byte is read), for three distributions of the
// totals: all equal, about 300 distinct values, all distinct.
//
// Each case runs in a child process of its own, so the peak RSS reported is
// that of the case (from wait4()), beside the peak of a child that only
// forks and exits (the program at rest). Times are medians of 7 runs.
//
// Prints figures; never fails on them.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "door/input/door.h"
#include "game/score_record.h"
#include "game/score_file.h"
#include "game/error_trap.h"
#include "game/info_screens.h"
#include "game/turn.h"
#include "platform/linux/linux_platform.h"
#include "bench/child_figures.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kToday = "03-07-2026";

enum class Spread { kEqual, kRealistic, kDistinct };
const char* Name(Spread s) {
  return s == Spread::kEqual ? "equal" : s == Spread::kRealistic ? "~300 values" : "distinct";
}

Text PlayerName(size_t i) { return "Player " + std::to_string(i); }

// Written a record at a time: the bench itself stays small.
void WriteScoreFile(size_t players, Spread spread) {
  std::ofstream out("score.dat", std::ios::binary | std::ios::trunc);
  std::mt19937 rng(7);
  for (size_t i = 0; i < players; ++i) {
    int16_t total = 500;
    if (spread == Spread::kRealistic) total = int16_t(10 * (rng() % 300));
    if (spread == Spread::kDistinct) total = int16_t(i % 32768);
    ScoreRecord r = NewScoreRecord(PlayerName(i), "ALIAS" + std::to_string(i), "03-06-2026");
    r.SetScore(total);
    out.write(r.Bytes().data(), std::streamsize(r.Bytes().size()));
  }
}

void Print(const char* what, size_t players, Spread spread, const Figures& f) {
  std::printf("%s, %zu players, %s: ", what, players, Name(spread));
  if (f.failure != 0) std::printf("refused (failure %d) ", f.failure);
  std::printf("median %.3f ms, peak RSS %ld KB\n", f.median_ms, f.peak_kb);
}

int Main() {
  const fs::path dir = fs::temp_directory_path() / ("zm_score_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  const files::Directory here(dir.string());

  // No console and an inert link: only the files are at work.
  ScreenBuffer screen;
  linux_platform::LinuxClock clock;
  Platform platform;
  platform.screen = &screen;
  platform.clock = &clock;
  platform.directory = &here;
  SessionInfo session;
  Door kit(platform, session);
  kit.lock_files = "Y";

  const Figures rest = InChild([] {}, [] {});
  std::printf("at rest: peak RSS %ld KB\n", rest.peak_kb);

  for (size_t players : {size_t(1000), size_t(10000), size_t(32766), size_t(100000)}) {
    for (Spread spread : {Spread::kEqual, Spread::kRealistic, Spread::kDistinct}) {
      WriteScoreFile(players, spread);
      const std::string copy = "score.keep";
      fs::copy_file("score.dat", copy, fs::copy_options::overwrite_existing);
      const auto restore = [&] {
        fs::copy_file(copy, "score.dat", fs::copy_options::overwrite_existing);
      };

      Print("score list first page", players, spread, InChild([] {}, [&] {
        ScoreReader file(here);
        const std::vector<uint32_t> order = ScoreListOrder(file);
        size_t shown = 0;
        for (size_t k = 0; k < kScoresPerPage && k < order.size(); ++k) {
          if (file.Read(order[order.size() - 1 - k] + 1)) ++shown;
        }
        if (shown == 0 && !order.empty()) std::abort();
      }));

      // The caller's record is the last: the search reads the whole file.
      Print("turn file work, returning player", players, spread, InChild(restore, [&] {
        session.UserName = PlayerName(players - 1);
        const TurnStart start = FindCallerForTurn(here, session.UserName, kToday);
        if (start.played_today || !start.record) std::abort();
        FinishTurn(kit, *start.record, 60, kToday);
      }));

      Print("turn file work, new player", players, spread, InChild(restore, [&] {
        session.UserName = "Somebody New";
        const TurnStart start = FindCallerForTurn(here, session.UserName, kToday);
        if (start.played_today || start.record) std::abort();
        const ScoreRecord held =
            RegisterPlayer(kit, NewScoreRecord(session.UserName, "NEW", kToday));
        FinishTurn(kit, held, 60, kToday);
      }));
      fs::remove(copy);
    }
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace zm

int main() { return zm::Main(); }
