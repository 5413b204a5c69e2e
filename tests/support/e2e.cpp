#include "tests/support/e2e.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/output/terminal.h"
#include "platform/cp437.h"
#include "tests/support/console_vterm.h"
#include "tests/support/vterm_screen.h"

namespace zm::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr int kUserRows = 23;
constexpr int kCols = 80;

// Works by suffix, so "/tmp/x" gives its sibling "/tmp/x_node". With a trailing slash the result
// would lie inside the door directory instead.
std::string NodeDir(const std::string& door_dir) { return door_dir + "_node"; }

// Zero bytes go as well as blanks, so a record padded either way gives the same text.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string Utf8Row(const std::string& cp437) {
  std::string out;
  // The cast keeps bytes from 128 up positive where char is signed.
  for (char c : cp437) out += Cp437Utf8(uint8_t(c));
  return out;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += char(c);
    } else {
      char buf[8];
      // An escape takes four characters and a terminator, so it fits buf: byte 27 becomes \x1B.
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::tm LocalDay(int days_ago) {
  std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  // The day may drop to zero or below; mktime then carries it into the month before. One day back
  // from 1 March is day 0, which becomes the last day of February.
  day.tm_mday -= days_ago;
  day.tm_hour = 12;  // away from daylight-saving edges
  std::mktime(&day);
  return day;
}

}  // namespace

const char* EmulationName(Emulation e) {
  switch (e) {
    case Emulation::kAscii: return "Ascii";
    case Emulation::kAnsi: return "Ansi";
    case Emulation::kAvatar: return "Avatar";
  }
  return "?";
}

// ---- Directories and files ----

void WriteDropFile(const std::string& door_dir, const CallerInfo& c) {
  // An existing directory is no error here, so the drop file can be rewritten between runs.
  fs::create_directories(NodeDir(door_dir));
  RemoveAtExit(NodeDir(door_dir));
  std::ostringstream drop;
  // The fields are known by their position alone, so the order must stay. The emulation goes out
  // as its enumerator's number, for example 2 for kAvatar, which ties the enum's values to this
  // file.
  const std::vector<std::string> lines = {
      "2", "3", "38400", "Test BBS", "1", c.name, c.handle, "100", std::to_string(c.minutes),
      std::to_string(int(c.emulation)), "1"};
  for (const std::string& line : lines) {
    drop << line << "\r\n";
  }
  WriteBytes(NodeDir(door_dir) + "/door32.sys", drop.str());
}

std::string MakeGameDir(const std::string& name, const CallerInfo& caller) {
  // The door directory's name is MakeDoorDir's; the node directory sits
  // beside it, as a BBS keeps its drop files apart from the door.
  fs::path door = fs::temp_directory_path() /
                  ("zm_e2e_" + std::to_string(getpid()) + "_" + name);
  // Clears what an earlier run with the same process number and name may have left.
  fs::remove_all(NodeDir(door.string()));
  // The drop file's path is worked out here before the directory exists, while WriteDropFile
  // derives it again from dir. The two agree only as long as MakeDoorDir names the directory the
  // way door is built above.
  std::string dir = MakeDoorDir(name, NodeDir(door.string()) + "/door32.sys", true);
  WriteDropFile(dir, caller);
  return dir;
}

std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // Inserting an empty file sets the stream's fail bit, but str() still gives an empty string. So
  // nullopt means the file could not be opened, not that it was empty.
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so the file is flushed and closed before the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string DateText(int days_ago) {
  std::tm day = LocalDay(days_ago);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%d-%Y", &day);
  return buf;
}

DayWords TodaysWords(const std::string& door_dir) {
  // The day goes into the file names without a leading zero: on the 7th they are ant7.dat and
  // anwd7.dat.
  const int n = LocalDay(0).tm_mday;
  auto records = [&](const std::string& file) {
    std::vector<std::string> out;
    std::string raw = ReadBytes(door_dir + "/" + file).value_or("");
    // Takes whole records only: 50 bytes give two, and the last 2 bytes are ignored. A file that
    // can't be read counts as empty and gives none.
    for (size_t at = 0; at + 24 <= raw.size(); at += 24) {
      out.push_back(TrimRight(raw.substr(at, 24)));
    }
    return out;
  };
  DayWords words;
  std::vector<std::string> word = records("ant" + std::to_string(n) + ".dat");
  if (!word.empty()) words.word = word[0];
  words.antonyms = records("anwd" + std::to_string(n) + ".dat");
  return words;
}

