// The output core: every text goes to the caller's link and, in the same
// call, through the local terminal emulator onto the local screen; screen
// operations are turned into the codes of the caller's emulation and sent
// like text. After each text the status refresh keeps the session clock.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/session/kit.h"

namespace zm {

// SendToLink, then EchoLocal, then RefreshStatus(0).
void SendText(Kit& kit, std::string_view text);
// SendText of the text followed by CR LF, as one text.
void SendLine(Kit& kit, std::string_view text);
// The pieces of a display burst: when the status refresh would now do no
// more than draw the time field (the time is not up, no low-time warning
// is due), sends the text with SendText, which shows what a SendText of
// each piece in turn shows while the clock reads the same. Otherwise sends
// nothing and returns false, and the pieces go one by one.
bool SendBurst(Kit& kit, std::string_view text);
// SendToLink, then EchoLocal; no status refresh.
void SendNoRefresh(Kit& kit, std::string_view text);
void SendToLink(Kit& kit, std::string_view text);
// Feeds the text to the local terminal emulator, then places the hardware
// cursor at the emulator's cursor.
void EchoLocal(Kit& kit, std::string_view text);
void BeepRemote(Kit& kit);

void ClearScreen(Kit& kit);
void SetColor(Kit& kit, int fg, int bg);
void MoveCursor(Kit& kit, int row, int col);
void SendLineEnds(Kit& kit, int count);
void SendBackspaces(Kit& kit, int count);

// Mode 0: clock check and time display; mode 1: the kit's status rows, then
// mode 0. May end the session (TimeExpired).
void RefreshStatus(Kit& kit, int mode);
int16_t MinutesLeft(Kit& kit);
void ShowStatusMessage(Kit& kit, std::string_view text);
void ClearStatusRows(Kit& kit);
[[noreturn]] void TimeExpired(Kit& kit);
void WriteScreenText(Kit& kit, std::string_view text, int row, int col,
                     uint8_t attr);

// The emulator's state as the output core reads it.
uint8_t CurrentAttribute(Kit& kit);
int CursorRow(Kit& kit);
int CursorCol(Kit& kit);

// Clock seconds: BiosTicks / 18.
int32_t ClockSeconds(Kit& kit);
inline constexpr int32_t kClockSecondsPerDay = 87391;
// Clock seconds since the session's start mark at clock second `now`, with
// the midnight correction.
int32_t SessionElapsed(const Kit& kit, int32_t now);

}  // namespace zm
