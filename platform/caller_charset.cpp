#include "platform/caller_charset.h"

#include <algorithm>
#include <string>

#include "platform/cp437.h"

namespace zm {

namespace {

constexpr uint8_t kEscByte = 27;
constexpr uint8_t kFormFeedByte = 12;
constexpr uint8_t kAvatarLead = 22;
constexpr uint8_t kRepeatLead = 25;
constexpr std::string_view kClear = "\x1b[2J";
constexpr std::string_view kHome = "\x1b[H";

// Argument bytes of the AVATAR commands after byte 22 that take any (the
// others take none); 25, the pattern repeat, is read on its own.
int AvatarArgs(uint8_t command) {
  switch (command) {
    case 1: return 1;   // attribute
    case 8: return 2;   // row, column
    case 10: case 11: return 5;  // scroll area up, down
    case 12: return 3;  // clear area
    case 13: return 4;  // fill area
    default: return 0;
  }
}

bool IsAvatarCommand(uint8_t command) {
  return (command >= 1 && command <= 14) || command == kRepeatLead;
}

// ESC "[" parameter bytes, intermediates, and the final byte that ends the
// sequence.
bool IsParameterByte(uint8_t b) { return b >= 0x20 && b <= 0x3f; }
bool IsFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7e; }

}  // namespace

void CallerOutput::Text(uint8_t b, std::string& out) {
  if (utf8_ && b >= 128) {
    out += Cp437Utf8(b);
  } else {
    out += char(b);
  }
}

void CallerOutput::Encode(std::string_view in, std::string& out) {
  if (!translates()) {
    out.append(in);
    return;
  }
  for (const char c : in) {
    const uint8_t b = uint8_t(c);
    switch (state_) {
      case State::kText:
        if (b == kEscByte) {
          state_ = State::kEscape;
          out += c;
        } else if (b == kAvatarLead) {
          state_ = State::kAvatar;
          out += c;
        } else if (b == kRepeatLead) {
          state_ = State::kRepeatChar;
          out += c;
        } else if (b == kFormFeedByte && xterm_) {
          out += kClear;
          out += kHome;
        } else {
          Text(b, out);
        }
        break;
      case State::kEscape:
        if (b == '[') {
          out += c;
          state_ = State::kParameters;
          params_len_ = 0;
        } else if (b == kEscByte) {
          out += c;
        } else {  // read again as text
          state_ = State::kText;
          Encode(std::string_view(&c, 1), out);
        }
        break;
      case State::kParameters:
        if (IsParameterByte(b)) {
          out += c;
          if (params_len_ < int(sizeof params_)) params_[params_len_] = c;
          ++params_len_;
        } else if (IsFinalByte(b)) {
          out += c;
          state_ = State::kText;
          if (xterm_ && b == 'J' && params_len_ == 1 && params_[0] == '2') out += kHome;
        } else {
          // Not a sequence after all: the byte is read again as text.
          state_ = State::kText;
          Encode(std::string_view(&c, 1), out);
        }
        break;
      case State::kAvatar:
        if (!IsAvatarCommand(b)) {  // drawn as a character
          state_ = State::kText;
          Encode(std::string_view(&c, 1), out);
          break;
        }
        out += c;
        if (b == kRepeatLead) {
          state_ = State::kPatternLength;
        } else {
          left_ = AvatarArgs(b);
          state_ = left_ > 0 ? State::kAvatarArgs : State::kText;
        }
        break;
      case State::kAvatarArgs:
        out += c;
        if (--left_ == 0) state_ = State::kText;
        break;
      case State::kPatternLength:
        // The pattern bytes, counted by this length, and the count after
        // them pass as they are: a translated pattern would no longer match
        // its length.
        out += c;
        left_ = b + 1;
        state_ = State::kAvatarArgs;
        break;
      case State::kRepeatChar:
        Text(b, out);
        state_ = State::kRepeatCount;
        break;
      case State::kRepeatCount:
        out += c;
        state_ = State::kText;
        break;
    }
  }
}

