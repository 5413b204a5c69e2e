// The real build/zorvo run as a BBS runs it, for end-to-end tests: a door
// directory, the sysop's console on a pty, the caller on a socket (FD:3) or
// on a pty (STDIO), each side's bytes collected and fed to a terminal model.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/vterm_screen.h"

namespace zm::testing {

enum class CallerLine { kNone, kSocket, kPty };

struct DoorRunOptions {
  std::string dir;                  // working directory (the door directory)
  std::vector<std::string> args = {"1"};
  std::vector<std::pair<std::string, std::string>> env;
  CallerLine caller = CallerLine::kSocket;
  bool console_pty = true;          // false: stdin /dev/null, stderr to a pipe
  std::string binary;               // default: ZM_BINARY_DIR/zorvo
};

class DoorProcess {
 public:
  explicit DoorProcess(const DoorRunOptions& options);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Reads what both sides have been sent, for up to `wait`.
  void Pump(std::chrono::milliseconds wait = std::chrono::milliseconds(20));
  // Pumps until the caller's bytes (or the console's) contain `text`.
  bool WaitForCaller(const std::string& text,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10));
  bool WaitForConsole(const std::string& text,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10));
  void SendCaller(const std::string& bytes);
  void SendConsole(const std::string& bytes);
  // Closes our end of the caller's line (the caller hangs up).
  void HangUpCaller();
  void Signal(int sig);
  // Waits for the process to end; its exit status (or nullopt on timeout).
  std::optional<int> Wait(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  bool running();

  pid_t pid() const { return pid_; }
  const std::string& caller_bytes() const { return caller_bytes_; }
  const std::string& console_bytes() const { return console_bytes_; }
  const std::string& stderr_bytes() const { return stderr_bytes_; }
  VtermScreen& caller_screen() { return caller_screen_; }

 private:
  pid_t pid_ = -1;
  int caller_fd_ = -1;   // our end of the caller's line
  int console_fd_ = -1;  // pty master of the sysop's console
  int stderr_fd_ = -1;   // when the console is not a pty
  std::optional<int> status_;
  std::string caller_bytes_, console_bytes_, stderr_bytes_;
  VtermScreen caller_screen_{25, 80};
};

// A fresh door directory under the temp dir with zorvo1.cfg (six lines:
// local mode unless `drop_file` is given) and, when `with_data`, the
// shipped art, help and word files.
std::string MakeDoorDir(const std::string& name, const std::string& drop_file = "",
                        bool with_data = false, const std::string& seventh_line = "");

}  // namespace zm::testing
