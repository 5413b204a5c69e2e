#include "platform/console_keys.h"

#include <algorithm>
#include <string_view>

#include "platform/cp437.h"

namespace zm {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kBackspace = 8;

// Escape sequences (without the ESC) and their extended keys, sorted by
// sequence for the binary search.
struct SequenceKey {
  std::string_view seq;
  uint8_t scan;
};
constexpr SequenceKey kSequences[] = {
    {"OA", scan::kUp},      // xterm, application cursor mode
    {"OB", scan::kDown},    //
    {"OC", scan::kRight},   //
    {"OD", scan::kLeft},    //
    {"OF", scan::kEnd},     //
    {"OH", scan::kHome},    //
    {"OP", scan::kF1},      // xterm, VT100 PF1-PF4
    {"OQ", scan::kF2},      //
    {"OR", scan::kF3},      //
    {"OS", scan::kF4},      //
    {"[11~", scan::kF1},    // VT220 style, rxvt
    {"[12~", scan::kF2},    //
    {"[13~", scan::kF3},    //
    {"[14~", scan::kF4},    //
    {"[15~", scan::kF5},    // xterm, VT220, Linux console
    {"[17~", scan::kF6},    //
    {"[18~", scan::kF7},    //
    {"[19~", scan::kF8},    //
    {"[1~", scan::kHome},   // VT220 Find: tmux, screen, Linux console
    {"[20~", scan::kF9},    //
    {"[21~", scan::kF10},   //
    {"[23~", scan::kF11},   //
    {"[24~", scan::kF12},   //
    {"[2~", scan::kIns},    //
    {"[3~", scan::kDel},    //
    {"[4~", scan::kEnd},    // VT220 Select
    {"[5~", scan::kPgUp},   //
    {"[6~", scan::kPgDn},   //
    {"[7~", scan::kHome},   // rxvt
    {"[8~", scan::kEnd},    // rxvt
    {"[A", scan::kUp},      // ANSI cursor keys
    {"[B", scan::kDown},    //
    {"[C", scan::kRight},   //
    {"[D", scan::kLeft},    //
    {"[F", scan::kEnd},     // xterm
    {"[H", scan::kHome},    // xterm
    {"[P", scan::kF1},      // xterm F1-F4 with a modifier (CSI 1;2P)
    {"[Q", scan::kF2},      //
    {"[R", scan::kF3},      //
    {"[S", scan::kF4},      //
    {"[Z", scan::kShiftTab},  // back tab
    {"[[A", scan::kF1},     // Linux console
    {"[[B", scan::kF2},     //
    {"[[C", scan::kF3},     //
    {"[[D", scan::kF4},     //
    {"[[E", scan::kF5},     //
};
static_assert(std::is_sorted(std::begin(kSequences), std::end(kSequences),
                             [](const SequenceKey& a, const SequenceKey& b) {
                               return a.seq < b.seq;
                             }),
              "kSequences must stay sorted for the binary search");

// BIOS Alt codes by ASCII byte: the key's scan code, the same for both cases
// and for the shifted symbol of the key (US layout).
struct AltTable {
  std::array<uint8_t, 128> scan{};
  constexpr void Row(std::string_view keys, std::string_view shifted, int first) {
    for (size_t i = 0; i < keys.size(); ++i) {
      scan[uint8_t(keys[i])] = uint8_t(first + i);
      if (i < shifted.size() && shifted[i] != ' ') scan[uint8_t(shifted[i])] = uint8_t(first + i);
    }
  }
  constexpr AltTable() {
    Row("qwertyuiop[]", "QWERTYUIOP{}", 16);
    Row("asdfghjkl;'`", "ASDFGHJKL:\"~", 30);
    Row("\\zxcvbnm,./", "|ZXCVBNM<>?", 43);
    Row("1234567890-=", "!@#$%^&*()_+", 120);
    scan['\r'] = 28;    // Alt-Enter
    scan[8] = 14;       // Alt-Backspace (terminals send BS or DEL)
    scan[127] = 14;
    scan['\t'] = 165;   // Alt-Tab
  }
};
constexpr AltTable kAlt;
static_assert(kAlt.scan['r'] == scan::kAltR && kAlt.scan['h'] == scan::kAltH &&
                  kAlt.scan['j'] == scan::kAltJ && kAlt.scan['x'] == scan::kAltX &&
                  kAlt.scan['c'] == scan::kAltC && kAlt.scan['-'] == scan::kAltMinus &&
                  kAlt.scan['='] == scan::kAltEquals,
              "the named Alt codes are the table's");

bool IsUtf8Lead(uint8_t b) { return Utf8SequenceLength(b) > 0; }
bool IsContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameterOrIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x3F; }

