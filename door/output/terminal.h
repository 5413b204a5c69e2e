// The local terminal emulator: draws on the local screen buffer what the
// caller's ANSI or AVATAR terminal shows. Every byte sent to the caller goes
// through PutByte (or Put). Both code sets are interpreted all the time; only
// the AVATAR codes can be switched off.
//
// A byte's way: PutByte -> the transition table of the current state
// (terminal.cpp, Tables) -> a handler that moves the cursor, draws, or
// changes the state. A plain character in the Normal state is drawn inline:
// one cell store and a pointer increment.
//
// Incremental: a sequence split across calls keeps its state. Never writes
// outside its window (rows 1 to 23 at run time), so the status rows stay
// untouched. Every byte has a defined effect; none fails.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/screen_buffer.h"

namespace zm {

class LocalTerminal {
 public:
  // Work allowed to one pattern repeat, with everything nested in it: bytes
  // handed back to the emulator, cells drawn by character repeats inside it,
  // and bytes written by nested expansions. The largest plain repeat (255
  // bytes, 255 times) fits twice; a pattern nested to explode further is cut
  // off when the budget is spent.
  static constexpr int kRepeatBudget = 2 * 255 * 255;
  // Pattern repeats started by the bytes that another repeat plays back
  // are queued up to this depth; deeper ones are dropped.
  static constexpr int kMaxRepeatDepth = 8;

  // The emulator starts reset to the 1,1,80,23 window.
  explicit LocalTerminal(ScreenBuffer& screen);
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;

  // Attribute 7; all states Normal; insert mode off; cursor and saved cursor
  // at the window's top left. A window that is empty or leaves the screen
  // falls back to 1,1,80,25.
  void Reset(int left = 1, int top = 1, int right = 80, int bottom = 23);

  void PutByte(uint8_t byte) {
    if (screen_.relinks() != relinks_) Rebase();
    if (state_ == State::kNormal && !insert_ && IsPlain(byte)) {
      DrawPlain(byte);
    } else {
      Interpret(byte);
    }
  }
  // The same as PutByte for each byte, with a tight loop for runs of plain
  // characters.
  void Put(std::string_view text);

  // Cursor, 1-based screen coordinates, always inside the window.
  int row() const { return row_; }
  int col() const { return int(cell_ - row_start_) + 1; }
  uint8_t CurrentAttribute() const { return attr_; }
  void SetCurrentAttribute(uint8_t attr) { attr_ = attr; }
  // Moves the cursor, clamped into the window.
  void SetCursor(int row, int col);

  int left() const { return left_; }
  int top() const { return top_; }
  int right() const { return right_; }
  int bottom() const { return bottom_; }
  bool insert_mode() const { return insert_; }
  // True while an escape, ANSI sequence, music string or AVATAR command is
  // unfinished.
  bool in_sequence() const { return state_ != State::kNormal; }

  // `avatar_local` 0 turns the AVATAR codes off (bytes 22 and 25 dropped).
  void set_avatar_local(int16_t v) { avatar_local_ = v; }
  // Monochrome display: SGR colours are ignored.
  void set_mono(bool v) { mono_ = v; }
  // Line count used by an AVATAR scroll of 0 lines.
  void set_text_bottom_row(int16_t v) { text_bottom_row_ = v; }

 private:
  struct Tables;
  friend struct Tables;
  using ByteHandler = void (LocalTerminal::*)(uint8_t);
  using Action = void (LocalTerminal::*)();

  enum class State : uint8_t {
    kNormal,         // text and control bytes
    kEscape,         // after ESC
    kParameters,     // inside ESC "[": digits, ";" and a final byte
    kMusicStart,     // after ESC "[" ... "M"
    kMusic,          // after ESC "[M F": bytes thrown away until byte 14
    kAvatarCommand,  // after byte 22: the command byte is next
    kAvatarArgs,     // collecting a command's argument bytes
  };

  // One pattern repeat being played back. The pattern is rewritten in
  // place as nested repeats expand, so it is kept as the bytes still to be
  // scanned in this repetition (next byte last) and those already scanned
  // (in order: the pattern of the next repetition).
  struct RepeatFrame {
    std::vector<uint8_t> ahead;
    std::vector<uint8_t> behind;
    int count = 0;  // repetitions left, the current one included
  };

  static constexpr uint32_t kControlMask =
      (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) | (1u << 13) |
      (1u << 22) | (1u << 25) | (1u << 27);
  // A byte that the Normal state draws as a character.
  static bool IsPlain(uint8_t b) {
    return b >= 32 || ((kControlMask >> b) & 1u) == 0;
  }
  void DrawPlain(uint8_t b) {
    *cell_ = Cell{b, attr_};
    if (++cell_ == line_end_) NextLine();
  }
  void Interpret(uint8_t b);
  const uint8_t* ReadNormal(const uint8_t* p, const uint8_t* end);
  const uint8_t* DrawRun(const uint8_t* p, const uint8_t* end);
  struct ParameterScan;
  const uint8_t* ReadParameters(const uint8_t* p, const uint8_t* end);
  const uint8_t* ReadSequence(const uint8_t* p, const uint8_t* end);
  const uint8_t* ReadArguments(const uint8_t* p, const uint8_t* end);

