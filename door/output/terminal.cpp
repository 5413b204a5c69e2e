// The local terminal emulator as a table-driven state machine.
//
// Grammar, one state per line (see State in terminal.h):
//   Normal          text | BS | HT | LF | FF | CR | 22 command | 25 ch n | ESC
//   Escape          "[" -> Parameters; anything else is read again as Normal
//   Parameters      digits ";" ... final (A B C D H f J K m n s u M)
//   MusicStart      "F" -> Music; anything else is read again as Normal
//   Music           ... byte 14 (or ESC, which starts a new escape)
//   AvatarCommand   a command byte of kAvatarCommands
//   AvatarArgs      the command's argument bytes, whatever their value
// A byte with no transition of its own takes the state's fallback; in
// Escape, Parameters, MusicStart and AvatarCommand that abandons what was
// begun and reads the byte again in the Normal state (drawing it).
#include "door/output/terminal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zm {

namespace {

// ANSI colour number (black, red, green, yellow, blue, magenta, cyan, white)
// to PC colour (black, blue, green, cyan, red, magenta, brown, grey).
constexpr uint8_t kAnsiColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What an SGR parameter below 48 does to the attribute: the bits kept, then
// those set. 0 resets to 7, 1 sets bright, 5 blink, 30-37 the foreground and
// 40-47 the background colour (none on a monochrome display); 7 (reverse)
// is done apart, and the rest change nothing.
struct SgrStep {
  uint8_t keep = 0xFF;
  uint8_t set = 0;
};

constexpr std::array<SgrStep, 48> MakeSgrSteps(bool mono) {
  std::array<SgrStep, 48> steps{};
  steps[0] = {0, 7};
  steps[1] = {0xFF, 0x08};
  steps[5] = {0xFF, 0x80};
  for (int c = 0; c < 8 && !mono; ++c) {
    steps[size_t(30 + c)] = {0xF8, kAnsiColourMap[c]};
    steps[size_t(40 + c)] = {0x8F, uint8_t(kAnsiColourMap[c] << 4)};
  }
  return steps;
}

constexpr std::array kSgrSteps = MakeSgrSteps(false);
constexpr std::array kSgrMonoSteps = MakeSgrSteps(true);

// The count of bytes from `p`, at most `n`, before the first one below 32.
// Sixteen bytes are tested at a time where `avail` (at least `n`) bytes may
// be read.
size_t PrintableRun(const uint8_t* p, size_t n, size_t avail) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(32);
  for (; i < n && i + 16 <= avail; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i printable = _mm_cmpeq_epi8(_mm_max_epu8(v, space), v);
    const unsigned below = ~unsigned(_mm_movemask_epi8(printable)) & 0xFFFFu;
    if (below != 0) return std::min(n, i + size_t(std::countr_zero(below)));
  }
  if (i >= n) return n;
#else
  (void)avail;
#endif
  while (i < n && p[i] >= 32) ++i;
  return i;
}

// Stores the cells {p[i], attr} for i below `n`: with SSE2 eight or sixteen
// at a time, the last group overlapping the one before it.
void StoreRun(Cell* cell, const uint8_t* p, size_t n, uint8_t attr) {
  static_assert(sizeof(Cell) == 2);
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(char(attr));
  auto* const out = reinterpret_cast<uint8_t*>(cell);
  if (n >= 16) {
    auto block = [&](size_t i) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                       _mm_unpacklo_epi8(v, a));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16),
                       _mm_unpackhi_epi8(v, a));
    };
    for (size_t i = 0; i + 16 < n; i += 16) block(i);
    block(n - 16);
    return;
  }
  if (n >= 8) {
    auto eight = [&](size_t i) {
      const __m128i v =
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                       _mm_unpacklo_epi8(v, a));
    };
    eight(0);
    eight(n - 8);
    return;
  }
  if (n >= 4) {
    auto four = [&](size_t i) {
      uint32_t bytes;
      std::memcpy(&bytes, p + i, 4);
      const __m128i v = _mm_cvtsi32_si128(int(bytes));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i),
                       _mm_unpacklo_epi8(v, a));
    };
    four(0);
    four(n - 4);
    return;
  }
#endif
  for (size_t i = 0; i < n; ++i) cell[i] = Cell{p[i], attr};
}

// An accumulator at this value or above abandons the sequence at the next
// digit.
constexpr int kParameterLimit = 199;

