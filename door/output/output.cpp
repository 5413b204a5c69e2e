// The output core: the one road by which the door shows anything.
#include "door/output/output.h"

#include <algorithm>

#include "door/output/terminal.h"
#include "door/session/open_door.h"

namespace zm {

namespace {

// Foreground and background codes by PC colour (colour AND 7).
constexpr const char* kFgCode[8] = {"\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m",
                                    "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[37m"};
constexpr const char* kBgCode[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                                    "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};
constexpr std::string_view kBrightOn = "\x1b[1m";
constexpr std::string_view kResetCode = "\x1b[0m";

// Clock seconds left in the session at clock second `now`, with the
// midnight correction.
int32_t RemainingSeconds(Kit& kit, int32_t now) {
  return kit.session.TimeAllowed - SessionElapsed(kit, now);
}

}  // namespace

int32_t ClockSeconds(Kit& kit) { return int32_t(kit.clock().BiosTicks() / 18); }

int32_t SessionElapsed(const Kit& kit, int32_t now) {
  int32_t elapsed = now - kit.session.SessionStart;
  if (elapsed < 0) elapsed += kClockSecondsPerDay;
  return elapsed;
}

uint8_t CurrentAttribute(Kit& kit) { return kit.terminal->CurrentAttribute(); }
int CursorRow(Kit& kit) { return kit.terminal->row(); }
int CursorCol(Kit& kit) { return kit.terminal->col(); }

void SendToLink(Kit& kit, std::string_view text) { kit.link->Write(text); }

void EchoLocal(Kit& kit, std::string_view text) {
  kit.terminal->Put(text);
  ScreenBuffer& screen = kit.screen();
  screen.cursor_row = kit.terminal->row();
  screen.cursor_col = kit.terminal->col();
  kit.console().Present(screen, false);
}

void SendNoRefresh(Kit& kit, std::string_view text) {
  if (kit.session.Emulation == kAscii &&
      (kit.ascii_filter.open() || text.find(kEsc) != std::string_view::npos)) {
    // A caller who chose no ANSI is sent no escape sequence, and the local
    // screen shows what the caller sees. A cursor move left reaches the
    // caller as backspaces, which a terminal does not erase with; the local
    // emulator's backspace erases, so it is given the move itself, read by
    // a copy of the filter from the same state.
    EscapeStripper local = kit.ascii_filter;
    Text plain, shown;
    kit.ascii_filter.Strip(text, plain);
    local.Strip(text, shown, true);
    SendToLink(kit, plain);
    EchoLocal(kit, shown);
    return;
  }
  SendToLink(kit, text);
  EchoLocal(kit, text);
}

void SendText(Kit& kit, std::string_view text) {
  SendNoRefresh(kit, text);
  RefreshStatus(kit, 0);
}

void SendLine(Kit& kit, std::string_view text) {
  Text line(text);
  line += kLineEnd;
  SendText(kit, line);
}

void BeepRemote(Kit& kit) { SendToLink(kit, kBell); }

void SendLineEnds(Kit& kit, int count) {
  for (int i = 0; i < count; ++i) SendText(kit, kLineEnd);
}

void SendBackspaces(Kit& kit, int count) {
  for (int i = 0; i < count; ++i) SendText(kit, kDestructiveBackspace);
}

void ClearScreen(Kit& kit) {
  switch (kit.session.Emulation) {
    case kAnsi:
      SendText(kit, "\x1b[0m\x1b[2J");
      break;
    default:
      SendText(kit, kFormFeed);
      break;
  }
  RefreshStatus(kit, 0);
  RefreshStatus(kit, 1);
}

void SetColor(Kit& kit, int fg, int bg) {
  switch (kit.session.Emulation) {
    case kAscii:
      return;
    case kAvatar: {
      uint8_t value = uint8_t((bg * 16 + fg) & 255);
      if (value != CurrentAttribute(kit)) {
        const char codes[3] = {22, 1, char(value)};
        SendText(kit, std::string_view(codes, 3));
      }
      return;
    }
    case kAnsi: {
      int cf = CurrentAttribute(kit) % 16;
      if (cf != fg) {
        if (cf <= 7 && fg > 7) {
          SendText(kit, kBrightOn);
        } else if (cf > 7 && fg <= 7) {
          SendText(kit, kResetCode);
        }
        SendText(kit, kFgCode[fg & 7]);
      }
      // Read again: a reset sent above has already been interpreted locally.
      int cb = CurrentAttribute(kit) / 16;
      if (cb != bg) SendText(kit, kBgCode[bg & 7]);
      return;
    }
  }
}

void MoveCursor(Kit& kit, int row, int col) {
  switch (kit.session.Emulation) {
    case kAnsi:
      SendText(kit, "\x1b[" + NumberText(row) + ";" + NumberText(col) + "H");
      return;
    case kAvatar: {
      const char codes[4] = {22, 8, char(row), char(col)};
      SendText(kit, std::string_view(codes, 4));
      return;
    }
    case kAscii: {
      // The caller's cursor cannot be placed: a move left on the same row
      // is a carriage return (to the first column) or backspaces; otherwise
      // it is pushed forward with line ends and blanks, measured against
      // the emulator's cursor. Moves up are left out.
      if (row == CursorRow(kit) && col < CursorCol(kit)) {
        SendText(kit, col <= 1 ? Text("\r")
                               : "\x1b[" + NumberText(CursorCol(kit) - col) + "D");
        return;
      }
      SendLineEnds(kit, row - CursorRow(kit));
      int blanks = col - CursorCol(kit) + 1;
      if (blanks > 0) SendText(kit, Text(size_t(blanks), ' '));
      return;
    }
  }
}

namespace {

// Whether the low-time warning is due with `remaining` seconds left.
bool LowTimeDue(const Kit& kit, int32_t remaining) {
  const int16_t threshold = kit.settings[LowTimeSeconds];
  return threshold > remaining && !kit.low_time_warned && threshold > 0;
}

// RefreshStatus at clock second `now`: the one reading of the tick count
// that a refresh takes, made by the caller.
void RefreshStatusAt(Kit& kit, int mode, int32_t now) {
  if (!kit.opened || kit.closing) return;
  const DoorSettings& d = kit.settings;
  if (mode == 1) {
    if (d[KitStatusLine] == 0) return;
    ClearStatusRows(kit);
    const uint8_t attr = uint8_t(d[StatusAttr]);
    WriteScreenText(kit, kit.messages[CallerName], 25, 2, attr);
    WriteScreenText(kit,
                    kit.session.LocalMode ? kit.messages[LocalModeLabel]
                                          : kit.messages[CallerSpeed],
                    25, d[StatusSpeedColumn], attr);
    if (kit.text_bottom_row < 24) {
      WriteScreenText(kit, kit.messages[StatusBanner], kit.text_bottom_row + 1, 1, attr);
    }
  }
  int32_t remaining = RemainingSeconds(kit, now);
  if (d[KitStatusLine] != 0) {
    Text field = d[ClockShown] == 1
                     ? SignedNumberText(remaining / 60 + 1) + kit.messages[MinutesLabel]
                     : kit.messages[PausedMark];
    WriteScreenText(kit, field, 25, 72, uint8_t(d[StatusAttr]));
  }
  if (remaining <= 0) TimeExpired(kit);
  if (LowTimeDue(kit, remaining)) {
    BeepRemote(kit);
    Text notice(kLineEnd);
    notice += kit.messages[LowTimeMsg];
    notice += kLineEnd;
    SendNoRefresh(kit, notice);
    kit.low_time_warned = true;
  }
}

}  // namespace

void RefreshStatus(Kit& kit, int mode) {
  if (!kit.opened || kit.closing) return;
  RefreshStatusAt(kit, mode, ClockSeconds(kit));
}

bool SendBurst(Kit& kit, std::string_view text) {
  if (kit.opened && !kit.closing) {
    const int32_t remaining = RemainingSeconds(kit, ClockSeconds(kit));
    if (remaining <= 0 || LowTimeDue(kit, remaining)) return false;
  }
  // The refreshes of the pieces before the last found what the one before
  // the burst found; the last one reads the clock again, as if the clock
  // moved, if it did, during the last piece.
  SendText(kit, text);
  return true;
}

int16_t MinutesLeft(Kit& kit) {
  const int32_t now = ClockSeconds(kit);
  RefreshStatusAt(kit, 0, now);
  int32_t left = kit.session.TimeAllowed - (now - kit.session.SessionStart);
  return int16_t(left / 60 + 1);
}

void ShowStatusMessage(Kit& kit, std::string_view text) {
  const uint8_t attr = uint8_t(kit.settings[StatusAttr]);
  WriteScreenText(kit, Text(80, ' '), 25, 1, attr);
  WriteScreenText(kit, text, 25, std::max(1, (80 - int(text.size())) / 2), attr);
  kit.console().Present(kit.screen(), false);
}

void ClearStatusRows(Kit& kit) {
  if (kit.settings[KitStatusLine] == 0) return;
  for (int row = kit.text_bottom_row + 1; row <= 25; ++row) {
    WriteScreenText(kit, Text(80, ' '), row, 1, uint8_t(kit.settings[StatusAttr]));
  }
}

void TimeExpired(Kit& kit) {
  LogEvent(kit, "time-out: the caller's time is used up");
  WriteScreenText(kit, kit.messages[ExceededMark], kit.text_bottom_row + 1, 70,
                  uint8_t(kit.settings[StatusAttr]));
  BeepRemote(kit);
  SendNoRefresh(kit, kit.messages[TimeOverMsg]);
  HangUp(kit);
  ExitToBBS(kit);
}

void WriteScreenText(Kit& kit, std::string_view text, int row, int col, uint8_t attr) {
  kit.screen().WriteText(text, row, col, attr);
}

}  // namespace zm
