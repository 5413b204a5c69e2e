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

// What the door does with each option when the client asks: offer it on
// its own side, accept it on the client's. Sorted by option.
struct OptionPolicy {
  uint8_t option;
  bool ours;    // the door does it when asked (DO): answered WILL
  bool theirs;  // the client may do it (WILL): answered DO
};
constexpr OptionPolicy kPolicies[] = {
    {kEcho, true, false},
    {kSuppressGoAhead, true, true},
};

OptionPolicy PolicyOf(uint8_t option) {
  for (const OptionPolicy& p : kPolicies) {
    if (p.option == option) return p;
  }
  return {option, false, false};
}

void Command(std::string& wire, uint8_t verb, uint8_t option) {
  wire.push_back(char(kIac));
  wire.push_back(char(verb));
  wire.push_back(char(option));
}

}  // namespace

void Decoder::Open(std::string& wire) {
  for (const OptionPolicy& p : kPolicies) {
    if (!p.ours || us_[p.option] != Q::kNo) continue;
    us_[p.option] = Q::kWantYes;
    Command(wire, kWill, p.option);
  }
}

// RFC 1143 without the queue bits: the door never changes its mind while
// asking, so a request is only ever answered, and an option already in the
// state asked for gets no answer (which is what ends a loop).
void Decoder::Negotiate(uint8_t verb, uint8_t option) {
  const OptionPolicy policy = PolicyOf(option);
  const bool side_is_ours = verb == kDo || verb == kDont;
  const bool enable = verb == kWill || verb == kDo;
  Q& q = side_is_ours ? us_[option] : them_[option];
  const bool allowed = side_is_ours ? policy.ours : policy.theirs;
  const uint8_t yes = side_is_ours ? kWill : kDo;
  const uint8_t no = side_is_ours ? kWont : kDont;
  if (enable) {
    if (q == Q::kWantYes) {
      q = Q::kYes;
    } else if (q == Q::kNo) {
      if (allowed) q = Q::kYes;
      Command(replies_, allowed ? yes : no, option);
    }
  } else {
    if (q == Q::kYes) Command(replies_, no, option);
    q = Q::kNo;
  }
}

void Decoder::Feed(std::string_view in, std::string& out) {
  State s = state_;
  for (char ch : in) {
    const uint8_t b = uint8_t(ch);
    if (s == State::kOption) {
      Negotiate(verb_, b);
      s = State::kData;
      continue;
    }
    const ByteClass c = kClassOf[b];
    const Transition t = kTable[int(s)][c];
    if (t.emit) out.push_back(ch);
    State next = t.next;
    // A verb after IAC, or one that ended an unterminated subnegotiation.
    if ((s == State::kIac || s == State::kSubIac) && c == kVerbByte) verb_ = b;
    // Bytes of a subnegotiation's body are counted (IAC IAC as one); the
    // IAC of its end is not.
    if (next == State::kSub) {
      const bool opened = c == kSbByte && (s == State::kIac || s == State::kSubIac);
      sub_length_ = opened ? 0 : sub_length_ + 1;
      if (sub_length_ > kSubLimit) next = State::kData;
    }
    s = next;
  }
  state_ = s;
}

bool Decoder::TakeReplies(std::string& wire) {
  if (replies_.empty()) return false;
  wire += replies_;
  replies_.clear();
  return true;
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
