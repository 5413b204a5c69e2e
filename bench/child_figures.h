// A benchmark case in a child process of its own, so that the peak RSS
// reported (from wait4()) is that of the case alone: the median time of
// kRuns runs of `work`, each after an untimed `prepare`, and a Failure's
// number when the work was refused.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/failure.h"

namespace zm {

inline constexpr int kRuns = 7;

struct Figures {
  double median_ms = 0;
  long peak_kb = 0;
  int failure = 0;
};

inline Figures InChild(const std::function<void()>& prepare, const std::function<void()>& work,
                       int runs = kRuns) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fd[0]);
    std::vector<double> ms;
    int failure = 0;
    for (int i = 0; i < runs; ++i) {
      prepare();
      const auto start = std::chrono::steady_clock::now();
      try {
        work();
      } catch (const Failure& f) {
        failure = f.number();
      }
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    Figures f{ms[ms.size() / 2], 0, failure};
    (void)!write(pipe_fd[1], &f, sizeof f);
    _exit(0);
  }
  close(pipe_fd[1]);
  Figures f;
  (void)!read(pipe_fd[0], &f, sizeof f);
  close(pipe_fd[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  f.peak_kb = usage.ru_maxrss;
  return f;
}

}  // namespace zm