// A range of bytes and the handler a state runs for them.
template <typename Handler>
struct Transition {
  uint8_t first;
  uint8_t last;
  Handler run;
};

// A state's transitions looked up by byte: index 0 is the fallback.
template <typename Handler>
struct StateTable {
  std::array<uint8_t, 256> index{};
  std::array<Handler, 32> handlers{};
};

template <typename Handler, size_t N>
constexpr bool Sorted(const std::array<Transition<Handler>, N>& t) {
  for (size_t i = 0; i < N; ++i) {
    if (t[i].first > t[i].last) return false;
    if (i + 1 < N && t[i].last >= t[i + 1].first) return false;
  }
  return true;
}

template <typename Handler, size_t N>
constexpr StateTable<Handler> MakeTable(
    Handler fallback, const std::array<Transition<Handler>, N>& t) {
  static_assert(N < 32);
  StateTable<Handler> table{};
  table.handlers[0] = fallback;
  for (size_t i = 0; i < N; ++i) {
    table.handlers[i + 1] = t[i].run;
    for (int b = t[i].first; b <= t[i].last; ++b) {
      table.index[size_t(b)] = uint8_t(i + 1);
    }
  }
  return table;
}

}  // namespace

// AVATAR commands after byte 22: the argument bytes each collects before it
// runs, and what it does to insert mode.
struct LocalTerminal::AvatarSpec {
  enum class Insert : uint8_t { kOff, kOn, kKeep };
  uint8_t byte;
  uint8_t args;
  Insert insert;
  Action run;
};

struct LocalTerminal::Tables {
  using T = Transition<ByteHandler>;
  using L = LocalTerminal;

  static constexpr std::array kNormal{
      T{8, 8, &L::Backspace},        T{9, 9, &L::Tab},
      T{10, 10, &L::LineFeed},       T{12, 12, &L::FormFeed},
      T{13, 13, &L::CarriageReturn}, T{22, 22, &L::AvatarStart},
      T{25, 25, &L::CharRepeatStart}, T{27, 27, &L::EscapeStart},
  };
  static constexpr std::array kEscape{T{'[', '[', &L::SequenceStart}};
  static constexpr std::array kParameters{
      T{'0', '9', &L::Digit},         T{';', ';', &L::Separator},
      T{'A', 'A', &L::CursorUp},      T{'B', 'B', &L::CursorDown},
      T{'C', 'C', &L::CursorForward}, T{'D', 'D', &L::CursorBack},
      T{'H', 'H', &L::CursorPosition}, T{'J', 'J', &L::EraseDisplay},
      T{'K', 'K', &L::EraseLine},     T{'M', 'M', &L::MusicStart},
      T{'f', 'f', &L::CursorPosition}, T{'m', 'm', &L::GraphicRendition},
      T{'n', 'n', &L::StatusReport},  T{'s', 's', &L::SaveCursor},
      T{'u', 'u', &L::RestoreCursor},
  };
  static constexpr std::array kMusicStart{T{'F', 'F', &L::MusicBegin}};
  static constexpr std::array kMusic{T{14, 14, &L::MusicEnd},
                                     T{27, 27, &L::MusicEndRedo}};
  static constexpr std::array<T, 0> kNone{};

  // Indexed by State.
  static constexpr std::array<StateTable<ByteHandler>, 7> kStates{
      MakeTable(&L::DrawChar, kNormal),
      MakeTable(&L::Redo, kEscape),
      MakeTable(&L::Redo, kParameters),
      MakeTable(&L::Redo, kMusicStart),
      MakeTable(&L::Ignore, kMusic),
      MakeTable(&L::AvatarCommand, kNone),
      MakeTable(&L::CollectArg, kNone),
  };

  using Insert = AvatarSpec::Insert;
  using Command = AvatarSpec;
  static constexpr std::array kAvatarCommands{
      Command{1, 1, Insert::kOff, &L::SetAttribute},
      Command{2, 0, Insert::kOff, &L::Blink},
      Command{3, 0, Insert::kOff, &L::AvatarUp},
      Command{4, 0, Insert::kOff, &L::AvatarDown},
      Command{5, 0, Insert::kOff, &L::AvatarLeft},
      Command{6, 0, Insert::kOff, &L::AvatarRight},
      Command{7, 0, Insert::kOff, &L::ClearToEnd},
      Command{8, 2, Insert::kOff, &L::Position},
      Command{9, 0, Insert::kOn, &L::InsertOn},
      Command{10, 5, Insert::kOff, &L::ScrollAreaUp},
      Command{11, 5, Insert::kOff, &L::ScrollAreaDown},
      Command{12, 3, Insert::kOff, &L::ClearArea},
      Command{13, 4, Insert::kOff, &L::FillArea},
      Command{14, 0, Insert::kOff, &L::DeleteChar},
      Command{25, 1, Insert::kKeep, &L::PatternLength},
  };

