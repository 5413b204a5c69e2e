// Debian's telnet client for end-to-end tests: `telnet 127.0.0.1 PORT` on
// a pty of 80 x 25 that the test reads and types into, connected to a
// loopback port of the test's own. The test gets the server's end of the
// connection: to relay to the door's caller line, or to hand to telnetd.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/door_process.h"

namespace zm::testing {

inline constexpr const char* kTelnet = "/usr/bin/telnet";

// `telnet 127.0.0.1 PORT` on a pty of 80 x 25, and the connection it made.
class TelnetClient {
 public:
  TelnetClient() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listen_fd_, 1) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    const std::string port = std::to_string(ntohs(a.sin_port));
    winsize ws = {25, 80, 0, 0};
    pid_ = forkpty(&pty_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      setenv("TERM", "xterm", 1);
      execl(kTelnet, "telnet", "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    pollfd p = {listen_fd_, POLLIN, 0};
    if (pid_ > 0 && poll(&p, 1, 10000) == 1) conn_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn_ >= 0) fcntl(conn_, F_SETFL, O_NONBLOCK);
    if (pty_ >= 0) fcntl(pty_, F_SETFL, O_NONBLOCK);
  }
  ~TelnetClient() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {listen_fd_, conn_, pty_}) {
      if (fd >= 0) close(fd);
    }
  }
  bool connected() const { return conn_ >= 0; }

  // The server's end of the connection, for a server the test starts
  // (telnetd); the client keeps the pty.
  int TakeConnection() {
    const int fd = conn_;
    conn_ = -1;
    if (fd >= 0) fcntl(fd, F_SETFL, 0);
    return fd;
  }

  // Relays both ways for a moment between the connection and the door's
  // caller line, and reads the client's terminal, playing the terminal:
  // each cursor position request gets the same answer, as from a terminal
  // whose cursor did not move (a UTF-8 one).
  void Relay(DoorProcess* door) {
    if (door != nullptr) {
      door->Pump(std::chrono::milliseconds(10));
      const std::string& out = door->caller_bytes();
      if (sent_ < out.size()) {
        const ssize_t n = write(conn_, out.data() + sent_, out.size() - sent_);
        if (n > 0) sent_ += size_t(n);
      }
    } else {
      pollfd p = {pty_, POLLIN, 0};
      poll(&p, 1, 10);
    }
    char buf[4096];
    ssize_t n;
    while (door != nullptr && (n = read(conn_, buf, sizeof buf)) > 0) {
      door->SendCaller(std::string(buf, size_t(n)));
    }
    while ((n = read(pty_, buf, sizeof buf)) > 0) screen_.append(buf, size_t(n));
    for (size_t at; (at = screen_.find("\x1b[6n", asked_)) != std::string::npos;) {
      asked_ = at + 4;
      Type("\x1b[1;1R");
    }
  }

  // Relays until the client's terminal shows `text` after byte `from`.
  bool RelayUntil(DoorProcess* door, const std::string& text, size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Relay(door);
    }
    return true;
  }

  void Type(const std::string& keys) { (void)!write(pty_, keys.data(), keys.size()); }
  void HangUp() {
    close(conn_);
    conn_ = -1;
  }
  const std::string& screen() const { return screen_; }

 private:
  int listen_fd_ = -1;
  int conn_ = -1;
  int pty_ = -1;
  pid_t pid_ = -1;
  size_t sent_ = 0;   // caller bytes passed on to the client
  size_t asked_ = 0;  // where the next cursor request is looked for
  std::string screen_;
};

}  // namespace zm::testing
