// The door kit's context: the session record, the kit's own copies of the
// door tables, the platform, the link, and the few flags the kit keeps for
// the run. Operations of the layers are free functions over Kit&. The
// operations that a lower layer must reach in a higher one are the virtual
// functions below; the Door (door/input/door.h) implements them.
#pragma once

#include <memory>
#include <string_view>

#include "door/session/session.h"
#include "platform/caller_charset.h"
#include "platform/platform.h"

namespace zm {

class LocalTerminal;  // door/output/terminal.h

// Constant texts of the kit.
inline constexpr std::string_view kBell = "\x07";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kDestructiveBackspace = "\x08 \x08";
inline constexpr std::string_view kFormFeed = "\x0c";
inline constexpr char kEsc = 27;

class Kit {
 public:
  Kit(Platform& platform, SessionInfo& session)
      : platform(platform), session(session), link(MakeInertLink()) {}
  virtual ~Kit() = default;
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  Platform& platform;
  SessionInfo& session;

  // Start-up tables (built by BuildDoorTables) ...
  AnsiCodes ansi;
  DoorMessages startup_messages;
  DoorSettings startup_settings;
  // ... and the kit's own copies, taken by OpenDoor.
  DoorMessages messages;
  DoorSettings settings;

  std::unique_ptr<Link> link;       // inert until OpenDoor opens a port
  CallerTerminal caller_terminal;   // what the link settled on at open
  // Removes escape codes from everything sent to an ASCII caller, on both
  // screens, whichever layer built the text.
  EscapeStripper ascii_filter;
  LocalTerminal* terminal = nullptr;  // owned by the Door

  bool opened = false;          // OpenDoor has run
  bool closing = false;         // ExitToBBS is running
  bool start_failure_told = false;  // StartFailed has run
  bool low_time_warned = false;
  bool shell_active = false;
  int16_t text_bottom_row = 23;  // settings slot 6, kept at open
  int16_t avatar_local = 1;      // settings slot 19, kept at open
  int16_t multitasker = 0;       // release method chosen by DetectMultitasker
  // What the door is doing ("title", "menu", "turn", "chat"...) and the
  // time of day it began, for a sysop who asks from elsewhere.
  Text activity = "starting";
  Text activity_since;
  // The alias the caller plays under, once the game knows it (empty until
  // then: the drop file's alias stands in).
  Text game_alias;

  // Node configuration values read by the game and the start-up.
  Text lock_files;               // line 5, upper-cased
  // The drop file's path as the sysop or the BBS wrote it (session.
  // DropFilePath holds it upper-cased): the file is looked up under this
  // spelling first, so a path written as it is on disk is found without
  // listing a directory, and where several names differ only in case the
  // one written is the one read.
  Text drop_file_written;
  int16_t link_kind_wish = 1;
  // A DORINFO file's graphics line keeps the RBBS codes (0 plain, 1 IBM
  // graphics, 2 ANSI) instead of 0 ASCII, 1 ANSI, 2 AVATAR.
  bool dorinfo_rbbs = false;
  int16_t irq_line = 0;

  ScreenBuffer& screen() { return *platform.screen; }
  Console& console() { return *platform.console; }
  Clock& clock() { return *platform.clock; }
  const files::Directory& directory() { return *platform.directory; }

  // Before the door blocks (waits, sleeps, exit): every queued byte goes to
  // the caller and the console shows the current screen.
  void BeforeBlock() {
    link->Flush();
    platform.console->Present(*platform.screen, true);
  }

  // ---- Operations of higher layers that lower layers call. ----
  // door/output
  virtual void RefreshStatus(int mode) = 0;
  virtual void ClearScreen() = 0;
  virtual void EchoLocal(std::string_view text) = 0;
  virtual void ShowStatusMessage(std::string_view text) = 0;
  virtual void ResetTerminal() = 0;
  // door/input
  virtual void PollSysopKeys() = 0;
  virtual bool KeyReady() = 0;
  virtual Text WaitKey() = 0;
  virtual void WaitKeyReady() = 0;
  virtual void FlushInput() = 0;
};

// Notes what the door is doing now (see Kit::activity).
inline void SetActivity(Kit& kit, std::string_view what) {
  if (kit.activity == what) return;
  kit.activity = Text(what);
  kit.activity_since = kit.clock().TimeText();
}

// The local console's colour from the start of the run (bright white on
// black), in which lines without a colour of their own are printed.
inline constexpr uint8_t kStartupConsoleAttr = 15;

// Writes a line "on the local console only": teletype output into the screen
// buffer at the hardware cursor in `attr` (CR, LF, BS and BEL act; the whole
// 25-row screen scrolls at the foot), then hands the text to the console's
// headless sink and repaints. Never reaches the caller.
void LocalPrint(Kit& kit, std::string_view text, uint8_t attr);

// One event for the sysop's log, when the platform keeps one.
inline void LogEvent(Kit& kit, std::string_view text) {
  if (kit.platform.log) kit.platform.log(text);
}

// The session cannot start (before OpenDoor): `cause`, when given, goes
// into the sysop's log as it is (paths as given), and the caller is told
// once, in a plain line, that the door could not start. The console's own
// notice follows from the caller.
inline void StartFailed(Kit& kit, std::string_view cause) {
  if (kit.opened || kit.start_failure_told) return;
  kit.start_failure_told = true;
  if (!cause.empty()) LogEvent(kit, "start-up failed: " + std::string(cause));
  if (kit.platform.start_failed) kit.platform.start_failed();
}

}  // namespace zm
