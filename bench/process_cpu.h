// The CPU time a process has used so far, from its scheduler statistics
// (/proc/PID/schedstat): unlike the wall time, what other processes on a
// busy machine do hardly moves it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace zm::bench {

// Nanoseconds; -1 when the system does not say (no /proc, or the process
// is gone).
inline int64_t CpuNanoseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t ns = 0;
  return in >> ns ? int64_t(ns) : -1;
}

}  // namespace zm::bench
