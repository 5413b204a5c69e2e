// Link start-up and the ends of a session.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "door/session/multitasker.h"
#include "door/session/open_door.h"
#include "platform/files.h"

namespace zm {

uint32_t BiosTicks(Kit& kit) { return kit.clock().BiosTicks(); }

void WaitTicks(Kit& kit, int16_t count) {
  int remaining = count < 0 ? -int(count) : count;
  if (remaining == 0) return;
  kit.BeforeBlock();
  uint32_t last = BiosTicks(kit);
  while (remaining > 0) {
    // A tick is about 55 ms; short sleeps keep the first change close to
    // the real tick edge.
    kit.clock().Sleep(std::chrono::milliseconds(5));
    uint32_t now = BiosTicks(kit);
    if (now != last) {
      uint32_t passed = (now + kTicksPerDay - last) % kTicksPerDay;
      remaining -= int(std::min<uint32_t>(passed, uint32_t(remaining)));
      last = now;
    }
  }
}

void SetTimeLimit(Kit& kit) {
  // The minutes come from the drop file; beyond a 16-bit count they are
  // held at its limits, so the seconds cannot overflow.
  const int32_t minutes = std::clamp<int32_t>(ParseNumber(kit.messages[CallerMinutes]),
                                              INT16_MIN, INT16_MAX);
  kit.session.TimeAllowed = minutes * 60;
  kit.session.SessionStart = int32_t(BiosTicks(kit) / 18) - 1;
}

void OpenDoor(Kit& kit) {
  SessionInfo& s = kit.session;
  kit.messages = kit.startup_messages;
  kit.settings = kit.startup_settings;
  kit.text_bottom_row = kit.settings[TextBottomRow];
  DetectMultitasker(kit);
  // One screen buffer on Linux: no monochrome adapter, no DESQview.
  s.VideoSegment = 0xB800;
  s.MonoDisplay = false;
  s.DesqviewVideo = false;
  kit.avatar_local = kit.settings[AvatarLocal];
  kit.ResetTerminal();
  s.InactivityLimit = kit.settings[InactivitySeconds];

  s.PortNumber = int16_t(ParseNumber(kit.messages[CallerPort]));
  int32_t emulation = ParseNumber(kit.messages[CallerEmulation]);
  // Only 0, 1 and 2 are defined; a larger code is taken for AVATAR (its
  // status tag says so too), a negative one for ASCII.
  s.Emulation = emulation <= 0 ? kAscii : emulation == 1 ? kAnsi : kAvatar;

  int16_t kind = kit.link_kind_wish;
  if (s.PortNumber == 0) {
    s.LocalMode = true;
    kind = -1;
  } else {
    s.LocalMode = false;
    // There is no FOSSIL driver on Linux: the probe never answers, so the
    // direct kind is used and nothing is appended to CallerSpeed.
    if (kind == 0) kind = 1;
  }
  s.LinkKind = kind;
  if (kind >= 0) {
    LinkRequest request;
    request.port = s.PortNumber;
    request.setting = s.LinkSetting;
    request.door32_comm_type = s.Door32CommType;
    request.door32_handle = s.Door32Handle;
    try {
      kit.link = kit.platform.open_link(request);
    } catch (const std::exception& e) {
      // A setting that names no link is 52, a missing device 53, ...; what
      // the table does not explain is 68, Device Unavailable.
      throw Failure(FailureNumberOf(std::current_exception(), 68, 68), e.what());
    }
    if (!kit.link) throw Failure(68, "no link for port " + NumberText(s.PortNumber));
  } else {
    kit.link = MakeInertLink();
  }
  // Before the first screen: the caller's character set and terminal kind
  // (the probe's questions are escape codes, never sent to an ASCII caller).
  kit.caller_terminal = kit.link->SetUpTerminal(s.Emulation != kAscii);
  kit.opened = true;
  if (!s.LocalMode) {
    const CallerTerminal& t = kit.caller_terminal;
    LogEvent(kit, std::string("the caller's terminal: ") +
                      (s.Emulation == kAscii ? "ASCII" : s.Emulation == kAnsi ? "ANSI" : "AVATAR") +
                      ", " + (t.utf8 ? "UTF-8" : "code page 437") + ", " +
                      (t.xterm ? "an xterm-class terminal" : "a BBS terminal") + " (" +
                      (!t.probed ? "as set or assumed, not asked"
                                 : t.answered ? "asked, it answered" : "asked, no answer") +
                      ")");
  }
  SetTimeLimit(kit);
  kit.RefreshStatus(1);
  kit.PollSysopKeys();
  kit.ClearScreen();
}

void ExitToBBS(Kit& kit) {
  if (kit.closing || !kit.opened) throw SessionEnded{};
  kit.closing = true;
  SessionInfo& s = kit.session;
  if (s.Emulation != kAscii) {
    const Text reset = Text(1, kEsc) + "[0m";
    kit.link->Write(reset);
    kit.EchoLocal(reset);
  }
  if (s.LocalMode) {
    kit.screen().cursor_row = 1;
    kit.screen().cursor_col = 1;
  } else {
    kit.ShowStatusMessage(kit.messages[ReturningMsg]);
  }
  kit.link->Flush();
  if (s.LinkKind >= 0) kit.link->Close();
  kit.console().Present(kit.screen(), true);
  throw SessionEnded{};
}

void HangUp(Kit& kit) {
  kit.ShowStatusMessage(kit.messages[HangingUpMsg]);
  if (kit.session.LocalMode) return;
  // Whatever is queued reaches the caller before the line drops.
  kit.link->Flush();
  kit.link->SetDtr(false);
  WaitTicks(kit, kit.settings[DtrDropTicks]);
  kit.link->SetDtr(true);
}

void EndOnCarrierLoss(Kit& kit) {
  kit.ShowStatusMessage(kit.messages[NoCarrierMsg]);
  WaitTicks(kit, kit.settings[NoCarrierTicks]);
  ExitToBBS(kit);
}

}  // namespace zm
