// The session record and the door kit's tables: SessionInfo, DoorSettings,
// DoorMessages and AnsiCodes, plus the two exceptions by which a session ends
// or a run-time failure travels to the error trap.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace zm {

// Texts are byte strings in code page 437.
using Text = std::string;

enum EmulationMode : int16_t { kAscii = 0, kAnsi = 1, kAvatar = 2 };

// Kind of drop file read. kDoor32 is the DOOR32.SYS kind of today's BBSes.
enum DropFileType : int16_t {
  kDropNone = 0,
  kDorinfo = 1,
  kDoorSys = 2,
  kInfoBbs = 3,
  kCallinfo = 4,
  kSfDat = 5,
  kChainTxt = 6,
  kPcboardSys = 7,
  kDoor32Sys = 8,
};

struct SessionInfo {
  // Filled at start-up (node configuration and drop file).
  Text NodeId;
  Text DropFilePath;
  DropFileType DropKind = kDropNone;
  Text UserName;
  Text Alias;
  Text City;
  Text BbsName;
  Text SecurityLevel;
  Text UserRecord;
  Text BaudText;
  Text ComPortText;
  Text EmulationText;
  Text TimeLeftText;
  int16_t Multitasker = 0;
  Text MultitaskerName;

  // Linux: how port N reaches the caller (seventh line of the node
  // configuration or ZORVO_LINK), and what a DOOR32.SYS drop file said.
  Text LinkSetting;
  int Door32CommType = -1;   // -1: no DOOR32.SYS read
  long Door32Handle = -1;

  // Filled by OpenDoor and kept by the door kit.
  bool LocalMode = true;
  int16_t PortNumber = 0;
  EmulationMode Emulation = kAscii;
  int16_t LinkKind = -1;       // 0 FOSSIL, 1 direct, -1 local
  int32_t TimeAllowed = 0;     // seconds
  int32_t SessionStart = 0;    // clock seconds
  int16_t InactivityLimit = 120;
  uint16_t VideoSegment = 0xB800;
  bool MonoDisplay = false;
  bool DesqviewVideo = false;
};

// Twenty 16-bit settings, numbered from 1 (slot 0 is unused).
enum SettingSlot : int {
  DtrDropTicks = 1,
  DisplayWaitSeconds = 2,
  InactivitySeconds = 3,
  NoCarrierTicks = 4,
  NoFileTicks = 5,
  TextBottomRow = 6,
  WatchCarrier = 7,
  StatusAttr = 8,
  ClockShown = 9,
  SettingReserved10 = 10,
  ShellRow = 11,
  SysopExitAllowed = 12,
  LowTimeSeconds = 13,
  TimeKeysAllowed = 14,
  ScreenDisturbed = 15,
  ChatActive = 16,
  KitStatusLine = 17,
  StatusSpeedColumn = 18,
  AvatarLocal = 19,
  IdleRelease = 20,
};

struct DoorSettings {
  std::array<int16_t, 21> slot{};
  int16_t& operator[](int i) { return slot.at(size_t(i)); }
  int16_t operator[](int i) const { return slot.at(size_t(i)); }
};

// Thirty-seven texts, numbered from 1 (slot 0 is unused).
enum MessageSlot : int {
  ChatEnterMsg = 1,
  ChatHintMsg = 2,
  ChatHelloMsg = 3,
  ChatSysopColor = 4,
  ChatCallerColor = 5,
  ChatEndMsg = 6,
  IdleWarnMsg = 7,
  IdleHangupMsg = 8,
  ErrorPrefix = 9,
  StopPausePrompt = 10,
  PausePrompt = 11,
  PauseKey = 12,
  StopKey = 13,
  HangingUpMsg = 14,
  NoCarrierMsg = 15,
  NoFileMsg = 16,
  ReturningMsg = 17,
  ExceededMark = 18,
  TimeOverMsg = 19,
  MorePrompt = 20,
  YesKey = 21,
  NoKey = 22,
  MoreErase = 23,
  StatusBanner = 24,
  PausedMark = 25,
  ShellNoticeMsg = 26,
  ShellHeaderMsg = 27,
  ShellBackMsg = 28,
  LowTimeMsg = 29,
  CallerName = 30,
  CallerCity = 31,
  CallerSpeed = 32,
  CallerPort = 33,
  CallerEmulation = 34,
  CallerMinutes = 35,
  LocalModeLabel = 36,
  MinutesLabel = 37,
};

struct DoorMessages {
  std::array<Text, 38> slot{};
  Text& operator[](int i) { return slot.at(size_t(i)); }
  const Text& operator[](int i) const { return slot.at(size_t(i)); }
};

// ANSI sequences; every entry is empty for ASCII callers.
struct AnsiCodes {
  Text Reset, Blink, Reverse, Bold, ClearToEnd;
  Text CursorDown, CursorUp, SaveCursor, RestoreCursor;
  std::array<Text, 8> Fg{};  // ANSI order: black red green yellow blue ...
  std::array<Text, 8> Bg{};
};
enum AnsiColour { kBlack, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite };

// Thrown by ExitToBBS once the door has shut down, and by the start-up
// failures; unwinds to main, which returns 0.
struct SessionEnded {};

// The text with the letters a to z in upper case; other bytes unchanged.
Text UpperAscii(std::string_view text);

// Reads the number at the start of a text: leading blanks skipped, then "&"
// and one more character followed by hexadecimal digits, or an optional "-"
// and decimal digits. Anything else gives 0.
int32_t ParseNumber(std::string_view text);

// Decimal text without blanks ("-5", "12").
Text NumberText(long n);

// Decimal text with a leading blank when not negative (" 1230", "-5").
Text SignedNumberText(long n);

// Reads a decimal number the way BASIC's VAL does: leading blanks skipped,
// optional sign, digits, optional fraction and exponent. 0 when none.
double ParseDecimal(std::string_view text);

// Rounds halves to even, as the 16- and 32-bit conversions do.
long RoundHalfEven(double value);

}  // namespace zm