  // Command byte to its place in kAvatarCommands, plus 1; 0 for none.
  static constexpr std::array<uint8_t, 256> kAvatarIndex = [] {
    std::array<uint8_t, 256> index{};
    for (size_t i = 0; i < kAvatarCommands.size(); ++i) {
      index[kAvatarCommands[i].byte] = uint8_t(i + 1);
    }
    return index;
  }();

  static const Command* FindAvatar(uint8_t b) {
    const int i = kAvatarIndex[b];
    return i == 0 ? nullptr : &kAvatarCommands[size_t(i - 1)];
  }

  // Every table is sorted, with no byte in two transitions.
  static void Check() {
    static_assert(Sorted(kNormal) && Sorted(kEscape) && Sorted(kParameters) &&
                  Sorted(kMusicStart) && Sorted(kMusic));
    static_assert(std::is_sorted(
        kAvatarCommands.begin(), kAvatarCommands.end(),
        [](const Command& a, const Command& b) { return a.byte < b.byte; }));
  }
};


LocalTerminal::LocalTerminal(ScreenBuffer& screen)
    : screen_(screen) {
  frames_.reserve(kMaxRepeatDepth);
  Reset();
}

void LocalTerminal::Reset(int left, int top, int right, int bottom) {
  const bool valid = left >= 1 && top >= 1 && right >= left &&
                     bottom >= top && right <= ScreenBuffer::kCols &&
                     bottom <= ScreenBuffer::kRows;
  if (!valid) {
    left = 1;
    top = 1;
    right = ScreenBuffer::kCols;
    bottom = ScreenBuffer::kRows;
  }
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  attr_ = 7;
  insert_ = false;
  state_ = State::kNormal;
  accumulator_ = 0;
  param_count_ = 0;
  digit_seen_ = false;
  args_len_ = 0;
  args_needed_ = 0;
  pattern_len_ = 0;
  frames_.clear();
  MoveTo(top_, left_);
  saved_row_ = top_;
  saved_col_ = left_;
}

void LocalTerminal::SetCursor(int row, int col) {
  MoveTo(std::clamp(row, top_, bottom_), std::clamp(col, left_, right_));
}

// The states that see most bytes are read here in tight loops: runs of
// plain characters, ANSI sequences, AVATAR commands and their arguments.
// Any byte can still go through the current state's table (Interpret),
// which gives the same result, only slower.
void LocalTerminal::Put(std::string_view text) {
  auto p = reinterpret_cast<const uint8_t*>(text.data());
  const auto end = p + text.size();
  if (screen_.relinks() != relinks_) Rebase();
  while (p != end) {
    switch (state_) {
      case State::kNormal:
        p = ReadNormal(p, end);
        break;
      case State::kParameters:
        p = ReadParameters(p, end);
        break;
      case State::kAvatarArgs:
        p = ReadArguments(p, end);
        continue;
      default:
        break;
    }
    if (p == end) break;
    Interpret(*p++);
  }
}

// In the Normal state: text, CR, LF, and the codes that start with ESC "[",
// 22 or 25 when the whole start is at hand. Returns at a byte for the table,
// or when the state is left.
[[gnu::flatten]] const uint8_t* LocalTerminal::ReadNormal(const uint8_t* p,
                                                          const uint8_t* end) {
  for (;;) {
    if (p == end) return p;
    if (IsPlain(*p)) {
      if (insert_) return p;
      p = DrawRun(p, end);
      if (p == end) return p;
    }
    const ptrdiff_t left = end - p;
    if (*p == 27) {  // tested first: the byte after text most of the time
      if (left < 2 || p[1] != '[') return p;
      p = ReadSequence(p + 2, end);
      if (state_ == State::kParameters) {
        if (p == end) return p;
        Interpret(*p++);  // the final byte, or one that abandons
        if (state_ != State::kNormal) return p;
      }
      continue;
    }
    switch (*p) {
      case 13:
        CarriageReturn(13);
        ++p;
        continue;
      case 10:
        LineFeed(10);
        ++p;
        continue;
      case 22: {
        if (left < 2 || avatar_local_ == 0) return p;
        const Tables::Command* command = Tables::FindAvatar(p[1]);
        if (command != nullptr && left >= 2 + command->args) {
          p = RunAvatar(*command, p + 2, end);
        } else {
          AvatarCommand(p[1]);
          p += 2;
          if (state_ == State::kAvatarArgs && p != end) {
            p = ReadArguments(p, end);
          }
        }
        break;
      }
      case 25:
        if (left < 2 || avatar_local_ == 0) return p;
        if (left >= 3) {  // character and count at hand
          args_[0] = p[1];
          args_[1] = p[2];
          p += 3;
          RepeatChar();
        } else {
          CharRepeatStart(25);
          p = ReadArguments(p + 1, end);
        }
        break;
      default:
        return p;
    }
    if (state_ != State::kNormal) return p;
  }
}