// A plain byte as the BIOS would give it: byte 0 is Ctrl-@ (scan 3), and
// DEL, which Linux terminals send for the Backspace key, is Backspace.
ConsoleKey PlainKey(uint8_t b) {
  if (b == 0) return {0, scan::kCtrlAt, false};
  if (b == 127) return {kBackspace, 0, false};
  return {b, 0, false};
}

ConsoleKey AltKey(uint8_t scan) { return {0, scan, true}; }

// Decodes a complete UTF-8 character; nullopt when it is overlong, a
// surrogate or out of range (so it was not UTF-8 after all).
std::optional<char32_t> DecodeUtf8(const uint8_t* s, size_t n) {
  char32_t cp = s[0] & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (s[i] & 0x3F);
  if (!IsUtf8CodePoint(cp, int(n))) return std::nullopt;
  return cp;
}

}  // namespace

uint8_t AltScanCode(uint8_t ch) { return ch < 128 ? kAlt.scan[ch] : 0; }

uint8_t SequenceScanCode(std::string_view sequence) {
  auto it = std::lower_bound(
      std::begin(kSequences), std::end(kSequences), sequence,
      [](const SequenceKey& k, std::string_view s) { return k.seq < s; });
  if (it == std::end(kSequences) || it->seq != sequence) return 0;
  return it->scan;
}

void ConsoleKeyDecoder::Feed(std::string_view bytes, TimePoint now,
                             std::vector<ConsoleKey>& out) {
  if (bytes.empty()) return;
  Poll(now, out);
  last_ = now;
  for (char c : bytes) Byte(uint8_t(c), out);
}

void ConsoleKeyDecoder::Poll(TimePoint now, std::vector<ConsoleKey>& out) {
  if (state_ != State::kGround && now - last_ >= kEscapeDelay) Expire(out);
}

std::optional<ConsoleKeyDecoder::TimePoint> ConsoleKeyDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return last_ + kEscapeDelay;
}

void ConsoleKeyDecoder::Reset() {
  state_ = State::kGround;
  len_ = 0;
  utf8_left_ = 0;
  utf8_alt_ = false;
}

void ConsoleKeyDecoder::Byte(uint8_t b, std::vector<ConsoleKey>& out) {
  switch (state_) {
    case State::kGround:
      Ground(b, out);
      break;
    case State::kEscape:
      Escape(b, out);
      break;
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxFn:
    case State::kSkip:
      Sequence(b, out);
      break;
    case State::kUtf8:
      Utf8(b, out);
      break;
  }
}

void ConsoleKeyDecoder::Ground(uint8_t b, std::vector<ConsoleKey>& out) {
  if (b == kEsc) {
    state_ = State::kEscape;
    len_ = 0;
  } else if (IsUtf8Lead(b)) {
    StartUtf8(b, false);
  } else {
    out.push_back(PlainKey(b));
  }
}

// The byte after ESC, within the delay: a sequence introducer, another ESC
// (the first was a lone Escape), or a key typed with Alt.
void ConsoleKeyDecoder::Escape(uint8_t b, std::vector<ConsoleKey>& out) {
  if (b == '[' || b == 'O') {
    state_ = b == '[' ? State::kCsi : State::kSs3;
    len_ = 0;
    Keep(b);
  } else if (b == kEsc) {
    out.push_back(PlainKey(kEsc));
  } else if (IsUtf8Lead(b)) {
    StartUtf8(b, true);
  } else {
    state_ = State::kGround;
    out.push_back(AltKey(AltScanCode(b)));
  }
}

