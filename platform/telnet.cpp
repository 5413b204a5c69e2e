#include "platform/telnet.h"

#include <array>

namespace zm::telnet {

namespace {

using State = Decoder::State;

// What a byte is to the decoder. Most bytes are only special in one state.
enum ByteClass : uint8_t {
  kPlain,     // anything not listed below
  kCrByte,    // 13
  kLfOrNul,   // 10 or 0: dropped right after a CR
  kIacByte,   // 255
  kSbByte,    // 250
  kSeByte,    // 240
  kVerbByte,  // 251..254: WILL, WONT, DO, DONT
  kClassCount
};

constexpr std::array<ByteClass, 256> MakeClassTable() {
  std::array<ByteClass, 256> t{};
  for (auto& c : t) c = kPlain;
  t[13] = kCrByte;
  t[10] = kLfOrNul;
  t[0] = kLfOrNul;
  t[kIac] = kIacByte;
  t[kSb] = kSbByte;
  t[kSe] = kSeByte;
  for (int b = kWill; b <= kDont; ++b) t[b] = kVerbByte;
  return t;
}
constexpr std::array<ByteClass, 256> kClassOf = MakeClassTable();

// One transition: pass the byte on as data or drop it, then go to `next`.
struct Transition {
  bool emit;
  State next;
};

constexpr Transition E(State s) { return {true, s}; }
constexpr Transition D(State s) { return {false, s}; }

constexpr int kStateCount = 6;

// Rows are states, columns byte classes, in the order of the enums:
//            plain         CR            LF/NUL        IAC           SB            SE            verb
constexpr Transition kTable[kStateCount][kClassCount] = {
    /* kData   */ {E(State::kData), E(State::kCr), E(State::kData), D(State::kIac), E(State::kData), E(State::kData), E(State::kData)},
    /* kCr     */ {E(State::kData), E(State::kCr), D(State::kData), D(State::kIac), E(State::kData), E(State::kData), E(State::kData)},
    // IAC IAC is data 255; SB opens a subnegotiation; a verb wants its option
    // byte; any other command (NOP, GA, AYT, a stray SE, ...) is dropped.
    /* kIac    */ {D(State::kData), D(State::kData), D(State::kData), E(State::kData), D(State::kSub), D(State::kData), D(State::kOption)},
    /* kOption */ {D(State::kData), D(State::kData), D(State::kData), D(State::kData), D(State::kData), D(State::kData), D(State::kData)},
    /* kSub    */ {D(State::kSub), D(State::kSub), D(State::kSub), D(State::kSubIac), D(State::kSub), D(State::kSub), D(State::kSub)},
    // IAC SE ends the subnegotiation and IAC IAC stays inside it. Any other
    // command ends an unterminated subnegotiation and is itself handled as
    // after IAC, so a client that forgets SE does not swallow the session.
    /* kSubIac */ {D(State::kData), D(State::kData), D(State::kData), D(State::kSub), D(State::kSub), D(State::kData), D(State::kOption)},
};

}  // namespace

void Decoder::Feed(std::string_view in, std::string& out) {
  State s = state_;
  for (char ch : in) {
    const uint8_t b = uint8_t(ch);
    const Transition t = kTable[int(s)][kClassOf[b]];
    if (t.emit) out.push_back(ch);
    s = t.next;
  }
  state_ = s;
}

void Encode(std::string_view in, std::string& out) {
  size_t from = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    if (uint8_t(in[i]) != kIac) continue;
    out.append(in, from, i + 1 - from);
    out.push_back(char(kIac));
    from = i + 1;
  }
  out.append(in, from, in.size() - from);
}

void FoldEnter(std::string_view in, bool& after_cr, std::string& out) {
  for (char c : in) {
    const bool skip = after_cr && (c == '\n' || c == '\0');
    after_cr = c == '\r';
    if (!skip) out += c;
  }
}

}  // namespace zm::telnet