// Draws plain characters from the one at `p` until another byte comes, a
// row piece at a time: the run of printable bytes (32 and above) that fits
// on the row is found first, then stored with no test per cell. Control
// bytes that draw as characters (0, 7 ...) take the slow step of the same
// loop.
const uint8_t* LocalTerminal::DrawRun(const uint8_t* p, const uint8_t* end) {
  const uint8_t attr = attr_;
  // The cursor is kept in locals: a cell store could alias any member.
  Cell* cell = cell_;
  Cell* line_end = line_end_;
  for (;;) {
    const size_t avail = size_t(end - p);
    const size_t room = std::min(avail, size_t(line_end - cell));
    const size_t n = PrintableRun(p, room, avail);
    StoreRun(cell, p, n, attr);
    cell += n;
    p += n;
    if (n != room) {  // a byte below 32
      if ((kControlMask >> *p) & 1u) break;
      *cell++ = Cell{*p++, attr};
    }
    if (cell == line_end) {
      cell_ = cell;
      NextLine();
      cell = cell_;
      line_end = line_end_;
    }
    if (p == end || !IsPlain(*p)) break;
  }
  cell_ = cell;
  return p;
}

// Digits and separators of an ANSI sequence, kept where the caller wants
// them: up to kMaxParams parameters, the one being read, and whether a digit
// of it was seen.
struct LocalTerminal::ParameterScan {
  int16_t* params;
  int count;
  int acc;
  bool seen;

  // Stops at any other byte, and at a digit that would pass the limit (the
  // table abandons the sequence there).
  const uint8_t* Read(const uint8_t* p, const uint8_t* end) {
    for (; p != end; ++p) {
      const uint8_t b = *p;
      if (b >= '0' && b <= '9') {
        if (acc >= kParameterLimit) break;
        acc = acc * 10 + (b - '0');
        seen = true;
      } else if (b == ';') {
        if (seen) {
          if (count < kMaxParams) params[count++] = int16_t(acc);
          acc = 0;
          seen = false;
        }
      } else {
        break;
      }
    }
    return p;
  }
};

const uint8_t* LocalTerminal::ReadParameters(const uint8_t* p,
                                             const uint8_t* end) {
  ParameterScan scan{params_, param_count_, accumulator_, digit_seen_};
  p = scan.Read(p, end);
  param_count_ = scan.count;
  accumulator_ = scan.acc;
  digit_seen_ = scan.seen;
  return p;
}

// An ANSI sequence after ESC "[" read with its parameters in locals; the
// finals seen most (SGR, CUP, EL) run at once. At any other final byte, a
// byte that abandons the sequence, or the end of the input, the parameters
// are handed to the Parameters state, and the byte is left to the caller.
const uint8_t* LocalTerminal::ReadSequence(const uint8_t* p,
                                           const uint8_t* end) {
  int16_t params[kMaxParams];
  ParameterScan scan{params, 0, 0, false};
  // Parameters of one or two digits (far below the limit) a whole one at a
  // time, where the input surely holds kMaxParams of them and a separator
  // each; the scan goes on byte by byte where this stops short of the last.
  bool done = false;  // the last parameter is stored and p is past it
  if (end - p > 3 * kMaxParams) {
    int k = 0;
    for (; k < kMaxParams; ++k) {
      const unsigned first = unsigned(p[0]) - '0';
      if (first > 9) break;
      unsigned v = first;
      const uint8_t* q = p + 1;
      const unsigned second = unsigned(*q) - '0';
      if (second <= 9) {
        v = v * 10 + second;
        ++q;
      }
      if (*q == ';') {
        params[k] = int16_t(v);
        p = q + 1;
        continue;
      }
      if (unsigned(*q) - '0' <= 9) break;  // a third digit
      params[k++] = int16_t(v);
      p = q;
      done = true;
      break;
    }
    scan.count = k;
  }
  int count = scan.count;
  if (!done) {
    p = scan.Read(p, end);
    count = scan.count;
    if (scan.seen && count < kMaxParams) params[count++] = int16_t(scan.acc);
  }
  if (p != end) {
    switch (*p) {
      case 'm':
        ApplySgr(params, count);
        return p + 1;
      case 'H':
        PlaceCursor(params, count);
        return p + 1;
      case 'K':
        BlankToRight();
        return p + 1;
      default:
        break;
    }
  }
  if (done) {  // the last parameter is still the one being read
    --scan.count;
    scan.acc = params[scan.count];
    scan.seen = true;
  }
  std::copy(params, params + scan.count, params_);
  param_count_ = scan.count;
  accumulator_ = scan.acc;
  digit_seen_ = scan.seen;
  state_ = State::kParameters;
  return p;
}

