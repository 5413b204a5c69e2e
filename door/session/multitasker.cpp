// Multitasker detection and the time-slice release. No environment of the
// table exists on Linux; giving the processor back is a poll() on the
// console and the link that wakes at once on input.
#include <algorithm>

#include "door/session/multitasker.h"

namespace zm {

Text MultitaskerName(int16_t code) {
  static const char* const kNames[] = {"DOS", "Win 3", "DV", "DbDOS", "PCMOS", "OS/2"};
  return code >= 0 && code <= 5 ? kNames[code] : "DOS";
}

int16_t DetectMultitasker(Kit& kit) {
  kit.multitasker = 0;
  return 0;
}

void ReleaseTimeSlice(Kit& kit, std::chrono::milliseconds max) {
  kit.BeforeBlock();
  const bool remote = !kit.session.LocalMode;
  const Link::BeforeWait line = remote ? kit.link->StateBeforeWait() : Link::BeforeWait{};
  const bool lost = line.lost;
  // A line found lost already (a check read its end): with the carrier
  // watched, the check after this wait ends the session, so there is no
  // wait; poll() would not wake for a hang-up that was already taken.
  if (lost && kit.settings[WatchCarrier] == 1) return;
  // A line that has hung up reports it on every poll; with the carrier not
  // watched the wait would then never sleep, so such a line is left out.
  const bool poll_link = remote && !lost;
  // Checking the carrier, or painting the console, may have read input into
  // a buffer already; poll() would not wake for it.
  if (kit.console().KeyWaiting() || line.input) return;
  const int fds[2] = {kit.console().PollFd(), poll_link ? kit.link->PollFd() : -1};
  // A lone ESC at the console becomes a key when its Alt delay runs out.
  if (auto deadline = kit.console().WakeDeadline()) {
    auto until = std::chrono::ceil<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    max = std::clamp(until, std::chrono::milliseconds(1), max);
  }
  kit.clock().WaitForInput(fds, max);
}

}  // namespace zm
