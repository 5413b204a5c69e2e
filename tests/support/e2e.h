// End-to-end scenarios: the real build/zorvo run as a BBS runs it (a door
// directory, a DOOR32.SYS drop file, the caller on a socket, the sysop's
// console on a pty), driven step by step.
//
// A step sends keys from one side and waits, with a deadline, until the
// door has answered with a given text; then it waits until both lines have
// been quiet for a moment and compares the two screens: the caller's rows
// 1 to 23 (as the caller's terminal shows them) with the console's rows 1
// to 23 (as the sysop's terminal shows them), glyph and colour of every
// cell. The caller's terminal is libvterm behind the ANSI-BBS adapter for
// ASCII and ANSI callers, and the door's own emulator for AVATAR callers
// (no third-party terminal speaks AVATAR); it is 23 rows high, like the
// door's window, so both scroll alike. The console is a plain UTF-8 libvterm
// of 80 x 25. Compared after these normalisations: code page 437 against
// Unicode glyphs, an empty cell as a blank, the terminal's default colours
// as grey on black, the console's bright colours (SGR 90-97) as PC colours
// 8 to 15, and byte 7 to the caller as a bell that draws nothing.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen_buffer.h"
#include "tests/support/door_process.h"

namespace zm::testing {

enum class Emulation { kAscii = 0, kAnsi = 1, kAvatar = 2 };
const char* EmulationName(Emulation e);

// What the BBS knows of the caller, as written into DOOR32.SYS.
struct CallerInfo {
  std::string name = "John Smith";
  std::string handle = "JS";
  int minutes = 60;
  Emulation emulation = Emulation::kAnsi;
};

// A door directory with the shipped art, help and word files, and the BBS's
// node directory beside it holding DOOR32.SYS (comm type 2, handle 3); line
// 1 of zorvo1.cfg names that file. Returns the door directory.
std::string MakeGameDir(const std::string& name, const CallerInfo& caller);
// Rewrites the DOOR32.SYS of a directory made by MakeGameDir.
void WriteDropFile(const std::string& door_dir, const CallerInfo& caller);

// ---- Files ----

std::optional<std::string> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// The local date, "mm-dd-yyyy", `days_ago` days back.
std::string DateText(int days_ago = 0);

// Today's word and its antonyms, read from the door directory's day word
// files (24-byte records, N = today's day of the month), trailing blanks
// removed, in file order.
struct DayWords {
  std::string word;
  std::vector<std::string> antonyms;
};
DayWords TodaysWords(const std::string& door_dir);

// One 81-byte score record: name and alias left-aligned in 25 bytes, the
// score field (10 bytes; nullopt for the ten zero bytes of a player who
// never finished a turn), the date and two blanks, and the nine town flags.
std::string ScoreRecordBytes(const std::string& name, const std::string& alias,
                             std::optional<int> score, const std::string& date,
                             int towns);
// The town count a total holds (town 1 after any finished turn, two from
// 101, then one more for every full thousand, all nine from 7000).
int TownsHeld(int total);

// ---- Scenario driver ----

enum class Side { kCaller, kConsole };

// Where the sysop's console is: the door's own terminal (a pty), or a
// watcher's: the door runs headless as a BBS starts it (no terminal, the
// caller on the socket, -N 1 -D DOOR32.SYS) and `zorvo --attach 1` runs on
// a pty of its own; that pty is then the console side of every step.
enum class ConsoleSide { kDoorPty, kWatcher };

// `zorvo --attach 1` in `door_dir` on a pty of its own (`rows` x 80), once
// the door's watch socket is there; as `run_as` when given (root only).
std::unique_ptr<DoorProcess> StartWatcher(
    DoorProcess& door, const std::string& door_dir,
    const std::vector<std::pair<std::string, std::string>>& env = {},
    std::optional<std::pair<uid_t, gid_t>> run_as = std::nullopt, int rows = 25);

class E2eSession {
 public:
  static constexpr std::chrono::milliseconds kStepDeadline{20000};
  static constexpr std::chrono::milliseconds kQuiet{150};