// AVATAR argument bytes, taken as they come; the command runs once all are
// in.
const uint8_t* LocalTerminal::ReadArguments(const uint8_t* p,
                                            const uint8_t* end) {
  const int n = int(std::min<ptrdiff_t>(args_needed_ - args_len_, end - p));
  for (int i = 0; i < n; ++i) args_[args_len_ + i] = p[i];  // mostly 1 to 5
  args_len_ += n;
  if (args_len_ == args_needed_) {
    state_ = State::kNormal;
    (this->*args_then_)();
  }
  return p + n;
}

void LocalTerminal::Interpret(uint8_t b) {
  const StateTable<ByteHandler>& table = Tables::kStates[size_t(state_)];
  (this->*table.handlers[table.index[b]])(b);
}

// ---- Cursor and screen primitives ----

void LocalTerminal::MoveTo(int row, int col) {
  row_ = row;
  row_start_ = &screen_.At(row, 1);
  relinks_ = screen_.relinks();
  cell_ = row_start_ + (col - 1);
  line_end_ = row_start_ + right_;
}

void LocalTerminal::Rebase() { MoveTo(row_, col()); }

void LocalTerminal::NextLine() {
  if (row_ < bottom_) {
    MoveTo(row_ + 1, left_);
  } else {
    ScrollWindowUp();
    MoveTo(row_, left_);
  }
}

void LocalTerminal::LineFeed(uint8_t) {
  if (row_ < bottom_) {
    MoveTo(row_ + 1, col());
  } else {
    ScrollWindowUp();
  }
}

// The cursor stays at its row and column.
void LocalTerminal::ScrollWindowUp() {
  screen_.ScrollUp(top_, left_, bottom_, right_, 1, attr_);
  Rebase();
}

void LocalTerminal::ClearWindow() {
  screen_.ScrollUp(top_, left_, bottom_, right_, 0, attr_);
  MoveTo(top_, left_);
}

void LocalTerminal::BlankToRight() {
  FillCells(cell_, line_end_, Cell{' ', attr_});
}

// Insert mode: the cells from the cursor to the one before the right edge
// move right; the right edge's content is lost.
void LocalTerminal::ShiftRight() {
  std::copy_backward(cell_, line_end_ - 1, line_end_);
}

void LocalTerminal::DrawChar(uint8_t b) {
  if (insert_) ShiftRight();
  DrawPlain(b);
}

// ---- Normal state ----

void LocalTerminal::Backspace(uint8_t) {
  if (col() > left_) {
    --cell_;
    *cell_ = Cell{' ', attr_};
  }
}

void LocalTerminal::Tab(uint8_t) {
  MoveTo(row_, std::min(col() / 8 * 8 + 8, right_));
}

void LocalTerminal::FormFeed(uint8_t) {
  attr_ = 3;
  ClearWindow();
}

void LocalTerminal::CarriageReturn(uint8_t) { MoveTo(row_, left_); }

void LocalTerminal::AvatarStart(uint8_t) {
  if (avatar_local_ == 0) return;
  args_len_ = 0;
  state_ = State::kAvatarCommand;
}

void LocalTerminal::CharRepeatStart(uint8_t) {
  if (avatar_local_ == 0) return;
  Collect(2, &LocalTerminal::RepeatChar);
}

void LocalTerminal::EscapeStart(uint8_t) { state_ = State::kEscape; }

