// Session start-up: the node configuration, the door tables, the start-up
// failures, and the multitasker.
#include <algorithm>
#include <fcntl.h>

#include <cstdlib>
#include <iterator>
#include <vector>

#include "door/session/multitasker.h"
#include "door/session/startup.h"
#include "door/session/text.h"
#include "door/session/drop_file.h"
#include "platform/files.h"

namespace zm {

namespace {

// The value each setting starts a session with.
struct SettingStart {
  SettingSlot slot;
  int16_t value;
};
constexpr SettingStart kSettingStarts[] = {
    {DtrDropTicks, 55},      {DisplayWaitSeconds, 15}, {InactivitySeconds, 120},
    {NoCarrierTicks, 18},    {NoFileTicks, 72},        {TextBottomRow, 23},
    {WatchCarrier, 1},       {StatusAttr, 27},         {ClockShown, 1},
    {SettingReserved10, 0},  {ShellRow, 5},            {SysopExitAllowed, 1},
    {LowTimeSeconds, 120},   {TimeKeysAllowed, 1},     {ScreenDisturbed, 0},
    {ChatActive, 0},         {KitStatusLine, 0},       {StatusSpeedColumn, 42},
    {AvatarLocal, 1},        {IdleRelease, 1},
};
static_assert(std::size(kSettingStarts) == 20, "every setting slot has its start value");

// Reads up to `max_lines` lines ending in CR LF (or LF alone, as Linux tools
// write them); a CR is never left at the end of a line. A final line without
// a line end still counts.
std::vector<Text> ReadLines(const files::Directory& dir, const std::string& path,
                            size_t max_lines) {
  files::DoorFile file = dir.OpenDoorFile(path, O_RDONLY, files::Links::kFollow);
  if (!file.ok()) throw Failure(53, "cannot open " + path);
  files::Descriptor handle(file.fd);
  std::vector<Text> lines;
  Text line;
  bool pending = false;
  char buffer[4096];
  off_t offset = 0;
  while (lines.size() < max_lines) {
    const size_t n = files::ReadSome(handle.get(), path, buffer, sizeof buffer, offset);
    if (n == 0) break;
    offset += off_t(n);
    for (size_t i = 0; i < n && lines.size() < max_lines; ++i) {
      const char c = buffer[i];
      pending = true;
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        line.clear();
        pending = false;
      } else {
        line += c;
      }
    }
  }
  if (pending && lines.size() < max_lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

bool FileExists(const files::Directory& dir, std::string_view name) {
  return dir.CountMatches(name, 1) >= 1;
}

bool FEXIST(const files::Directory& dir, std::string_view name) {
  return dir.CountMatches(name, 2) == 1;
}

Text ProperCase(std::string_view text) {
  if (text.empty()) return Text();
  Text out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  auto upper = [](char& c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  };
  upper(out[0]);
  for (size_t p = 0; p + 1 < out.size(); ++p) {
    char c = out[p];
    if (c == '\'' || c == ' ' || c == '-' || c == '.') upper(out[p + 1]);
  }
  return out;
}

void StartupFailure(Kit& kit, std::string_view line, std::string_view cause) {
  StartFailed(kit, cause.empty() ? line : cause);
  Text text = "\a\a\r\n\r\n";
  text += line;
  text += "\r\n\r\n";
  LocalPrint(kit, text, 12);
  kit.clock().Sleep(std::chrono::seconds(3));
  throw SessionEnded{};
}

Text NodeIdFromText(std::string_view text) { return UpperAscii(TrimLeadingBlanks(text)); }

namespace {

Text ConfigName(const Text& node_id) { return "zorvo" + node_id + ".cfg"; }

// ZORVO_LINK overrides line 7; set but empty, it is not set.
const char* LinkFromEnvironment() {
  const char* env = std::getenv("ZORVO_LINK");
  return env != nullptr && *env != '\0' ? env : nullptr;
}

}  // namespace

void LoadNodeConfig(Kit& kit, const StartOptions& options) {
  SessionInfo& s = kit.session;
  s.NodeId = NodeIdFromText(options.node_text);
  if (s.NodeId.empty()) {
    StartupFailure(kit, "ERROR:  Node Number Not Specified!", "no node number on the command line");
  }

  Text name = ConfigName(s.NodeId);
  // Without a file, a launch with its drop file on the command line takes
  // the defaults a BBS with several nodes wants.
  std::vector<Text> lines = {Text(), Text(), "N", "N", "Y", "0"};
  const files::Directory& dir = kit.directory();
  if (FileExists(dir, name)) {
    // Six lines, and an optional seventh: how port N reaches the caller.
    lines = ReadLines(dir, dir.Resolve(name), 7);
    if (lines.size() < 6) {
      throw Failure(62, name + " holds fewer than six lines");
    }
  } else if (!options.drop_file && !options.config_optional) {
    StartupFailure(kit, "ERROR:  " + name + " Not Found!",
                   "no drop file on the command line (-D) and no " + name +
                       " to name one");
  }
  kit.drop_file_written = options.drop_file ? *options.drop_file : lines[0];
  for (size_t i = 0; i < 5; ++i) lines[i] = UpperAscii(lines[i]);

  s.DropFilePath = options.drop_file ? *options.drop_file : lines[0];
  kit.link_kind_wish = lines[2].starts_with('Y') ? 0 : 1;
  kit.startup_settings[IdleRelease] = lines[3].starts_with('Y') ? 0 : 1;
  kit.lock_files = lines[4];
  double irq = ParseDecimal(lines[5]);
  kit.irq_line = irq > 0 ? int16_t(std::clamp(RoundHalfEven(irq), 0L, 32767L)) : 0;
  s.LinkSetting = lines.size() > 6 ? lines[6] : Text();
  if (const char* env = LinkFromEnvironment()) s.LinkSetting = env;
}

void LoadNodeConfig(Kit& kit, std::string_view command_line) {
  StartOptions options;
  options.node_text = Text(command_line);
  LoadNodeConfig(kit, options);
}

AnsiCodes AnsiTable(bool ansi) {
  AnsiCodes a;
  if (ansi) {
    const Text esc(1, kEsc);
    a.Reset = esc + "[0m";
    a.Blink = esc + "[5m";
    a.Reverse = esc + "[7m";
    a.Bold = esc + "[1m";
    a.ClearToEnd = esc + "[K";
    a.CursorDown = esc + "[1B";
    a.CursorUp = esc + "[1A";
    a.SaveCursor = esc + "[s";
    a.RestoreCursor = esc + "[u";
    for (int i = 0; i < 8; ++i) {
      a.Fg[size_t(i)] = esc + "[3" + char('0' + i) + "m";
      a.Bg[size_t(i)] = esc + "[4" + char('0' + i) + "m";
    }
  }
  return a;
}

void BuildDoorTables(Kit& kit) {
  SessionInfo& s = kit.session;
  kit.ansi = AnsiTable(s.EmulationText >= "1");
  const AnsiCodes& a = kit.ansi;
  s.UserName = ProperCase(s.UserName);

  const Text crlf(kLineEnd);
  const Text& red = a.Fg[kRed];
  const Text& green = a.Fg[kGreen];
  const Text& yellow = a.Fg[kYellow];
  DoorMessages& m = kit.startup_messages;
  m[ChatEnterMsg] = a.Reset + "\f" + crlf + crlf + a.Bold + "Sysop Chat Mode Entered...";
  m[ChatHintMsg] = "\xfe ESC to End Chat Mode" + crlf;
  m[ChatHelloMsg] = crlf + "Hello " + s.UserName + ", this is the Sysop." + crlf;
  m[ChatSysopColor] = a.Fg[kCyan];
  m[ChatCallerColor] = a.Fg[kMagenta];
  m[ChatEndMsg] = green + crlf + crlf + "Sysop Chat Mode Ended." + crlf;
  m[IdleWarnMsg] = red + crlf + crlf + "**** Warning - User inactivity timeout in 30 seconds.";
  m[IdleHangupMsg] = red + crlf + "**** User inactivity timeout, Hanging Up..." + a.Reset;
  m[ErrorPrefix] = "ERROR: ";
  m[StopPausePrompt] = a.Reset + "\f" + "Press S to Stop or P to Pause" + crlf;
  m[PausePrompt] = a.Reset + "\f" + "Press P to Pause" + crlf;
  m[PauseKey] = "P";
  m[StopKey] = "S";
  m[HangingUpMsg] = " Hanging Up...";
  m[NoCarrierMsg] = "No Carrier, Communication Lost.";
  m[NoFileMsg] = crlf + crlf + "Data file not found." + crlf;
  m[ReturningMsg] = "  Returning to BBS...";
  m[ExceededMark] = "Exceeded  ";
  m[TimeOverMsg] = red + crlf + crlf +
                   "**** Time Limit Exceeded. Call Back Tomorrow ****" + crlf + crlf;
  m[MorePrompt] = a.Bold + green + "More " + yellow + "Y" + green + "/" + yellow +
                  "n" + green + "? ";
  m[YesKey] = "Y";
  m[NoKey] = "N";
  m[MoreErase] = a.Reset + Text(12, '\b');
  Text banner = "Zorvo Merla";
  banner.resize(80, ' ');
  m[StatusBanner] = banner;
  m[PausedMark] = " Paused   ";
  m[ShellNoticeMsg] = crlf + red + "The Sysop has shelled to DOS...";
  m[ShellHeaderMsg] = a.Reset + "Sysop DOS Shell Function:" + crlf + crlf +
                      "Type EXIT to return to door";
  m[ShellBackMsg] = a.Bold + green + crlf +
                    "The Sysop has Returned from DOS, Thanks for Waiting!";
  m[LowTimeMsg] = red + crlf + "**** Warning: Less than 2 minutes remaining this call." + crlf;
  m[CallerName] = s.UserName;
  m[CallerCity] = s.City;
  m[CallerSpeed] = s.BaudText;
  m[CallerPort] = s.ComPortText;
  m[CallerEmulation] = s.EmulationText;
  m[CallerMinutes] = s.TimeLeftText;
  m[LocalModeLabel] = "Local Mode";
  m[MinutesLabel] = " min. ";

  DoorSettings& d = kit.startup_settings;
  const int16_t idle_release = d[IdleRelease];
  d.slot.fill(0);
  for (const SettingStart& start : kSettingStarts) d[start.slot] = start.value;
  d[IdleRelease] = idle_release;

  // Emulation and multitasker tags over columns 66-72 and 74-79.
  const Text& emu = m[CallerEmulation];
  Text emu_tag;
  if (emu == "0") {
    emu_tag = "(ASCII)";
  } else if (emu == "1") {
    emu_tag = " (ANSI)";
  } else if (emu >= "2") {
    emu_tag = "  (AVT)";
  }
  static const char* const kMultiTags[] = {" (DOS)", " (WIN)", "  (DV)",
                                           "(DDOS)", " (PCM)", "(OS/2)"};
  int16_t code = DetectMultitasker(kit);
  Text multi_tag = code >= 1 && code <= 5 ? kMultiTags[code] : kMultiTags[0];
  m[StatusBanner].replace(65, emu_tag.size(), emu_tag);
  m[StatusBanner].replace(73, multi_tag.size(), multi_tag);
}

StartPeek PeekStart(const files::Directory& dir, const StartOptions& options) {
  StartPeek peek;
  const Text node_id = NodeIdFromText(options.node_text);
  try {
    const Text name = ConfigName(node_id);
    if (!node_id.empty() && FileExists(dir, name)) {
      std::vector<Text> lines = ReadLines(dir, dir.Resolve(name), 7);
      peek.config_found = lines.size() >= 6;
      // As written: the path is looked up under the sysop's spelling first.
      if (!lines.empty()) peek.drop_path = lines[0];
      if (lines.size() > 6) peek.link_setting = lines[6];
    }
  } catch (const std::exception&) {
    // The start-up reads the file again and reports what is wrong with it.
  }
  if (options.drop_file) peek.drop_path = *options.drop_file;
  if (const char* env = LinkFromEnvironment()) peek.link_setting = env;
  return peek;
}

void StartSession(Kit& kit, const StartOptions& options) {
  LoadNodeConfig(kit, options);
  SessionInfo& s = kit.session;
  s.Multitasker = DetectMultitasker(kit);
  s.MultitaskerName = MultitaskerName(s.Multitasker);
  if (!s.DropFilePath.empty() && !FileExists(kit.directory(), DropFileLookupPath(kit))) {
    DropFileNotFound(kit);
  }
  kit.dorinfo_rbbs = options.dorinfo_rbbs;
  ReadDropFile(kit);
  if (!options.refusal.empty()) {
    StartFailed(kit, options.refusal);
    LocalPrint(kit, "\r\nERROR: " + options.refusal + "\r\n", kStartupConsoleAttr);
    throw SessionEnded{};
  }
  // Where the caller really is was decided at launch: a drop file that
  // reads as local (DOOR32.SYS comm type 0, COM0:) still has a caller when
  // the BBS gave the door their line, and a local game has none whatever
  // the file says.
  const bool local_port = ParseNumber(s.ComPortText) == 0;
  if (options.caller_line && local_port) s.ComPortText = "1";
  if (options.local_game && !local_port) s.ComPortText = "0";
  BuildDoorTables(kit);
}

}  // namespace zm