  E2eSession(const std::string& door_dir, Emulation emulation,
             std::vector<std::pair<std::string, std::string>> env = {},
             ConsoleSide console = ConsoleSide::kDoorPty);
  ~E2eSession();

  DoorProcess& door() { return *door_; }
  // The process whose terminal is the console side: the door, or the
  // watcher attached to it.
  DoorProcess& console_process() { return watcher_ ? *watcher_ : *door_; }
  const DoorProcess& console_process() const { return watcher_ ? *watcher_ : *door_; }

  // Sends `keys` from `from`, waits until `expect` arrives on the caller's
  // line (or shows on the console, for Side::kConsole), then until both
  // lines are quiet, and compares the screens. False, with a failure that
  // shows both screens, when the text did not come in time.
  bool Step(Side from, const std::string& keys, const std::string& expect,
            Side where = Side::kCaller,
            std::chrono::milliseconds deadline = kStepDeadline);
  // The same without sending anything first.
  bool Await(const std::string& expect, Side where = Side::kCaller,
             std::chrono::milliseconds deadline = kStepDeadline);

  // Pumps until neither line has sent anything for kQuiet (at most `cap`).
  void Quiesce(std::chrono::milliseconds cap = std::chrono::milliseconds(5000));
  // Compares rows 1 to 23 of both screens now; a failure names `what`.
  bool ScreensMatch(const std::string& what);
  // The cells where they differ (the first few); empty when they match.
  std::string Differences() const;

  // While off, steps do not compare: for the stretches where the door
  // writes lines to the local console only (the chat's hint, the shell's
  // notices), until the next screen clear. While the door is off the
  // console's screen (the shell runs, or the door has ended) steps do not
  // compare either; the moment it leaves is compared instead.
  void CompareScreens(bool on) { compare_ = on; }

  // A key that shows nothing by itself (a sysop's time key): sends it and
  // waits until both lines are quiet, so the door has taken it.
  void Press(Side from, const std::string& keys);

  // The screens' cells (1-based; the caller's rows 1 to 23), as code page
  // 437 bytes and PC attributes.
  Cell CallerCell(int row, int col) const;
  Cell ConsoleCell(int row, int col) const;
  std::string CallerRow(int row) const;
  // The caller's cursor (row, column), 1-based.
  std::pair<int, int> CallerCursor() const;
  std::string ConsoleRow(int row) const;
  bool CallerShows(const std::string& text) const;
  bool ConsoleShows(const std::string& text) const;
  // Row and column where `text` begins on that screen; nullopt if nowhere.
  std::optional<std::pair<int, int>> Find(Side side, const std::string& text) const;
  // The dump of both screens, side by side, for failure messages.
  std::string Dump() const;

  // What the caller was sent since the current step began.
  std::string StepBytes() const;
  const std::string& caller_bytes() const { return door_->caller_bytes(); }

  // Waits for the door to end; its exit status.
  std::optional<int> End(std::chrono::milliseconds deadline = std::chrono::seconds(15));

 private:
  struct CallerModel;
  struct ConsoleModel;

  void Pump(std::chrono::milliseconds wait);
  void Sync();
  void FeedCaller();
  uint32_t ConsoleGlyph(int row, int col) const;

  Emulation emulation_;
  std::unique_ptr<DoorProcess> door_;
  std::unique_ptr<DoorProcess> watcher_;  // ConsoleSide::kWatcher
  std::unique_ptr<CallerModel> caller_;
  std::unique_ptr<ConsoleModel> console_;
  size_t caller_fed_ = 0, console_fed_ = 0;
  size_t step_mark_ = 0;
  bool compare_ = true;
  bool away_ = false;  // the sysop's terminal is off the door's screen
  int steps_ = 0;
};

}  // namespace zm::testing