void LocalTerminal::Redo(uint8_t b) {
  state_ = State::kNormal;
  PutByte(b);
}

// ---- ANSI sequences ----

// Every slot reads as 1 until a parameter is stored in it (Param).
void LocalTerminal::SequenceStart(uint8_t) {
  state_ = State::kParameters;
  accumulator_ = 0;
  param_count_ = 0;
  digit_seen_ = false;
}

void LocalTerminal::Digit(uint8_t b) {
  if (accumulator_ >= kParameterLimit) {
    Redo(b);  // an overlong parameter abandons the sequence
    return;
  }
  accumulator_ = accumulator_ * 10 + (b - '0');
  digit_seen_ = true;
}

// Ends the parameter being read. An empty one is not counted; those after
// the tenth are read and dropped.
void LocalTerminal::Store() {
  if (!digit_seen_) return;
  if (param_count_ < kMaxParams) params_[param_count_++] = int16_t(accumulator_);
  accumulator_ = 0;
  digit_seen_ = false;
}

void LocalTerminal::Separator(uint8_t) { Store(); }

// A count or coordinate parameter: 0 means 1, and a slot not stored 1 too.
int LocalTerminal::CountOf(const int16_t* params, int count, int slot) {
  const int v = slot < count ? params[slot] : 1;
  return v == 0 ? 1 : v;
}

int LocalTerminal::Count(int slot) const {
  return CountOf(params_, param_count_, slot);
}

void LocalTerminal::CursorPosition(uint8_t) {  // CUP, HVP
  Store();
  state_ = State::kNormal;
  PlaceCursor(params_, param_count_);
}

void LocalTerminal::PlaceCursor(const int16_t* params, int count) {
  MoveTo(std::min(CountOf(params, count, 0) + top_ - 1, bottom_),
         std::min(CountOf(params, count, 1) + left_ - 1, right_));
}

void LocalTerminal::CursorUp(uint8_t) {  // CUU
  Store();
  state_ = State::kNormal;
  MoveTo(std::max(row_ - Count(0), top_), col());
}

void LocalTerminal::CursorDown(uint8_t) {  // CUD
  Store();
  state_ = State::kNormal;
  MoveTo(std::min(row_ + Count(0), bottom_), col());
}

void LocalTerminal::CursorForward(uint8_t) {  // CUF
  Store();
  state_ = State::kNormal;
  MoveTo(row_, std::min(col() + Count(0), right_));
}

void LocalTerminal::CursorBack(uint8_t) {  // CUB
  Store();
  state_ = State::kNormal;
  MoveTo(row_, std::max(col() - Count(0), left_));
}

void LocalTerminal::SaveCursor(uint8_t) {
  state_ = State::kNormal;
  saved_row_ = row_;
  saved_col_ = col();
}

void LocalTerminal::RestoreCursor(uint8_t) {
  state_ = State::kNormal;
  MoveTo(saved_row_, saved_col_);
}

void LocalTerminal::EraseDisplay(uint8_t) {  // ED: any parameter clears all
  state_ = State::kNormal;
  ClearWindow();
}

void LocalTerminal::EraseLine(uint8_t) {  // EL: cursor to right edge
  state_ = State::kNormal;
  BlankToRight();
}

void LocalTerminal::GraphicRendition(uint8_t) {  // SGR
  Store();
  state_ = State::kNormal;
  ApplySgr(params_, param_count_);
}

// No parameter is read as one 0.
void LocalTerminal::ApplySgr(const int16_t* params, int count) {
  static constexpr int16_t kReset[1] = {0};
  if (count == 0) {
    params = kReset;
    count = 1;
  }
  const auto& steps = mono_ ? kSgrMonoSteps : kSgrSteps;
  uint8_t attr = attr_;
  for (int i = 0; i < count; ++i) {
    const unsigned v = unsigned(params[i]);
    if (v >= steps.size()) continue;
    if (v == 7) {  // reverse: the colours swap, bright and blink stay
      attr = uint8_t((attr & 0x88) | ((attr & 0x07) << 4) |
                     ((attr & 0x70) >> 4));
    } else {
      attr = uint8_t((attr & steps[v].keep) | steps[v].set);
    }
  }
  attr_ = attr;
}

void LocalTerminal::StatusReport(uint8_t) {  // DSR: no report is sent
  state_ = State::kNormal;
}

void LocalTerminal::MusicStart(uint8_t) { state_ = State::kMusicStart; }

