#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/linux/linux_platform.h"

namespace zm::linux_platform {

namespace {
volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_terminate = 0;
// Set by SIGWINCH; starts set so the first look at the size is made.
volatile sig_atomic_t g_resized = 1;
bool g_resize_watched = false;

// A pipe the handlers write a byte to: a wait that polls its read end wakes
// for a signal that came just before it began, which poll() alone would
// sleep through.
int g_wake[2] = {-1, -1};

void Wake() {
  if (g_wake[1] < 0) return;
  const int saved = errno;
  const ssize_t written = write(g_wake[1], "", 1);  // a full pipe wakes the wait already
  (void)written;
  errno = saved;
}

void OnHangup(int) {
  g_hangup = 1;
  Wake();
}
void OnTerminate(int) {
  g_terminate = 1;
  Wake();
}
void OnResize(int) {
  g_resized = 1;
  Wake();
}
}  // namespace

void InstallSignalHandlers() {
  if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnHangup;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGPIPE, &sa, nullptr);
  sa.sa_handler = OnTerminate;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  IgnoreFileSizeSignal();
  // The console's terminal was resized: its size is asked again only then.
  sa.sa_handler = OnResize;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  g_resize_watched = true;
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

bool TakeResizeSignal() {
  if (!g_resize_watched) return true;  // no handler: every look may find a change
  const bool resized = g_resized != 0;
  g_resized = 0;
  return resized;
}

int SignalWakeFd() { return g_wake[0]; }

void TakeSignalWakes() {
  char bytes[64];
  if (g_wake[0] < 0) return;
  while (read(g_wake[0], bytes, sizeof bytes) > 0) {
  }
}

const volatile int* HangupFlag() { return &g_hangup; }
const volatile int* TerminateFlag() { return &g_terminate; }

}  // namespace zm::linux_platform
