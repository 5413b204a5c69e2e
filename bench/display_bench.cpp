// A 64 KB ANSI display file shown the way the main menu is shown: read,
// sent in 12-byte pieces through SendText (link, local emulator, status
// refresh) with a key check after each piece, or after each burst of
// pieces the link grants between its real checks, to a caller on a
// socketpair whose far end a reader thread drains. Prints throughput and
// the average size of a write() to the caller's socket.
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "door/input/door.h"
#include "door/output/display.h"
#include "door/session/open_door.h"
#include "door/session/startup.h"
#include "platform/linux/linux_platform.h"
#include "tests/fake/fake_platform.h"

namespace {

namespace fs = std::filesystem;

// ANSI art: text, colour changes and cursor moves, as drawing programs
// write it.
std::string AnsiArt(size_t size) {
  std::string art;
  int n = 0;
  while (art.size() < size) {
    art += "\x1b[" + std::to_string(1 + n % 23) + ";1H\x1b[1;3" + std::to_string(n % 8) + ";4" +
           std::to_string((n / 8) % 8) + "m";
    for (int c = 0; c < 70; ++c) art += char(0xb0 + (n + c) % 40);
    ++n;
  }
  art.resize(size);
  return art;
}

void BM_DisplayFileThroughSendText(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("zm_display_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string art = AnsiArt(64 * 1024);
  std::ofstream(dir / "BIG.ANS", std::ios::binary) << art;
  fs::path old = fs::current_path();
  fs::current_path(dir);

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::thread reader([&] {
    char buffer[65536];
    while (read(sv[1], buffer, sizeof buffer) > 0) {
    }
  });

  zm::fake::FakePlatform fake;  // console and screen; the link and clock are real
  zm::linux_platform::LinuxClock clock;
  fake.platform.clock = &clock;
  fake.platform.open_link = [&](const zm::LinkRequest&) {
    zm::LinkSpec spec;
    spec.kind = zm::LinkSpec::Kind::kFd;
    spec.fd = sv[0];
    return zm::linux_platform::OpenLinuxLink(spec);
  };
  zm::SessionInfo session;
  session.UserName = "Bench Mark";
  session.ComPortText = "1";
  session.EmulationText = "1";
  session.TimeLeftText = "180";
  zm::Door door(fake.platform, session);
  zm::BuildDoorTables(door);
  zm::OpenDoor(door);

  for (auto _ : state) {
    zm::Text result;
    zm::ShowMenuFile(door, "BIG", "", result, 1);
    door.link->Flush();
  }
  const zm::linux_platform::LinkStats& stats = *zm::linux_platform::StatsOf(*door.link);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(art.size()));
  state.counters["bytes_per_write"] =
      stats.write_calls ? double(stats.bytes_written) / double(stats.write_calls) : 0;

  door.link->Close();
  shutdown(sv[0], SHUT_RDWR);
  reader.join();
  close(sv[0]);
  close(sv[1]);
  fs::current_path(old);
  fs::remove_all(dir);
}
BENCHMARK(BM_DisplayFileThroughSendText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
