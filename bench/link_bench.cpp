// A 64 KB display file sent in 12-byte pieces, as the display-file code
// sends it, through the stream link to a socketpair whose far end a reader
// thread drains. Prints throughput and the average size of a write() call:
// the transmit queue should make each write() carry at least 1 KB.
//
// Arguments: telnet (0/1), flush after every piece (0/1; the worst case, a
// caller of the link that flushes before each key check).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "platform/linux/linux_platform.h"

namespace {

using zm::LinkSpec;

std::string DisplayFile() {
  std::string file(64 * 1024, '\0');
  for (size_t i = 0; i < file.size(); ++i) {
    // ANSI art: mostly text and escape codes, now and then a 255.
    file[i] = char(i % 80 == 79 ? '\n' : i % 997 == 0 ? 0xff : 0x20 + i % 95);
  }
  return file;
}

void BM_DisplayFileToSocket(benchmark::State& state) {
  const bool telnet = state.range(0) != 0;
  const bool flush_each = state.range(1) != 0;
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

  LinkSpec spec;
  spec.kind = LinkSpec::Kind::kFd;
  spec.fd = sv[0];
  spec.telnet = telnet;
  auto link = zm::linux_platform::OpenLinuxLink(spec);
  const std::string file = DisplayFile();
  for (auto _ : state) {
    for (size_t at = 0; at < file.size(); at += 12) {
      link->Write(std::string_view(file).substr(at, 12));
      if (flush_each) link->Flush();
    }
    link->Flush();
  }
  const zm::linux_platform::LinkStats& stats = *zm::linux_platform::StatsOf(*link);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
  state.counters["bytes_per_write"] =
      stats.write_calls ? double(stats.bytes_written) / double(stats.write_calls) : 0.0;
  state.counters["writes_per_file"] = double(stats.write_calls) / double(state.iterations());
  link->Close();
  shutdown(sv[0], SHUT_RDWR);
  reader.join();
  close(sv[0]);
  close(sv[1]);
}

BENCHMARK(BM_DisplayFileToSocket)
    ->ArgNames({"telnet", "flush_each"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