std::string ScoreRecordBytes(const std::string& name, const std::string& alias,
                             std::optional<int> score, const std::string& date, int towns) {
  // resize both pads and cuts, so a long name can't push the later fields out of place.
  auto field = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  std::string record = field(name, 25) + field(alias, 25);
  if (score) {
    // The first byte holds the sign or a blank: 250 is stored as " 250" and -50 as "-50", each
    // then padded to 10 bytes.
    record += field((*score < 0 ? "" : " ") + std::to_string(*score), 10);
  } else {
    record += std::string(10, '\0');
  }
  record += field(date, 12);
  for (int town = 1; town <= 9; ++town) record += town <= towns ? 'Y' : 'N';
  return record;
}

// Worked values: 100 gives 1, 101 and 999 give 2, 1000 gives 3, 6999 gives 8, and 7000 or more
// gives 9.
int TownsHeld(int total) {
  if (total <= 100) return 1;
  if (total < 1000) return 2;
  return total >= 7000 ? 9 : 2 + total / 1000;
}

// ---- Screens ----

// The caller's terminal: libvterm for ASCII and ANSI callers, the door's
// emulator for AVATAR callers; 23 rows, the door's window.
struct E2eSession::CallerModel {
  explicit CallerModel(Emulation e) {
    if (e == Emulation::kAvatar) {
      avatar_screen = std::make_unique<ScreenBuffer>();
      avatar = std::make_unique<LocalTerminal>(*avatar_screen);
    } else {
      vterm = std::make_unique<VtermScreen>(kUserRows, kCols);
    }
  }
  // Byte 7 outside a sequence is the caller's bell, which a terminal rings
  // and does not draw (the door sends it to the link only; on the local
  // screen the byte would be a glyph).
  void Feed(std::string_view bytes) {
    if (avatar) {
      for (char c : bytes) {
        if (c != '\a' || avatar->in_sequence()) avatar->PutByte(uint8_t(c));
      }
      return;
    }
    std::string text(bytes);
    std::erase(text, '\a');
    vterm->Feed(text);
  }
  Cell At(int row, int col) const {
    return avatar ? avatar_screen->At(row, col) : vterm->At(row, col);
  }
  std::pair<int, int> Cursor() const {
    return avatar ? std::pair{avatar->row(), avatar->col()} : std::pair{vterm->row(), vterm->col()};
  }

  std::unique_ptr<VtermScreen> vterm;
  std::unique_ptr<ScreenBuffer> avatar_screen;
  std::unique_ptr<LocalTerminal> avatar;
};

struct E2eSession::ConsoleModel {
  support::VtermScreen vterm;
};

E2eSession::E2eSession(const std::string& door_dir, Emulation emulation,
                       std::vector<std::pair<std::string, std::string>> env, ConsoleSide side)
    : emulation_(emulation),
      caller_(std::make_unique<CallerModel>(emulation)),
      console_(std::make_unique<ConsoleModel>()) {
  DoorRunOptions o;
  o.dir = door_dir;
  o.env = {{"TERM", "xterm"}, {"SHELL", "/bin/sh"}};
  for (auto& kv : env) o.env.push_back(kv);
  if (side == ConsoleSide::kWatcher) {
    o.console_pty = false;
    o.args = {"-N", "1", "-D", NodeDir(door_dir) + "/door32.sys"};
  }
  door_ = std::make_unique<DoorProcess>(o);
  // The door must be running first, since the watcher attaches to a socket that the door creates.
  if (side == ConsoleSide::kWatcher) watcher_ = StartWatcher(*door_, door_dir, o.env);
}