// The music string itself is not kept: nothing plays it.
void LocalTerminal::MusicBegin(uint8_t) { state_ = State::kMusic; }

void LocalTerminal::MusicEnd(uint8_t) { state_ = State::kNormal; }

void LocalTerminal::MusicEndRedo(uint8_t b) { Redo(b); }

// ---- AVATAR commands ----

void LocalTerminal::AvatarCommand(uint8_t b) {
  state_ = State::kNormal;
  const Tables::Command* command = Tables::FindAvatar(b);
  if (command == nullptr) {
    PutByte(b);
    return;
  }
  SetInsert(*command);
  if (command->args == 0) {
    (this->*command->run)();
  } else {
    Collect(command->args, command->run);
  }
}

// A command whose argument bytes are all at `args`, before `end`: the same
// as AvatarCommand and collecting them one by one. Returns past the
// arguments.
const uint8_t* LocalTerminal::RunAvatar(const AvatarSpec& command,
                                        const uint8_t* args,
                                        const uint8_t* end) {
  SetInsert(command);
  if (end - args >= 8) {  // one move; the bytes past the arguments unused
    std::memcpy(args_, args, 8);
  } else {
    std::copy_n(args, command.args, args_);
  }
  args_len_ = command.args;
  switch (command.byte) {  // the commands seen most run without the pointer
    case 1:
      SetAttribute();
      break;
    case 7:
      ClearToEnd();
      break;
    case 8:
      Position();
      break;
    default:
      (this->*command.run)();
      break;
  }
  return args + command.args;
}

void LocalTerminal::SetInsert(const AvatarSpec& command) {
  if (command.insert == Tables::Insert::kOff) insert_ = false;
  if (command.insert == Tables::Insert::kOn) insert_ = true;
}

// Collects `n` argument bytes, whatever their values, then runs `then` in
// the Normal state (which it may leave again).
void LocalTerminal::Collect(int n, Action then) {
  args_len_ = 0;
  args_needed_ = n;
  args_then_ = then;
  state_ = State::kAvatarArgs;
  if (n == 0) {
    state_ = State::kNormal;
    (this->*then)();
  }
}

void LocalTerminal::CollectArg(uint8_t b) {
  args_[args_len_++] = b;
  if (args_len_ < args_needed_) return;
  state_ = State::kNormal;
  (this->*args_then_)();
}

void LocalTerminal::SetAttribute() { attr_ = args_[0]; }

void LocalTerminal::Blink() { attr_ |= 0x80; }

void LocalTerminal::AvatarUp() { MoveTo(std::max(row_ - 1, top_), col()); }

void LocalTerminal::AvatarDown() {  // no scrolling at the foot
  MoveTo(std::min(row_ + 1, bottom_), col());
}

void LocalTerminal::AvatarLeft() { MoveTo(row_, std::max(col() - 1, left_)); }

void LocalTerminal::AvatarRight() {
  MoveTo(row_, std::min(col() + 1, right_));
}

void LocalTerminal::ClearToEnd() { BlankToRight(); }

void LocalTerminal::Position() {
  MoveTo(std::clamp(int(args_[0]), top_, bottom_),
         std::clamp(int(args_[1]), left_, right_));
}

void LocalTerminal::InsertOn() {}  // the command table sets insert mode

// Arguments: lines, top, left, bottom, right. Both corners are clamped into
// the window; 0 lines blanks the whole rectangle.
void LocalTerminal::ScrollArea(bool up) {
  const int lines = args_[0] == 0 ? text_bottom_row_ : args_[0];
  const int top = std::clamp(int(args_[1]), top_, bottom_);
  const int left = std::clamp(int(args_[2]), left_, right_);
  const int bottom = std::clamp(int(args_[3]), top_, bottom_);
  const int right = std::clamp(int(args_[4]), left_, right_);
  if (up) {
    screen_.ScrollUp(top, left, bottom, right, lines, attr_);
  } else {
    screen_.ScrollDown(top, left, bottom, right, lines, attr_);
  }
  Rebase();
}

void LocalTerminal::ScrollAreaUp() { ScrollArea(true); }

void LocalTerminal::ScrollAreaDown() { ScrollArea(false); }

