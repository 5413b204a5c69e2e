// The caller's end of a socket in the benchmarks that run the real door:
// reads everything that arrives and waits for a text in it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace zm::bench {

class CallerEnd {
 public:
  explicit CallerEnd(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK); }
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;
  ~CallerEnd() { close(fd_); }

  void Pump(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(wait.count())) <= 0) return;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) received_.append(buf, size_t(n));
  }
  bool WaitFor(const std::string& text, size_t from,
               std::chrono::milliseconds deadline = std::chrono::milliseconds(60000)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Each look searches only what came since the last one (and the text's
    // length before it): a display of megabytes is searched once.
    size_t at = from;
    while (received_.find(text, at) == std::string::npos) {
      if (received_.size() > at + text.size()) at = received_.size() - text.size();
      if (std::chrono::steady_clock::now() > end) return false;
      Pump(std::chrono::milliseconds(20));
    }
    return true;
  }
  void Send(const std::string& keys) {
    if (write(fd_, keys.data(), keys.size()) != ssize_t(keys.size())) std::perror("write");
  }
  size_t size() const { return received_.size(); }

 private:
  int fd_;
  std::string received_;
};

// Reads and throws away whatever arrives on `fd`, on a thread of its own,
// until destroyed or the far end closes (a console pty, a watcher's
// socket): the peer is never held up by a reader that falls behind.
class Drain {
 public:
  explicit Drain(int fd)
      : thread_([this, fd] {
          char buf[65536];
          while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && read(fd, buf, sizeof buf) <= 0) break;
          }
        }) {}
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;
  ~Drain() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zm::bench
