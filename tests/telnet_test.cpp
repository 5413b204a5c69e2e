// The telnet codec: bytes in, data bytes out, whatever the chunking.
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

namespace zm::telnet {
namespace {

using namespace std::string_literals;

// A table case's name as a test name: its words joined by underscores.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
  return name;
}

// The byte fields are std::string so that a case can hold NUL bytes, but only when its literal has
// the s suffix: a plain literal is converted up to its first NUL and the rest is lost.
struct DecodeCase {
  const char* name;
  std::string in;
  std::string out;
};

// A hex escape takes in every hex digit that follows it, so a literal is broken where the next
// data byte is such a digit: "\xff\xff" "b" is 255, 255 and the letter b. The pieces are joined
// before the s suffix applies.
const DecodeCase kDecodeCases[] = {
    {"plain text", "hello", "hello"},
    {"IAC IAC is data 255", "a\xff\xff" "b", "a\xff" "b"},
    {"two escaped 255s", "\xff\xff\xff\xff", "\xff\xff"},
    {"WILL ECHO dropped", "\xff\xfb\x01x", "x"},
    {"WONT dropped", "\xff\xfc\x03x", "x"},
    {"DO dropped", "\xff\xfd\x18x", "x"},
    {"DONT dropped", "\xff\xfe\x22x", "x"},
    {"option byte 255 is an option, not IAC", "\xff\xfd\xff" "a", "a"},
    {"option byte CR is an option", "\xff\xfb\r\nz", "\nz"},
    {"NOP, GA and AYT dropped", "\xff\xf1" "a\xff\xf9" "b\xff\xf6" "c", "abc"},
    {"stray SE dropped", "\xff\xf0" "a", "a"},
    {"terminal type subnegotiation", "\xff\xfa\x18\x00" "ANSI\xff\xf0" "after"s, "after"},
    {"IAC IAC inside subnegotiation", "\xff\xfa\x18\xff\xff" "z\xff\xf0ok", "ok"},
    {"window size with 255 and CR inside", "\xff\xfa\x1f\x00\xff\xff\x00\r\xff\xf0" "x"s, "x"},
    {"subnegotiation without SE ended by a command", "\xff\xfa\x1fjunk\xff\xfb\x01" "data", "data"},
    {"subnegotiation restarted by IAC SB", "\xff\xfa\x01\xff\xfa\x02\xff\xf0x", "x"},
    {"CR LF is one CR", "a\r\nb", "a\rb"},
    {"CR NUL is one CR", "a\r\0b"s, "a\rb"},
    {"CR CR LF", "\r\r\n", "\r\r"},
    {"CR then a letter", "\rx", "\rx"},
    {"CR at the end", "a\r", "a\r"},
    {"lone LF and NUL pass", "a\nb\0c"s, "a\nb\0c"s},
    {"CR LF LF keeps the second LF", "\r\n\n", "\r\n"},
    {"CR before an escaped 255", "\r\xff\xff", "\r\xff"},
    {"LF after a command following CR is data", "\r\xff\xfb\x01\n", "\r\n"},
    {"IAC at the very end", "ab\xff", "ab"},
    {"high bytes pass", "\x80\xb0\xdb\xfe", "\x80\xb0\xdb\xfe"},
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

// Feed appends to out, so the output of several calls adds up to one string. Each way of cutting
// the input needs a fresh Decoder, since state left by one run would change the next.
TEST_P(DecodeTest, AnyChunkingGivesTheSameData) {
  const DecodeCase& c = GetParam();
  {
    Decoder d;
    std::string out;
    d.Feed(c.in, out);
    EXPECT_EQ(out, c.out) << "in one chunk";
  }
  {
    Decoder d;
    std::string out;
    // The view covers the loop's own copy of one byte, which is gone on the next pass, so whatever
    // the Decoder needs later must be in its state.
    for (char ch : c.in) d.Feed(std::string_view(&ch, 1), out);
    EXPECT_EQ(out, c.out) << "byte by byte";
  }
  // Both ends are included, so one chunk is empty at split 0 and at the full size. For "a\r\nb",
  // split 2 parts CR from LF, and the second call must still drop the LF.
  for (size_t split = 0; split <= c.in.size(); ++split) {
    Decoder d;
    std::string out;
    d.Feed(std::string_view(c.in).substr(0, split), out);
    d.Feed(std::string_view(c.in).substr(split), out);
    EXPECT_EQ(out, c.out) << "split at " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeTest, testing::ValuesIn(kDecodeCases),
                         CaseName<DecodeCase>);

// What the client says after the door's opening offer (WILL ECHO, WILL
// SGA), what the door answers and which options end up on. Whatever the
// chunking, an answer is never repeated for an option already in the asked
// state, so two peers cannot loop.
struct NegotiationCase {
  const char* name;
  std::string client;
  std::string replies;
  bool echo, sga_ours, sga_theirs;
};

const NegotiationCase kNegotiationCases[] = {
    {"client accepts the offer", "\xff\xfd\x01\xff\xfd\x03k", "", true, true, false},
    {"client takes the offer twice", "\xff\xfd\x01\xff\xfd\x01\xff\xfd\x03k", "", true, true, false},
    {"client refuses echo: no answer", "\xff\xfe\x01\xff\xfd\x03k", "", false, true, false},
    {"client turns echo off later", "\xff\xfd\x01\xff\xfe\x01k", "\xff\xfc\x01", false, false, false},
    {"client asks for echo again after turning it off", "\xff\xfd\x01\xff\xfe\x01\xff\xfd\x01k",
     "\xff\xfc\x01\xff\xfb\x01", true, false, false},
    {"client suppresses go-ahead too", "\xff\xfb\x03\xff\xfb\x03k", "\xff\xfd\x03", false, false, true},
    {"client offers window size and terminal type", "\xff\xfb\x1f\xff\xfb\x18k",
     "\xff\xfe\x1f\xff\xfe\x18", false, false, false},
    {"client asks for binary mode", "\xff\xfd\x00k"s, "\xff\xfc\x00"s, false, false, false},
    {"refusals of what is off get no answer", "\xff\xfe\x00\xff\xfc\x18k"s, "", false, false, false},
    {"window size sent unasked is dropped", "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0k"s, "", false, false, false},
    {"a command ending an unterminated subnegotiation is answered",
     "\xff\xfa\x18junk\xff\xfb\x18k", "\xff\xfe\x18", false, false, false},
};

class NegotiationTest : public testing::TestWithParam<NegotiationCase> {};

TEST_P(NegotiationTest, AnswersAndOptionsAnyChunking) {
  const NegotiationCase& c = GetParam();
  for (size_t split = 0; split <= c.client.size(); ++split) {
    Decoder d;
    std::string wire;
    d.Open(wire);
    EXPECT_EQ(wire, "\xff\xfb\x01\xff\xfb\x03");
    std::string data;
    d.Feed(std::string_view(c.client).substr(0, split), data);
    d.Feed(std::string_view(c.client).substr(split), data);
    std::string replies;
    d.TakeReplies(replies);
    EXPECT_EQ(replies, c.replies) << "split at " << split;
    EXPECT_EQ(data, "k") << "split at " << split;
    EXPECT_EQ(d.ours(kEcho), c.echo) << "split at " << split;
    EXPECT_EQ(d.ours(kSuppressGoAhead), c.sga_ours) << "split at " << split;
    EXPECT_EQ(d.theirs(kSuppressGoAhead), c.sga_theirs) << "split at " << split;
    EXPECT_FALSE(d.TakeReplies(replies)) << "answers are taken once";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NegotiationTest, testing::ValuesIn(kNegotiationCases),
                         CaseName<NegotiationCase>);

// A subnegotiation that never ends is given up after kSubLimit bytes: the
// keys behind it are data again, fed whole or byte by byte.
TEST(DecoderState, EndlessSubnegotiationIsBounded) {
  const std::string endless = "\xff\xfa\x18" + std::string(3 * kSubLimit, 'j');
  for (bool bytewise : {false, true}) {
    Decoder d;
    std::string out;
    const std::string in = endless + "keys";
    if (bytewise) {
      for (char ch : in) d.Feed(std::string_view(&ch, 1), out);
    } else {
      d.Feed(in, out);
    }
    EXPECT_EQ(d.state(), Decoder::State::kData);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.substr(out.size() - 4), "keys");
    EXPECT_LT(out.size(), in.size() - kSubLimit) << "the first kSubLimit bytes are still dropped";
  }
  // Up to the limit, a subnegotiation is dropped whole.
  Decoder d;
  std::string out;
  d.Feed("\xff\xfa\x18" + std::string(kSubLimit - 1, 'j') + "\xff\xf0ok", out);
  EXPECT_EQ(out, "ok");
}

TEST(DecoderState, PartialSequencesAreKeptBetweenCalls) {
  struct Step {
    std::string in;
    Decoder::State after;
  };
  // One decoder takes these in order, each step starting from the state the previous one left.
  // Only the CR is data, and it is output at once rather than held until the next byte.
  const Step steps[] = {
      {"\r", Decoder::State::kCr},      {"\xff", Decoder::State::kIac},
      {"\xfb", Decoder::State::kOption}, {"\x01", Decoder::State::kData},
      {"\xff\xfa", Decoder::State::kSub}, {"\xff", Decoder::State::kSubIac},
      {"\xf0", Decoder::State::kData},
  };
  Decoder d;
  std::string out;
  for (const Step& s : steps) {
    d.Feed(s.in, out);
    EXPECT_EQ(d.state(), s.after) << "after " << testing::PrintToString(s.in);
  }
  EXPECT_EQ(out, "\r");
  // This leaves the decoder inside a command, where 251 would be taken as WILL and produce
  // nothing.
  d.Feed("\xff", out);
  d.Reset();
  d.Feed("\xfb", out);
  EXPECT_EQ(out, "\r\xfb") << "after Reset, 251 is data again";
}

TEST(Encode, DoublesOnly255) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain\r\n", "plain\r\n"},
      {"a\xff" "b", "a\xff\xff" "b"},
      {"\xff\xff", "\xff\xff\xff\xff"},
      {"\xff", "\xff\xff"},
      {"\0\xfe\xfd"s, "\0\xfe\xfd"s},
  };
  for (const auto& [in, expected] : cases) {
    // The prefix shows that Encode appends and leaves earlier output alone.
    std::string out = "keep:";
    Encode(in, out);
    EXPECT_EQ(out, "keep:" + expected) << testing::PrintToString(in);
  }
}

// What the door sends comes back unchanged through a client's decoder,
// except that CR LF and CR NUL collapse, which the door's own text avoids
// here (no CR).
TEST(Encode, RoundTripsThroughTheDecoder) {
  // The fixed seed gives the same data on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string data(random() % 300, '\0');
    for (char& c : data) {
      c = char(random() % 256);
      if (c == '\r') c = 'x';
    }
    std::string wire;
    Encode(data, wire);
    Decoder d;
    std::string back;
    size_t at = 0;
    while (at < wire.size()) {
      // Chunks of 1 to 17 bytes can part a doubled 255. substr shortens the last one, so at may
      // pass the end, which also stops the loop.
      size_t n = 1 + random() % 17;
      d.Feed(std::string_view(wire).substr(at, n), back);
      at += n;
    }
    ASSERT_EQ(back, data);
    EXPECT_EQ(d.state(), Decoder::State::kData);
  }
}

}  // namespace
}  // namespace zm::telnet