void ConsoleKeyDecoder::Sequence(uint8_t b, std::vector<ConsoleKey>& out) {
  const bool final_byte = IsFinal(b);
  bool keep = false;
  switch (state_) {
    case State::kCsi:
      if (len_ == 1 && b == '[') {
        state_ = State::kLinuxFn;
        Keep(b);
        return;
      }
      keep = IsParameterOrIntermediate(b);
      break;
    case State::kSs3:
      keep = b >= 0x30 && b <= 0x3F;  // parameters only
      break;
    case State::kSkip:
      if (IsParameterOrIntermediate(b)) return;
      break;
    default:
      break;
  }
  if (keep) {
    Keep(b);
  } else if (final_byte) {
    if (state_ == State::kSkip) {
      state_ = State::kGround;
    } else {
      Keep(b);
      Finish(out);
    }
  } else {
    // A byte that cannot be part of a sequence (a control, ESC, 8-bit): the
    // sequence so far is dropped and the byte is a key of its own.
    state_ = State::kGround;
    Ground(b, out);
  }
}

// Records a sequence byte; past the limit the sequence is skipped instead.
void ConsoleKeyDecoder::Keep(uint8_t b) {
  if (len_ < seq_.size()) {
    seq_[len_++] = b;
  } else {
    state_ = State::kSkip;
  }
}

// A complete sequence: drop its modifiers and look it up; unknown ones are
// swallowed.
void ConsoleKeyDecoder::Finish(std::vector<ConsoleKey>& out) {
  if (state_ == State::kSkip) {  // the final byte did not fit
    state_ = State::kGround;
    return;
  }
  const State kind = state_;
  state_ = State::kGround;
  std::string_view seq(reinterpret_cast<const char*>(seq_.data()), len_);
  const char final_byte = seq.back();
  std::string_view params = seq.substr(1, seq.size() - 2);
  char norm[kMaxSequence + 1];
  size_t n = 0;
  norm[n++] = seq[0];
  if (kind == State::kLinuxFn) {
    norm[n++] = '[';
  } else if (kind == State::kCsi) {
    // Only plain numeric parameters are keys; private markers and
    // intermediates mark something else (reports, mouse), swallowed.
    if (params.find_first_not_of("0123456789;:") != std::string_view::npos) return;
    std::string_view first = params.substr(0, params.find_first_of(";:"));
    // "1" is the placeholder before a modifier: CSI 1;5A is Ctrl-Up.
    if (first == "1" && final_byte != '~') first = {};
    for (char c : first) norm[n++] = c;
  }
  norm[n++] = final_byte;
  if (uint8_t scan = SequenceScanCode(std::string_view(norm, n))) {
    out.push_back({0, scan, false});
  }
}

void ConsoleKeyDecoder::StartUtf8(uint8_t lead, bool alt) {
  state_ = State::kUtf8;
  seq_[0] = lead;
  len_ = 1;
  utf8_left_ = Utf8SequenceLength(lead) - 1;
  utf8_alt_ = alt;
}

void ConsoleKeyDecoder::Utf8(uint8_t b, std::vector<ConsoleKey>& out) {
  if (!IsContinuation(b)) {
    // Not UTF-8 after all: what came so far goes out as it was.
    Expire(out);
    Ground(b, out);
    return;
  }
  seq_[len_++] = b;
  if (--utf8_left_ > 0) return;
  state_ = State::kGround;
  std::optional<char32_t> cp = DecodeUtf8(seq_.data(), len_);
  if (!cp) {
    for (size_t i = 0; i < len_; ++i) out.push_back(PlainKey(seq_[i]));
  } else if (utf8_alt_) {
    out.push_back(AltKey(0));  // Alt with a key the BIOS has no code for
  } else if (std::optional<uint8_t> ch = Cp437FromGlyph(*cp)) {
    out.push_back(PlainKey(*ch));
  }
  // A character outside code page 437 cannot be typed on the PC: dropped.
}

// The delay ran out (or a UTF-8 character broke off): settle what is pending.
void ConsoleKeyDecoder::Expire(std::vector<ConsoleKey>& out) {
  const State was = state_;
  state_ = State::kGround;
  switch (was) {
    case State::kEscape:
      out.push_back(PlainKey(kEsc));
      break;
    case State::kCsi:
    case State::kSs3:
      // ESC [ or ESC O alone is Alt-[ or Alt-O typed by hand.
      if (len_ == 1) out.push_back(AltKey(AltScanCode(seq_[0])));
      break;
    case State::kUtf8:
      if (utf8_alt_) {
        out.push_back(AltKey(0));
      } else {
        for (size_t i = 0; i < len_; ++i) out.push_back(PlainKey(seq_[i]));
      }
      break;
    default:
      break;  // a partial or over-long sequence is dropped
  }
}

}  // namespace zm
