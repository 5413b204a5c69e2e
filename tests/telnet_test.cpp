// The telnet codec: bytes in, data bytes out, whatever the chunking.
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

namespace zm::telnet {
namespace {

using namespace std::string_literals;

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

// gtest needs distinct names made of letters, digits and underscores, so two cases may not differ
// in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Table, DecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             // The cast is needed because isalnum is undefined for a negative
                             // char.
                             name += std::isalnum(uint8_t(*p)) ? *p : '_';
                           }
                           return name;
                         });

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