// The rectangle from the cursor to row + lines, column + cols (that corner
// clamped into the window) becomes `ch` in `attr`; the cursor stays.
void LocalTerminal::FillRect(uint8_t ch, uint8_t attr, int lines, int cols) {
  const int first_col = col();
  const int last_row = std::min(row_ + lines, bottom_);
  const int last_col = std::min(first_col + cols, right_);
  for (int r = row_; r <= last_row; ++r) {
    Cell* start = &screen_.At(r, first_col);
    FillCells(start, start + (last_col - first_col + 1), Cell{ch, attr});
  }
}

void LocalTerminal::ClearArea() { FillRect(' ', args_[0], args_[1], args_[2]); }

void LocalTerminal::FillArea() {
  FillRect(args_[1], args_[0], args_[2], args_[3]);
}

// The cells right of the cursor move one left; the right edge is blanked.
void LocalTerminal::DeleteChar() {
  std::copy(cell_ + 1, line_end_, cell_);
  *(line_end_ - 1) = Cell{' ', attr_};
}

// Byte 25, character, count: stored count times, advancing and wrapping as
// drawing does; insert mode does not shift.
void LocalTerminal::RepeatChar() {
  const Cell cell{args_[0], attr_};
  int count = args_[1];
  if (playing_) {  // inside a pattern repeat it spends the budget
    count = std::min(count, budget_);
    budget_ -= count;
  }
  while (count > 0) {  // a row piece at a time
    const int n = std::min(count, int(line_end_ - cell_));
    FillCells(cell_, cell_ + n, cell);
    cell_ += n;
    count -= n;
    if (cell_ == line_end_) NextLine();
  }
}

void LocalTerminal::PatternLength() {
  Collect(args_[0], &LocalTerminal::PatternBytes);
}

void LocalTerminal::PatternBytes() {
  std::copy_n(args_, args_len_, pattern_);
  pattern_len_ = args_len_;
  Collect(1, &LocalTerminal::PatternCount);
}

// The count of a pattern repeat: the pattern is played back count times.
// A repeat completed by bytes that another repeat plays back is queued on
// top of it, so the playback never recurses.
void LocalTerminal::PatternCount() {
  const int count = args_[0];
  if (count > 0 && pattern_len_ > 0 &&
      int(frames_.size()) < kMaxRepeatDepth) {
    RepeatFrame& frame = frames_.emplace_back();
    frame.ahead.assign(std::make_reverse_iterator(pattern_ + pattern_len_),
                       std::make_reverse_iterator(pattern_));
    frame.count = count;
  }
  pattern_len_ = 0;
  if (playing_) return;
  playing_ = true;
  budget_ = kRepeatBudget;
  PlayRepeats();
  frames_.clear();
  playing_ = false;
}

// Plays the innermost repeat until none is left or the budget is spent.
void LocalTerminal::PlayRepeats() {
  while (!frames_.empty() && budget_ > 0) {
    RepeatFrame& frame = frames_.back();
    std::vector<uint8_t>& ahead = frame.ahead;
    if (ahead.empty()) {  // end of one repetition
      if (--frame.count <= 0 || frame.behind.empty()) {
        frames_.pop_back();
        continue;
      }
      ahead.assign(frame.behind.rbegin(), frame.behind.rend());
      frame.behind.clear();
      continue;
    }
    const size_t n = ahead.size();
    if (n >= 2 && ahead[n - 1] == 22 && ahead[n - 2] == 25) {
      ExpandNested(frame);
      continue;
    }
    const uint8_t b = ahead.back();
    ahead.pop_back();
    frame.behind.push_back(b);
    --budget_;
    PutByte(b);  // may queue a frame: `frame` is not used after this
  }
}

// The bytes 22, 25, m, m pattern bytes and a count k at the front of the
// scan become the m bytes written k times, scanned next and kept for the
// later repetitions. A nested repeat whose length or count byte would lie
// past the pattern's end is dropped with the rest of the pattern.
void LocalTerminal::ExpandNested(RepeatFrame& frame) {
  std::vector<uint8_t>& ahead = frame.ahead;
  const size_t n = ahead.size();
  if (n < 3 || n < size_t(ahead[n - 3]) + 4) {
    ahead.clear();
    return;
  }
  const int m = ahead[n - 3];
  const int k = ahead[n - 4 - size_t(m)];
  uint8_t inner[255];
  for (int i = 0; i < m; ++i) inner[i] = ahead[n - 4 - size_t(i)];
  ahead.resize(n - 4 - size_t(m));
  const int total = std::min(m * k, budget_);
  budget_ -= std::max(total, 1);
  for (int i = total - 1; i >= 0; --i) ahead.push_back(inner[i % m]);
}

}  // namespace zm
