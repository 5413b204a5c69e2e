// The console terminal's restore at exit and on fatal signals, and the
// modes the console runs in.
#include "platform/linux/terminal_restore.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "platform/linux/linux_platform.h"

namespace zm::linux_platform {

namespace {

// What a fatal-signal handler needs to give the terminal back. Written only
// while `active` is 0; the handler reads it only while `active` is 1.
struct EmergencyRestore {
  volatile sig_atomic_t active = 0;
  int in_fd = -1;
  int out_fd = -1;
  termios modes{};
  const void* owner = nullptr;
};
EmergencyRestore g_emergency;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[std::size(kFatalSignals)];

void OnFatalSignal(int sig) {
  RestoreConsoleTerminal();
  // Hand the signal to whoever had it before (the default action, or a
  // sanitizer's report): re-raised, it is delivered once this returns.
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
  }
  raise(sig);
}

void AtExitRestore() { RestoreConsoleTerminal(); }

}  // namespace

// Once per process: the fatal-signal handlers (on an alternate stack, so a
// stack overflow still restores the terminal) and the exit() hook.
void InstallEmergencyRestore() {
  static std::once_flag once;
  std::call_once(once, [] {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
      static char stack[64 * 1024];
      stack_t ss{};
      ss.ss_sp = stack;
      ss.ss_size = sizeof stack;
      sigaltstack(&ss, nullptr);
    }
    struct sigaction sa{};
    sa.sa_handler = OnFatalSignal;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
      sigaction(kFatalSignals[i], &sa, &g_previous[i]);
    }
    std::atexit(AtExitRestore);
  });
}

void ArmEmergency(const void* owner, int in_fd, int out_fd, const termios& modes) {
  g_emergency.active = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_emergency.in_fd = in_fd;
  g_emergency.out_fd = out_fd;
  g_emergency.modes = modes;
  g_emergency.owner = owner;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_emergency.active = 1;
}

void DisarmEmergency(const void* owner) {
  if (g_emergency.owner == owner) g_emergency.active = 0;
}

void RestoreConsoleTerminal() {
  if (!g_emergency.active) return;
  g_emergency.active = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ssize_t ignored = write(g_emergency.out_fd, kLeaveScreen, sizeof kLeaveScreen - 1);
  (void)ignored;
  tcsetattr(g_emergency.in_fd, TCSANOW, &g_emergency.modes);
}

// The sysop's own terminal modes with everything that would interpret keys
// turned off. Output processing stays as found: the painter positions the
// cursor itself and never sends a bare line feed.
termios RawModes(const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool SetModes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSADRAIN, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace zm::linux_platform