std::unique_ptr<DoorProcess> StartWatcher(
    DoorProcess& door, const std::string& door_dir,
    const std::vector<std::pair<std::string, std::string>>& env,
    std::optional<std::pair<uid_t, gid_t>> run_as, int rows) {
  // The door makes its socket at start-up; the watcher is started once the
  // path is there (whatever it is: a path that is not a socket is a case
  // of its own, not something to wait out).
  const std::string sock = door_dir + "/run/node1.sock";
  const auto end = Clock::now() + std::chrono::seconds(10);
  // symlink_status does not follow links, so even a dangling link at the path ends the wait. After
  // ten seconds the watcher is started regardless, and any trouble shows up in its own behaviour.
  while (!fs::exists(fs::symlink_status(sock)) && Clock::now() < end) {
    door.Pump(milliseconds(10));
  }
  DoorRunOptions w;
  w.dir = door_dir;
  w.env = env;
  w.caller = CallerLine::kNone;
  w.console_led_by_door = true;
  w.args = {"--attach", "1"};
  w.run_as = run_as;
  w.console_rows = rows;
  return std::make_unique<DoorProcess>(w);
}

// Defined here because the unique_ptr members need the complete model types, which the header only
// declares.
E2eSession::~E2eSession() = default;

void E2eSession::Pump(milliseconds wait) {
  // With two processes each gets half the wait, so a 20 ms pump still takes about 20 ms in all.
  door_->Pump(watcher_ ? wait / 2 : wait);
  if (watcher_) watcher_->Pump(wait / 2);
  Sync();
}

void E2eSession::FeedCaller() {
  const std::string& c = door_->caller_bytes();
  if (c.size() > caller_fed_) {
    caller_->Feed(std::string_view(c).substr(caller_fed_));
    caller_fed_ = c.size();
  }
}

void E2eSession::Sync() {
  FeedCaller();
  // The console's bytes up to each switch of the sysop's terminal between
  // the door's (alternate) screen and the terminal's own. When the door
  // leaves its screen (it ends, or the sysop's shell starts), the screens
  // are compared as they were at that moment; while it is away, not at all.
  static constexpr std::string_view kEnter = "\x1b[?1049h", kLeave = "\x1b[?1049l";
  const std::string& k = console_process().console_bytes();
  while (console_fed_ < k.size()) {
    // A switch may be split between two reads, so the search starts up to 7 bytes back, one less
    // than the sequence's length of 8. A match therefore ends in new bytes: no switch is found
    // twice, and each pass moves console_fed_ forward.
    const size_t back = std::min<size_t>(console_fed_, kLeave.size() - 1);
    const size_t enter = k.find(kEnter, console_fed_ - back);
    const size_t leave = k.find(kLeave, console_fed_ - back);
    // npos is the largest size_t, so min gives the earlier match, or npos when there is neither.
    const size_t next = std::min(enter, leave);
    const size_t upto = next == std::string::npos ? k.size() : next + kLeave.size();
    // When a switch began in bytes already fed, next lies before console_fed_ and the subtraction
    // below would wrap around; the test keeps such a case out.
    if (next != std::string::npos && next == leave && next >= console_fed_ && !away_ &&
        compare_) {
      // Stops just short of the switch, so the model still holds the door's screen when it is
      // compared.
      console_->vterm.Push(std::string_view(k).substr(console_fed_, next - console_fed_));
      console_fed_ = next;
      // The door wrote to the caller before it left: take all of it.
      door_->Pump(milliseconds(0));
      FeedCaller();
      ScreensMatch("when the door left the console's screen");
    }
    console_->vterm.Push(std::string_view(k).substr(console_fed_, upto - console_fed_));
    console_fed_ = upto;
    // Set after the comparison above, which needs the old value. Await reads it to skip comparing
    // while the door's screen is away.
    if (next != std::string::npos) away_ = next == leave;
  }
}

Cell E2eSession::CallerCell(int row, int col) const { return caller_->At(row, col); }
std::pair<int, int> E2eSession::CallerCursor() const { return caller_->Cursor(); }

uint32_t E2eSession::ConsoleGlyph(int row, int col) const {
  VTermScreenCell cell = console_->vterm.CellAt(row, col);
  return cell.chars[0] == 0 ? U' ' : cell.chars[0];
}

