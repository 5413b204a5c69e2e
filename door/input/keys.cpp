// Key input and supervision.
#include "door/input/keys.h"

#include <algorithm>
#include <vector>

#include "door/input/door.h"
#include "door/input/sysop.h"
#include "door/output/output.h"
#include "door/session/multitasker.h"
#include "door/session/open_door.h"

namespace zm {

namespace {

// Clock seconds from `start` to `now`; the tick count starts again at
// midnight.
int32_t IdleSeconds(int32_t start, int32_t now) {
  int32_t elapsed = now - start;
  if (elapsed < 0) elapsed += kClockSecondsPerDay;
  return elapsed;
}

// Time until clock second `ahead` seconds after the current one begins
// (1: the next), at least one millisecond. A wait never runs past midnight,
// where the tick count starts again: it wakes there and is measured anew.
std::chrono::milliseconds UntilClockSecond(Kit& kit, int32_t ahead) {
  uint32_t ticks = kit.clock().BiosTicks();
  uint64_t next = (uint64_t(ticks) / 18 + uint64_t(std::max<int32_t>(ahead, 1))) * 18;
  next = std::min<uint64_t>(next, kTicksPerDay);
  int64_t ms = int64_t(next - ticks) * 86400000 / kTicksPerDay + 1;
  return std::chrono::milliseconds(ms);
}

// Clock seconds from `now` to the next one at which the wait for a key has
// something to do: the inactivity warning or hang-up falls due (`idle`
// seconds have passed of the caller's `limit`), the time-left field shows
// its next minute, the low-time warning or the end of the session's time
// comes. At least 1. Between them nothing changes that does not wake the
// wait itself (input, a hang-up, a signal, a watcher), except a modem's
// carrier, which is only seen when asked: with one to watch, every second.
int32_t SecondsToNextChange(Kit& kit, int32_t now, int32_t idle, int16_t limit, bool warned) {
  if (kit.settings[WatchCarrier] == 1 && !kit.link->HangUpWakesPoll()) return 1;
  // The checks after the wait fire at these idle seconds: elapsed > limit - 30
  // warns, elapsed > limit hangs up.
  int32_t soonest = limit + 1 - idle;
  if (!warned) soonest = std::min<int32_t>(soonest, int16_t(limit - 30) + 1 - idle);
  const int32_t remaining = kit.session.TimeAllowed - SessionElapsed(kit, now);
  if (remaining > 0) {
    // The field shows remaining / 60 + 1; it moves when remaining passes
    // below a multiple of 60, and the time is up at 0.
    soonest = std::min({soonest, remaining % 60 + 1, remaining});
    const int16_t low = kit.settings[LowTimeSeconds];
    if (low > 0 && !kit.low_time_warned) soonest = std::min(soonest, remaining - low + 1);
  }
  return std::max<int32_t>(soonest, 1);
}

bool IsNavigationKey(const Text& key) {
  return key == kKeyUp || key == kKeyDown || key == kKeyRight || key == kKeyLeft ||
         key == kKeyHome || key == kKeyEnd || key == kKeyDel;
}

// Bytes taken from the link in one poll at most: a flood of sequence bytes
// that never makes a key still lets the supervision run between polls.
constexpr int kMaxBytesPerPoll = 64;

// The Door is the one Kit there is; it keeps the caller's decoder, since a
// sequence may arrive across several polls.
CallerInput& CallerInputOf(Kit& kit) { return static_cast<Door&>(kit).caller_input(); }

// Pulls the caller's waiting bytes through the decoder until a key is
// finished. An ESC with nothing after it waits one tick: a terminal sends
// the rest of a sequence in the same write, so a lone ESC is told from the
// start of one by then. True when a caller's key is ready.
bool PullCallerKeys(Kit& kit) {
  CallerInput& in = CallerInputOf(kit);
  if (!in.ready.empty()) return true;
  if (kit.session.LocalMode) return false;
  std::vector<Text> keys;
  for (int n = 0; n < kMaxBytesPerPoll && keys.empty(); ++n) {
    if (!kit.link->InputWaiting()) {
      if (!in.decoder.EscapePending()) break;
      WaitTicks(kit, 1);
      if (!kit.link->InputWaiting()) {
        in.decoder.Timeout(keys);
        break;
      }
    }
    const int c = kit.link->ReadChar();
    if (c < 0) break;
    in.decoder.Feed(uint8_t(c), keys);
  }
  in.ready.insert(in.ready.end(), keys.begin(), keys.end());
  return !in.ready.empty();
}

}  // namespace

Text TakeCallerKey(Kit& kit) {
  if (!PullCallerKeys(kit)) return Text();
  CallerInput& in = CallerInputOf(kit);
  Text key = std::move(in.ready.front());
  in.ready.pop_front();
  return key;
}

Text TakeConsoleKey(Kit& kit) {
  Console& console = kit.console();
  // Alt keys belong to the sysop key poll and never reach this stream.
  if (!console.KeyWaiting() || console.AltHeld()) return Text();
  std::optional<ConsoleKey> key = console.TakeKey();
  if (!key) return Text();
  if (key->ch != 0) return Text(1, char(key->ch));
  return Text{'\0', char(key->scan)};
}

namespace {

// The sysop key poll; true when a console key other than an Alt key waits
// afterwards, so that KeyReady asks the console once, not twice.
bool PollSysopKeysAndConsole(Kit& kit) {
  const Platform& p = kit.platform;
  bool lost = kit.settings[WatchCarrier] == 1 && kit.link->CarrierLost();
  // SIGHUP or SIGPIPE: the BBS has hung up and will soon kill the door.
  if (p.hangup_signal != nullptr && *p.hangup_signal != 0) lost = true;
  Console& console = kit.console();
  bool waiting = console.KeyWaiting();
  if (!kit.shell_active && waiting && console.AltHeld()) {
    std::optional<ConsoleKey> key = console.TakeKey();
    int16_t code = 0;
    if (key) code = key->ch != 0 ? int16_t(key->ch) : int16_t(-int(key->scan));
    RunSysopKey(kit, code);
    waiting = console.KeyWaiting();
  }
  if (lost) {
    LogEvent(kit, "hang-up: the caller's line dropped");
    EndOnCarrierLoss(kit);
  }
  if (p.terminate_signal != nullptr && *p.terminate_signal != 0) {
    LogEvent(kit, "ended by a signal (SIGTERM or SIGINT)");
    ExitToBBS(kit);
  }
  return waiting && !console.AltHeld();
}

}  // namespace

void PollSysopKeys(Kit& kit) { PollSysopKeysAndConsole(kit); }

int16_t KeyReady(Kit& kit) {
  if (PollSysopKeysAndConsole(kit)) return 1;
  return PullCallerKeys(kit) ? 1 : 0;
}

Text ReadKey(Kit& kit) {
  RefreshStatus(kit, 0);
  Text key = TakeConsoleKey(kit);
  if (!key.empty()) return key;
  return TakeCallerKey(kit);
}

void WaitKeyReady(Kit& kit) {
  const int32_t start = ClockSeconds(kit);
  const int16_t limit = kit.session.InactivityLimit;
  bool warned = false;
  bool flushed = false;
  for (;;) {
    if (KeyReady(kit)) return;
    // Whatever was sent reaches the caller before the door waits; a key
    // that was already there is answered without it, so a display stopped
    // by that key can still discard what is queued for the caller.
    if (!flushed) {
      kit.BeforeBlock();
      flushed = true;
    }
    if (kit.settings[IdleRelease] == 1) {
      // The door sleeps until the next clock second that has something to
      // do, or until what it polls wakes it.
      const int32_t before = ClockSeconds(kit);
      const int32_t ahead =
          SecondsToNextChange(kit, before, IdleSeconds(start, before), limit, warned);
      ReleaseTimeSlice(kit, UntilClockSecond(kit, ahead));
    }
    PollSysopKeys(kit);
    int32_t now = ClockSeconds(kit);
    RefreshStatus(kit, 0);
    const int32_t elapsed = IdleSeconds(start, now);
    if (elapsed > int16_t(limit - 30) && !warned) {
      BeepRemote(kit);
      SendLine(kit, kit.messages[IdleWarnMsg]);
      kit.link->Flush();
      warned = true;
    }
    if (elapsed > limit) {
      LogEvent(kit, "time-out: the caller was inactive for " + NumberText(limit) + " seconds");
      SendLine(kit, kit.messages[IdleHangupMsg]);
      WaitTicks(kit, 54);
      HangUp(kit);
      ExitToBBS(kit);
    }
  }
}

Text WaitKey(Kit& kit) {
  RefreshStatus(kit, 0);
  for (;;) {
    WaitKeyReady(kit);
    Text key = ReadKey(kit);
    if (!key.empty()) return key;
  }
}

Text ReadKeyTranslated(Kit& kit) {
  // The caller's sequences are decoded already; a lone ESC is no key here,
  // nor is a local extended key other than a navigation key.
  Text key = ReadKey(kit);
  if (key == "\x1b") return Text();
  if (key.size() == 2 && !IsNavigationKey(key)) return Text();
  return key;
}

void FlushInput(Kit& kit) {
  if (!kit.session.LocalMode) kit.link->PurgeInput();
  CallerInputOf(kit).Reset();
  Console& console = kit.console();
  while (console.KeyWaiting()) {
    if (!console.TakeKey()) break;
  }
}

}  // namespace zm