void Utf8Input::Finish(std::string& out) {
  // Overlong forms, surrogates and code points past U+10FFFF are malformed.
  need_ = 0;
  if (!IsUtf8CodePoint(code_, length_)) return;
  if (const auto byte = Cp437FromGlyph(code_)) out += char(*byte);
}

void Utf8Input::Decode(std::string_view in, std::string& out) {
  for (const char c : in) {
    const uint8_t b = uint8_t(c);
    if (need_ > 0) {
      if ((b & 0xC0) == 0x80) {
        code_ = (code_ << 6) | (b & 0x3F);
        if (--need_ == 0) Finish(out);
        continue;
      }
      need_ = 0;  // cut short: dropped, and this byte starts afresh
    }
    if (b < 0x80) {
      out += c;
    } else if (const int length = Utf8SequenceLength(b); length > 0) {
      code_ = b & (0x7F >> length);
      need_ = length - 1;
      length_ = length;
    }
    // Other bytes (a stray continuation, C0, C1, F5-FF) are dropped.
  }
}

// The largest cursor move left a line of the screen allows.
constexpr int kMaxMoveLeft = 80;

void EscapeStripper::Parameters(uint8_t b, std::string& out, bool moves_as_codes) {
  if (b >= '0' && b <= '9') {
    count_ = std::min(count_ * 10 + (b - '0'), 10000);
    return;
  }
  if (IsParameterByte(b)) {
    plain_ = false;
    return;
  }
  state_ = State::kText;
  if (b == 'D' && plain_) {  // CUB - ECMA-48 8.3.18: a count of 0 moves one
    const int n = std::clamp(count_, 1, kMaxMoveLeft);
    if (moves_as_codes) {
      out += "\x1b[" + std::to_string(n) + "D";
    } else {
      out.append(size_t(n), '\b');
    }
  } else if (b == 'M') {
    state_ = State::kMusicStart;
  } else if (!IsFinalByte(b)) {
    const char c = char(b);
    Strip(std::string_view(&c, 1), out, moves_as_codes);
  }
}

void EscapeStripper::Strip(std::string_view in, std::string& out, bool moves_as_codes) {
  for (const char c : in) {
    const uint8_t b = uint8_t(c);
    switch (state_) {
      case State::kText:
        if (b == kEscByte) {
          state_ = State::kEscape;
        } else {
          out += c;
        }
        break;
      case State::kEscape:
        if (b == '[') {
          state_ = State::kParameters;
          count_ = 0;
          plain_ = true;
        } else if (b != kEscByte) {
          state_ = State::kText;
          out += c;
        }
        break;
      case State::kParameters:
        Parameters(b, out, moves_as_codes);
        break;
      case State::kMusicStart:
        state_ = State::kText;
        if (b == 'F') {
          state_ = State::kMusic;
        } else {
          Strip(std::string_view(&c, 1), out, moves_as_codes);
        }
        break;
      case State::kMusic:
        if (b == 14) state_ = State::kText;
        if (b == kEscByte) state_ = State::kEscape;
        break;
    }
  }
}

bool TakeCursorReport(std::string& in, size_t& from, CursorReport& report) {
  for (size_t at = in.find(char(kEscByte), from); at != std::string::npos;
       at = in.find(char(kEscByte), at + 1)) {
    size_t i = at + 1;
    auto number = [&](int& value) {
      const size_t start = i;
      value = 0;
      while (i < in.size() && in[i] >= '0' && in[i] <= '9' && i - start < 5) {
        value = value * 10 + (in[i] - '0');
        ++i;
      }
      return i > start;
    };
    int row = 0, col = 0;
    bool ok = i < in.size() && in[i] == '[';
    if (ok) ++i;
    ok = ok && number(row);
    ok = ok && i < in.size() && in[i] == ';';
    if (ok) ++i;
    ok = ok && number(col);
    ok = ok && i < in.size() && in[i] == 'R';
    if (ok) {
      in.erase(at, i + 1 - at);
      from = at;
      report = {row, col};
      return true;
    }
    if (i >= in.size()) {  // may still become a report
      from = at;
      return false;
    }
  }
  from = in.size();
  return false;
}

}  // namespace zm