  // Cursor and screen primitives.
  void MoveTo(int row, int col);
  // Takes the cursor pointers again after the screen relinked its rows.
  void Rebase();
  void NextLine();       // after drawing past the right edge
  void LineFeed(uint8_t);
  void ScrollWindowUp();
  void ClearWindow();
  void BlankToRight();
  void ShiftRight();
  void DrawChar(uint8_t b);

  // Normal state.
  void Backspace(uint8_t);
  void Tab(uint8_t);
  void FormFeed(uint8_t);
  void CarriageReturn(uint8_t);
  void AvatarStart(uint8_t);
  void CharRepeatStart(uint8_t);
  void EscapeStart(uint8_t);
  void Ignore(uint8_t) {}
  // Any state: back to Normal, and the byte is read there.
  void Redo(uint8_t b);

  // ANSI sequences.
  void SequenceStart(uint8_t);
  void Digit(uint8_t b);
  void Store();
  void Separator(uint8_t);
  static int CountOf(const int16_t* params, int count, int slot);
  int Count(int slot) const;
  void CursorPosition(uint8_t);
  void PlaceCursor(const int16_t* params, int count);
  void CursorUp(uint8_t);
  void CursorDown(uint8_t);
  void CursorForward(uint8_t);
  void CursorBack(uint8_t);
  void SaveCursor(uint8_t);
  void RestoreCursor(uint8_t);
  void EraseDisplay(uint8_t);
  void EraseLine(uint8_t);
  void GraphicRendition(uint8_t);
  void ApplySgr(const int16_t* params, int count);
  void StatusReport(uint8_t);
  void MusicStart(uint8_t);
  void MusicBegin(uint8_t);
  void MusicEnd(uint8_t);
  void MusicEndRedo(uint8_t b);

  // AVATAR commands.
  void AvatarCommand(uint8_t b);
  struct AvatarSpec;  // an AVATAR command: its byte, arguments and action
  const uint8_t* RunAvatar(const AvatarSpec& command, const uint8_t* args,
                           const uint8_t* end);
  void SetInsert(const AvatarSpec& command);
  void Collect(int n, Action then);
  void CollectArg(uint8_t b);
  void SetAttribute();
  void Blink();
  void AvatarUp();
  void AvatarDown();
  void AvatarLeft();
  void AvatarRight();
  void ClearToEnd();
  void Position();
  void InsertOn();
  void ScrollAreaUp();
  void ScrollAreaDown();
  void ClearArea();
  void FillArea();
  void DeleteChar();
  void RepeatChar();
  void PatternLength();
  void PatternBytes();
  void PatternCount();
  void FillRect(uint8_t ch, uint8_t attr, int lines, int cols);
  void ScrollArea(bool up);
  void PlayRepeats();
  void ExpandNested(RepeatFrame& frame);

  ScreenBuffer& screen_;

  // Cursor: the row, and the cell pointer of row and column; drawing moves
  // only the pointer. The pointers hold while the screen's relink count is
  // `relinks_`.
  uint32_t relinks_ = 0;
  int row_ = 1;
  Cell* row_start_ = nullptr;  // column 1 of the cursor row
  Cell* cell_ = nullptr;       // the cursor cell
  Cell* line_end_ = nullptr;   // one past the window's right edge
  int left_ = 1, top_ = 1, right_ = 80, bottom_ = 23;
  int saved_row_ = 1, saved_col_ = 1;
  uint8_t attr_ = 7;
  bool insert_ = false;

  int16_t avatar_local_ = 1;
  bool mono_ = false;
  int16_t text_bottom_row_ = 23;

  State state_ = State::kNormal;

  // ANSI parameters: up to ten stored; a slot not stored reads as 1.
  static constexpr int kMaxParams = 10;
  int16_t params_[kMaxParams] = {};
  int accumulator_ = 0;
  int param_count_ = 0;
  bool digit_seen_ = false;

  // AVATAR arguments: the command to run when `args_needed_` bytes are in.
  Action args_then_ = nullptr;
  int args_needed_ = 0;
  int args_len_ = 0;
  uint8_t args_[255] = {};
  uint8_t pattern_[255] = {};
  int pattern_len_ = 0;

  // Pattern repeats being played back, innermost last.
  std::vector<RepeatFrame> frames_;
  bool playing_ = false;
  int budget_ = 0;
};

}  // namespace zm
