// The local terminal emulator: draws on the local screen buffer what the
// caller's ANSI or AVATAR terminal shows. Every byte sent to the caller goes
// through PutByte. Incremental: a sequence split across calls keeps its
// state. Never writes outside its window (rows 1 to 23), so the status rows
// stay untouched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen_buffer.h"

namespace zm {

class LocalTerminal {
 public:
  // `avatar_local`: 0 turns the AVATAR codes off (bytes 22 and 25 dropped).
  // `mono`: monochrome display (SGR colours ignored).
  // `text_bottom_row`: line count used by an AVATAR scroll of 0 lines.
  explicit LocalTerminal(ScreenBuffer& screen);

  // Window 1,1,80,23; attribute 7; all states 0; insert mode off; cursor and
  // saved cursor at the window's top left. A window outside the screen falls
  // back to 1,1,80,25.
  void Reset(int left = 1, int top = 1, int right = 80, int bottom = 23);

  void PutByte(uint8_t byte);
  void Put(std::string_view text) {
    for (char c : text) PutByte(uint8_t(c));
  }

  int row() const { return row_; }
  int col() const { return col_; }
  uint8_t CurrentAttribute() const { return attr_; }
  void SetCurrentAttribute(uint8_t attr) { attr_ = attr; }
  // Moves the cursor (clamped into the window); used by the console side.
  void SetCursor(int row, int col);

  void set_avatar_local(int16_t v) { avatar_local_ = v; }
  void set_mono(bool v) { mono_ = v; }
  void set_text_bottom_row(int16_t v) { text_bottom_row_ = v; }

 private:
  // Implementation state; see terminal.cpp.
  ScreenBuffer& screen_;
  int left_ = 1, top_ = 1, right_ = 80, bottom_ = 23;
  int row_ = 1, col_ = 1;
  int saved_row_ = 1, saved_col_ = 1;
  uint8_t attr_ = 7;
  int16_t avatar_local_ = 1;
  bool mono_ = false;
  int16_t text_bottom_row_ = 23;
  // Parser state (the helper implementing the emulator owns these).
  struct State;
  friend struct State;
  int main_state_ = 0;  // 0 Normal, 1 Escape, 2 Sequence
  bool insert_ = false;
  int16_t params_[11] = {};
  int accumulator_ = 0;
  int param_count_ = 0;
  bool digit_seen_ = false;
  int music_state_ = 0;
  std::string music_;
  int avatar_state_ = 0;
  int avatar_command_ = 0;
  std::string args_;
  std::string pattern_;
  int repeat_depth_ = 0;
};

}  // namespace zm
