#include <csignal>

#include "platform/linux/linux_platform.h"

namespace zm::linux_platform {

namespace {
volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_terminate = 0;

void OnHangup(int) { g_hangup = 1; }
void OnTerminate(int) { g_terminate = 1; }
}  // namespace

void InstallSignalHandlers() {
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnHangup;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGPIPE, &sa, nullptr);
  sa.sa_handler = OnTerminate;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // A write past the file-size limit fails with EFBIG, which the game
  // undoes and reports, instead of killing the door part way through a
  // record.
  signal(SIGXFSZ, SIG_IGN);
}

const volatile int* HangupFlag() { return &g_hangup; }
const volatile int* TerminateFlag() { return &g_terminate; }

}  // namespace zm::linux_platform
