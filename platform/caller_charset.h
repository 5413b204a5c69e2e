// What the caller's terminal takes, as pure incremental codecs with no
// descriptor of their own (any chunking gives the same result, and they can
// be fuzzed):
//
// Output: the door's bytes are code page 437 text mixed with ANSI
// sequences and AVATAR commands. For a UTF-8 terminal every text byte
// 128-255 becomes its glyph in UTF-8, while the bytes of escape sequences
// and AVATAR commands pass unchanged (the character of an AVATAR repeat,
// byte 25 <char> <count>, is text and is translated; its count is not).
// For an xterm-class terminal, which neither homes the cursor on ESC [2J
// nor clears on a form feed, a clear is followed by cursor home and a form
// feed becomes clear + home, so every screen lands where it does on a BBS
// terminal. Control bytes 0-31 and 127 are never translated.
//
// Input: UTF-8 typed by the caller becomes code page 437; a character with
// no code page 437 byte, and every malformed sequence, is dropped.
//
// For callers who take no escape codes at all (ASCII emulation) the
// escape stripper removes every ANSI sequence from a text; a move of the
// cursor to the left, which plain text can make, becomes backspaces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zm {

class CallerOutput {
 public:
  CallerOutput() = default;
  CallerOutput(bool utf8, bool xterm) : utf8_(utf8), xterm_(xterm) {}

  // Appends what the terminal is sent for `in` to `out`.
  void Encode(std::string_view in, std::string& out);
  bool translates() const { return utf8_ || xterm_; }

 private:
  enum class State : uint8_t {
    kText,
    kEscape,       // after ESC
    kParameters,   // inside ESC "[" ... up to the final byte
    kAvatar,       // after byte 22: the command byte
    kAvatarArgs,   // `left_` raw argument bytes of a command
    kRepeatChar,   // after byte 25 (or 22 25 ... in a pattern): the character
    kRepeatCount,  // the count byte of a repeat
    kPatternLength,  // after 22 25: the length of the pattern
  };
  void Text(uint8_t b, std::string& out);

  bool utf8_ = false;
  bool xterm_ = false;
  State state_ = State::kText;
  int left_ = 0;
  // The parameter bytes of the sequence being passed, enough to see ESC [2J.
  char params_[4] = {};
  int params_len_ = 0;
};

class Utf8Input {
 public:
  // Appends the code page 437 bytes of the UTF-8 in `in` to `out`; a
  // sequence cut at the end of `in` is finished by the next call.
  void Decode(std::string_view in, std::string& out);
  bool pending() const { return need_ > 0; }

 private:
  void Finish(std::string& out);
  char32_t code_ = 0;
  int need_ = 0;   // continuation bytes still to come
  int length_ = 0; // bytes of the whole sequence
};

class EscapeStripper {
 public:
  // Appends `in` to `out` without any ESC sequence: ESC "[" with its
  // parameters and final byte, the music string ESC "[M" ... byte 14, and a
  // lone ESC (the byte after it is kept). A cursor move left, ESC "[" n
  // "D", becomes n backspaces (byte 8; at most a screen's width), or, with
  // `moves_as_codes`, is kept as ESC "[" n "D" for a screen that takes it
  // (the local one, whose own backspace erases).
  void Strip(std::string_view in, std::string& out, bool moves_as_codes = false);
  // True while a sequence cut at the end of the last text is open.
  bool open() const { return state_ != State::kText; }

 private:
  enum class State : uint8_t { kText, kEscape, kParameters, kMusicStart, kMusic };
  void Parameters(uint8_t b, std::string& out, bool moves_as_codes);
  State state_ = State::kText;
  int count_ = 0;       // the number of the sequence being read
  bool plain_ = true;   // the sequence has no parameter but digits
};

// One answer of a terminal to ESC [6n (cursor position report), found in
// the bytes that came from the caller.
struct CursorReport {
  int row = 0;
  int col = 0;
};

// Looks for ESC "[" row ";" col "R" in `in` from `from` on. When one is
// found it is removed from `in`, the report is set and true returned;
// `from` is left at the place where it stood (bytes before it are keys).
// When `in` ends inside what may still become a report, `from` is left at
// its ESC and false returned, so the rest can be looked at again later.
bool TakeCursorReport(std::string& in, size_t& from, CursorReport& report);

}  // namespace zm