Cell E2eSession::ConsoleCell(int row, int col) const {
  VTermScreenCell cell = console_->vterm.CellAt(row, col);
  // ANSI and PC colours number red and blue, and so yellow and cyan, the other way round: ANSI 1
  // becomes PC 4.
  constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  uint8_t fg = 7, bg = 0;
  if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) {
    const int idx = cell.fg.indexed.idx;
    fg = uint8_t(kAnsiToPc[idx & 7] | (idx >= 8 && idx < 16 ? 8 : 0));
  }
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) {
    // Just three bits are kept, because the attribute's top bit is used for blink.
    bg = kAnsiToPc[cell.bg.indexed.idx & 7];
  }
  if (cell.attrs.bold) fg |= 8;
  // Reverse swaps the colours but leaves brightness with the foreground: 12 on 1 becomes 9 on 4,
  // attribute 0x49.
  if (cell.attrs.reverse) {
    const uint8_t colour = fg & 7;
    fg = uint8_t((fg & 8) | bg);
    bg = colour;
  }
  const uint8_t attr = uint8_t((cell.attrs.blink ? 0x80 : 0) | (bg << 4) | fg);
  return Cell{UnicodeToCp437(ConsoleGlyph(row, col)), attr};
}

std::string E2eSession::CallerRow(int row) const {
  std::string text;
  // One byte per cell, so an offset in the string plus one is the column, which Find relies on.
  for (int col = 1; col <= kCols; ++col) text += char(CallerCell(row, col).ch);
  return text;
}

std::string E2eSession::ConsoleRow(int row) const {
  std::string text;
  for (int col = 1; col <= kCols; ++col) text += char(ConsoleCell(row, col).ch);
  return text;
}

// Searches row by row from the top, so text that wraps onto the next row is not found. The text is
// matched as code page 437 bytes.
std::optional<std::pair<int, int>> E2eSession::Find(Side side, const std::string& text) const {
  const bool caller = side == Side::kCaller;
  for (int row = 1; row <= (caller ? kUserRows : ScreenBuffer::kRows); ++row) {
    size_t col = (caller ? CallerRow(row) : ConsoleRow(row)).find(text);
    if (col != std::string::npos) return std::make_pair(row, int(col) + 1);
  }
  return std::nullopt;
}

bool E2eSession::CallerShows(const std::string& text) const {
  return Find(Side::kCaller, text).has_value();
}

bool E2eSession::ConsoleShows(const std::string& text) const {
  return Find(Side::kConsole, text).has_value();
}

std::string E2eSession::Dump() const {
  std::ostringstream out;
  out << "caller (" << EmulationName(emulation_) << ") / console:\n";
  for (int row = 1; row <= ScreenBuffer::kRows; ++row) {
    const std::string caller = row <= kUserRows ? CallerRow(row) : std::string(kCols, ' ');
    const std::string console = ConsoleRow(row);
    char num[8];
    snprintf(num, sizeof num, "%2d", row);
    // The star marks rows whose characters differ. A difference in colour alone leaves no mark
    // here and appears only in Differences.
    out << num << (caller == console ? " " : "*") << "|" << Utf8Row(caller) << "|\n";
    if (caller != console) out << "   |" << Utf8Row(console) << "|\n";
  }
  return out.str();
}

std::string E2eSession::StepBytes() const {
  const std::string& c = door_->caller_bytes();
  return step_mark_ < c.size() ? c.substr(step_mark_) : std::string();
}

