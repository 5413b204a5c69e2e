// The sysop's hot keys, the two-way chat and the command shell.
#include "door/input/sysop.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "door/input/keys.h"
#include "door/output/output.h"
#include "door/output/repaint.h"
#include "door/session/multitasker.h"
#include "door/session/open_door.h"
#include "platform/console_keys.h"

namespace zm {

namespace {

// ---- The sysop key table ----

bool Always(const Kit&) { return true; }
bool ExitAllowed(const Kit& kit) { return kit.settings[SysopExitAllowed] == 1; }
bool NotChatting(const Kit& kit) { return kit.settings[ChatActive] == 0; }
bool TimeKeysWork(const Kit& kit) {
  return kit.settings[TimeKeysAllowed] == 1 && kit.settings[ClockShown] != 0;
}

// Clock seconds the session has run, corrected once for midnight, as the
// session clock counts them.
int32_t ElapsedSeconds(Kit& kit) { return SessionElapsed(kit, ClockSeconds(kit)); }

void ExitNow(Kit& kit) { ExitToBBS(kit); }

void HangUpAndExit(Kit& kit) {
  HangUp(kit);
  ExitToBBS(kit);
}

void TakeMinute(Kit& kit) { kit.session.SessionStart -= 60; }

// One minute more. The start mark moves forward a minute; but a start mark
// moved past the present would read, through the midnight correction, as a
// session of nearly a day and end it at once. So within the first minute
// the mark only goes up to now and the rest of the minute is added to the
// allowance. The low-time warning may come again once the caller is no
// longer in its range (the very test the session clock warns by), so a
// sysop who adds a single minute to a caller with 30 seconds left does not
// set it off again at once.
void GiveMinute(Kit& kit) {
  int32_t elapsed = ElapsedSeconds(kit);
  if (elapsed >= 60) {
    kit.session.SessionStart += 60;
  } else {
    kit.session.SessionStart += elapsed;
    kit.session.TimeAllowed += 60 - elapsed;
  }
  int32_t remaining = kit.session.TimeAllowed - ElapsedSeconds(kit);
  if (remaining >= kit.settings[LowTimeSeconds]) kit.low_time_warned = false;
}

struct SysopKey {
  int16_t code;  // minus the scan code of the Alt combination
  bool (*condition)(const Kit&);
  void (*action)(Kit&);
  const char* log_text;  // the line in the sysop's log
};

constexpr SysopKey kSysopKeys[] = {
    {-scan::kAltX, ExitAllowed, ExitNow, "sysop key Alt-X: exit to the BBS"},
    {-scan::kAltR, ExitAllowed, ExitNow, "sysop key Alt-R: exit to the BBS"},
    {-scan::kAltH, Always, HangUpAndExit, "sysop key Alt-H: hang up"},
    {-scan::kAltJ, Always, SysopShell, "sysop key Alt-J: shell"},
    {-scan::kAltC, NotChatting, SysopChat, "sysop key Alt-C: chat"},
    {-scan::kAltMinus, TimeKeysWork, TakeMinute, "sysop key Alt-minus: one minute less"},
    {-scan::kAltEquals, TimeKeysWork, GiveMinute, "sysop key Alt-equals: one minute more"},
};

// ---- Chat ----

enum ChatSide { kNobody = 0, kSysopSide = 1, kCallerSide = 2 };
constexpr size_t kChatLineLength = 80;
// A round without a key gives the processor back for at most a tick; input
// on the console or the link ends the pause at once.
constexpr std::chrono::milliseconds kChatIdlePause{55};

// Appends the key to the shared line and shows it, wrapping at the 80th
// byte: the word being typed moves to the next line when the line holds a
// blank; otherwise the terminal wraps by itself and a new line begins.
void ChatAppend(Kit& kit, Text& line, const Text& key) {
  line += key;
  if (line.size() < kChatLineLength) {
    SendText(kit, key);
    return;
  }
  size_t blank = line.rfind(' ');
  if (blank == Text::npos) {
    line.clear();
    SendText(kit, key);
    return;
  }
  int p = int(blank) + 1;  // 1-based position of the last blank
  SendBackspaces(kit, std::max(0, 79 - p));
  SendLineEnds(kit, 1);
  line.erase(0, size_t(p));  // the last 80 - p bytes
  SendText(kit, line);
}

// Clears a flag of the kit when the scope ends, also when the session ends
// inside it.
struct FlagGuard {
  explicit FlagGuard(bool& f) : flag(f) { flag = true; }
  ~FlagGuard() { flag = false; }
  bool& flag;
};

// Says what the door does while a sysop function runs, and what it did
// again afterwards (also when the session ends inside it).
struct ActivityGuard {
  ActivityGuard(Kit& k, std::string_view what) : kit(k), was(k.activity), since(k.activity_since) {
    SetActivity(kit, what);
  }
  ~ActivityGuard() {
    kit.activity = was;
    kit.activity_since = since;
  }
  Kit& kit;
  Text was, since;
};

}  // namespace

void RunSysopKey(Kit& kit, int16_t code) {
  auto entry = std::find_if(std::begin(kSysopKeys), std::end(kSysopKeys),
                            [code](const SysopKey& k) { return k.code == code; });
  if (entry != std::end(kSysopKeys) && entry->condition(kit)) {
    LogEvent(kit, entry->log_text);
    entry->action(kit);
  }
}

void SysopChat(Kit& kit) {
  ActivityGuard doing(kit, "chat");
  const ScreenSnapshot before = TakeSnapshot(kit);
  kit.settings[ChatActive] = 1;
  int last = kNobody;
  Text line;
  SendLine(kit, kit.messages[ChatEnterMsg]);
  EchoLocal(kit, kit.messages[ChatHintMsg]);
  SendLine(kit, kit.messages[ChatHelloMsg]);
  FlushInput(kit);

  for (;;) {
    PollSysopKeys(kit);
    // The caller's key of this round (never asked in local mode): a whole
    // escape sequence is one key, or none.
    Text caller = TakeCallerKey(kit);
    Text key;
    if (!kit.console().AltHeld()) key = TakeConsoleKey(kit);

    if (!key.empty()) {
      if (last != kSysopSide) {
        SendText(kit, kit.messages[ChatSysopColor]);
        last = kSysopSide;
      }
    } else if (!caller.empty()) {  // dropped when the sysop typed too
      key = caller;
      if (last != kCallerSide) {
        SendText(kit, kit.messages[ChatCallerColor]);
        last = kCallerSide;
      }
    }
    // DEL is the Backspace of most terminals.
    if (key == "\x7f") key = "\b";

    if (key.size() == 2 || key == "\x1b" || (key == "\b" && line.empty())) {
      // Nothing to show (an extended key, an ESC, a backspace at the start
      // of the line): only the clock, so that no stream of such keys keeps
      // the time limit from being checked.
      if (key == "\x1b" && last == kSysopSide) break;
      RefreshStatus(kit, 0);
    } else if (key == "\r") {
      line.clear();
      SendLineEnds(kit, 1);
    } else if (key == "\b") {
      line.pop_back();
      SendBackspaces(kit, 1);
    } else {
      // Any other key, or none: a round without a key sends an empty text,
      // which refreshes the clock, and then gives the processor back.
      ChatAppend(kit, line, key);
      if (key.empty()) ReleaseTimeSlice(kit, kChatIdlePause);
    }
  }

  SendLine(kit, kit.messages[ChatEndMsg]);
  kit.settings[ScreenDisturbed] = 1;
  kit.settings[ChatActive] = 0;
  RepaintIfDisturbed(kit, before);
}

void SysopShell(Kit& kit) {
  // With no console terminal (headless) there is no shell to run, and the
  // caller is not told of one.
  if (!kit.console().HasTerminal()) return;
  FlagGuard shell(kit.shell_active);
  ActivityGuard doing(kit, "sysop's shell");
  const ScreenSnapshot before = TakeSnapshot(kit);

  SendLine(kit, Text(kLineEnd) + kit.messages[ShellNoticeMsg]);
  EchoLocal(kit, Text(kLineEnd) + kit.messages[ShellHeaderMsg]);
  ScreenBuffer& screen = kit.screen();
  screen.cursor_row = std::clamp<int>(kit.settings[ShellRow], 1, ScreenBuffer::kRows);
  screen.cursor_col = 1;
  kit.BeforeBlock();
  kit.console().RunShell();

  kit.settings[ScreenDisturbed] = 1;
  RefreshStatus(kit, 1);
  RefreshStatus(kit, 0);
  screen.cursor_row = 1;
  screen.cursor_col = 1;
  SendLine(kit, Text(kLineEnd) + kit.messages[ShellBackMsg] + Text(kLineEnd));
  RepaintIfDisturbed(kit, before);
}

}  // namespace zm
