#include <csignal>

#include "platform/linux/linux_platform.h"

namespace zm::linux_platform {

namespace {
volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_terminate = 0;
// Set by SIGWINCH; starts set so the first look at the size is made.
volatile sig_atomic_t g_resized = 1;
bool g_resize_watched = false;

void OnHangup(int) { g_hangup = 1; }
void OnTerminate(int) { g_terminate = 1; }
void OnResize(int) { g_resized = 1; }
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

const volatile int* HangupFlag() { return &g_hangup; }
const volatile int* TerminateFlag() { return &g_terminate; }

}  // namespace zm::linux_platform
