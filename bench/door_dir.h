// A door directory for the benchmarks that run the real door: the files of
// data/ (without its zorvo1.cfg) and a DOOR32.SYS for node 1, comm type 2
// (a socket) on descriptor 3, an ANSI caller with 60 minutes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zm::bench {

// The big display the throughput benchmarks send as MAIN.ANS, and the text
// that ends it, which the caller's end waits for.
inline constexpr size_t kDisplaySize = 4 << 20;
inline constexpr char kEndMark[] = "END-OF-THE-BIG-DISPLAY";

inline std::filesystem::path MakeDoorDir(const std::filesystem::path& data,
                                         const std::string& name) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("zm_bench_" + std::to_string(getpid()) + "_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.is_regular_file() && entry.path().filename() != "zorvo1.cfg") {
      fs::copy_file(entry.path(), dir / entry.path().filename());
    }
  }
  std::ofstream(dir / "door32.sys", std::ios::binary)
      << "2\r\n3\r\n38400\r\nBench BBS\r\n1\r\nBench Caller\r\nBench\r\n100\r\n60\r\n1\r\n1\r\n";
  return dir;
}

}  // namespace zm::bench