std::string E2eSession::Differences() const {
  std::ostringstream diffs;
  int count = 0;
  for (int row = 1; row <= kUserRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const Cell caller = CallerCell(row, col);
      const Cell console = ConsoleCell(row, col);
      // Compared as Unicode, so a console character that has no code page equivalent is not hidden
      // by conversion.
      const bool same_glyph = Cp437Glyph(caller.ch) == ConsoleGlyph(row, col);
      if (same_glyph && caller.attr == console.attr) continue;
      // Counting goes on after the eighth cell, so the total reported covers all the differences.
      if (++count <= 8) {
        diffs << "  (" << row << "," << col << ") caller " << int(caller.ch) << " attr "
              << int(caller.attr) << ", console U+" << std::hex << ConsoleGlyph(row, col)
              << std::dec << " attr " << int(console.attr) << "\n";
      }
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " cells differ between the caller's screen and the console's\n" +
         diffs.str();
}

bool E2eSession::ScreensMatch(const std::string& what) {
  const std::string differences = Differences();
  if (differences.empty()) return true;
  // Records the failure without ending the test, so the scenario carries on.
  ADD_FAILURE() << what << ": " << differences << Dump();
  return false;
}

void E2eSession::Quiesce(milliseconds cap) {
  const auto end = Clock::now() + cap;
  auto quiet_since = Clock::now();
  size_t caller = door_->caller_bytes().size(),
         console = console_process().console_bytes().size();
  // Any growth in either byte count restarts the quiet period. A line that never settles makes
  // this return at the cap, with no failure recorded.
  while (Clock::now() < end) {
    Pump(milliseconds(20));
    const size_t c = door_->caller_bytes().size(),
                 k = console_process().console_bytes().size();
    if (c != caller || k != console) {
      caller = c;
      console = k;
      quiet_since = Clock::now();
    } else if (Clock::now() - quiet_since >= kQuiet) {
      return;
    }
  }
}

void E2eSession::Press(Side from, const std::string& keys) {
  Sync();
  step_mark_ = door_->caller_bytes().size();
  if (from == Side::kCaller) {
    door_->SendCaller(keys);
  } else {
    console_process().SendConsole(keys);
  }
  Quiesce();
}

bool E2eSession::Step(Side from, const std::string& keys, const std::string& expect,
                      Side where, milliseconds deadline) {
  Sync();
  // Marked before the keys go out, so text from earlier steps can't pass for the answer on the
  // caller's line.
  step_mark_ = door_->caller_bytes().size();
  if (from == Side::kCaller) {
    door_->SendCaller(keys);
  } else {
    console_process().SendConsole(keys);
  }
  return Await(expect, where, deadline);
}

bool E2eSession::Await(const std::string& expect, Side where, milliseconds deadline) {
  ++steps_;
  const std::string what = "step " + std::to_string(steps_) + " (waiting for \"" +
                           Printable(expect) + "\" on the " +
                           (where == Side::kCaller ? "caller's line" : "console") + ")";
  const auto end = Clock::now() + deadline;
  // The two sides differ: the caller's line is searched from step_mark_ on, while the console is
  // searched as it now stands, so text already showing there satisfies the wait at once. Await
  // doesn't move the mark, so called by itself it also accepts bytes that came since the last Step
  // or Press.
  auto arrived = [&] {
    return where == Side::kCaller
               ? door_->caller_bytes().find(expect, step_mark_) != std::string::npos
               : ConsoleShows(expect);
  };
  Sync();
  while (!arrived()) {
    if (Clock::now() > end) {
      ADD_FAILURE() << what << ": not within " << deadline.count() << " ms\n"
                    << Dump() << "caller was sent: " << Printable(StepBytes().substr(
                           StepBytes().size() > 600 ? StepBytes().size() - 600 : 0));
      return false;
    }
    Pump(milliseconds(20));
  }
  Quiesce();
  // Tested after Quiesce, whose pumping may have changed away_.
  if (compare_ && !away_) {
    // A door stalled between its send to the caller and its next paint of
    // the console (a loaded machine) shows a difference that the next
    // quiet moment mends; one that stays is a real one.
    for (int retry = 0; retry < 3 && !Differences().empty(); ++retry) {
      Pump(milliseconds(100));
      Quiesce();
    }
    // The result is not passed on: true means the text arrived, and a mismatch shows up as a
    // recorded test failure.
    ScreensMatch(what);
  }
  return true;
}

std::optional<int> E2eSession::End(milliseconds deadline) {
  std::optional<int> status = door_->Wait(deadline);
  // Feeds the door's last output to the models, which also runs the comparison made when it leaves
  // its screen.
  Sync();
  return status;
}

}  // namespace zm::testing
