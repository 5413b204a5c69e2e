// The caller's character set and terminal kind: the output and input
// codecs byte by byte and whole, split across calls, and malformed input.
#include "platform/caller_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "platform/telnet.h"

namespace zm {
namespace {

using namespace std::string_literals;

std::string Out(std::string_view in, bool utf8, bool xterm) {
  CallerOutput codec(utf8, xterm);
  std::string out;
  codec.Encode(in, out);
  return out;
}

// The same input one byte a call.
std::string OutByByte(std::string_view in, bool utf8, bool xterm) {
  CallerOutput codec(utf8, xterm);
  std::string out;
  for (char c : in) codec.Encode(std::string_view(&c, 1), out);
  return out;
}

std::string In(std::string_view in) {
  Utf8Input codec;
  std::string out;
  codec.Decode(in, out);
  return out;
}

std::string InByByte(std::string_view in) {
  Utf8Input codec;
  std::string out;
  for (char c : in) codec.Decode(std::string_view(&c, 1), out);
  return out;
}

TEST(CallerCharset, EveryCodePage437ByteThereAndBack) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, char(b));
    const std::string sent = Out(byte, true, false);
    if (b < 128) {
      // ASCII and control bytes (ESC, 22, 25 start codes) pass as they are
      // when nothing follows them.
      EXPECT_EQ(sent, byte);
      continue;
    }
    EXPECT_EQ(sent, std::string(Cp437Utf8(uint8_t(b))));
    // What a UTF-8 terminal would send back for that glyph, whole and split.
    EXPECT_EQ(In(sent), byte);
    EXPECT_EQ(InByByte(sent), byte);
    // A code page 437 caller gets the byte itself.
    EXPECT_EQ(Out(byte, false, false), byte);
  }
  // Printable ASCII typed on a UTF-8 terminal is itself.
  for (int b = 32; b < 127; ++b) EXPECT_EQ(In(std::string(1, char(b))), std::string(1, char(b)));
}

TEST(CallerCharset, CodesPassUnchangedTextIsTranslated) {
  struct Case {
    const char* name;
    std::string in;
    bool utf8, xterm;
    std::string want;
  };
  const std::string box = std::string(Cp437Utf8(0xC9));  // the double corner
  const Case cases[] = {
      {"colour codes around box text", "\x1b[1;37;44m\xc9\x1b[0m", true, false,
       "\x1b[1;37;44m" + box + "\x1b[0m"},
      {"cursor position with digits", "\x1b[5;10H\xdb", true, false,
       "\x1b[5;10H" + std::string(Cp437Utf8(0xDB))},
      {"AVATAR attribute: its argument stays a byte", "\x16\x01\xc9\xc9"s, true, false,
       "\x16\x01\xc9"s + box},
      {"AVATAR position: two raw bytes", "\x16\x08\x80\x81x"s, true, false, "\x16\x08\x80\x81x"s},
      {"AVATAR fill area: char and 3 raw bytes", "\x16\x0d\x1f\xb0\x05\x06\xb0"s, true, false,
       "\x16\x0d\x1f\xb0\x05\x06"s + std::string(Cp437Utf8(0xB0))},
      {"AVATAR repeat: the character translates, the count stays", "\x19\xc4\xc8"s, true,
       false, "\x19"s + std::string(Cp437Utf8(0xC4)) + "\xc8"s},
      {"AVATAR pattern: length, pattern and count stay", "\x16\x19\x02\xc4\xc9\x05\xc9"s, true,
       false, "\x16\x19\x02\xc4\xc9\x05"s + box},
      {"22 before a byte that is no command draws it", "\x16\xc9"s, true, false, "\x16"s + box},
      {"ESC then a byte that is no sequence", "\x1b\xc9"s, true, false, "\x1b"s + box},
      {"xterm: ESC [2J is followed by home", "\x1b[0m\x1b[2Jx", false, true,
       "\x1b[0m\x1b[2J\x1b[Hx"},
      {"xterm: form feed becomes clear and home", "a\x0c" "b", false, true, "a\x1b[2J\x1b[Hb"},
      {"xterm: other erase sequences are left", "\x1b[J\x1b[22J\x1b[2K", false, true,
       "\x1b[J\x1b[22J\x1b[2K"},
      {"xterm: an AVATAR clear-area argument 12 is no form feed", "\x16\x01\x0c"s, false, true,
       "\x16\x01\x0c"s},
      {"BBS terminal: bytes as they are", "\x0c\x1b[2J\xc9"s, false, false, "\x0c\x1b[2J\xc9"s},
      {"UTF-8 and xterm together", "\x0c\xc9"s, true, true, "\x1b[2J\x1b[H"s + box},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Out(c.in, c.utf8, c.xterm), c.want) << c.name;
    EXPECT_EQ(OutByByte(c.in, c.utf8, c.xterm), c.want) << c.name << " (byte by byte)";
  }
}

TEST(CallerCharset, Utf8InputSplitAndMalformed) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"two-byte: u umlaut", "\xc3\xbc", "\x81"},
      {"three-byte: full block", "\xe2\x96\x88", "\xdb"},
      {"a glyph with no code page 437 byte is dropped", "a\xe2\x82\xac" "b", "ab"},
      {"a typed smiley is not Ctrl-A", "\xe2\x98\xba", ""},
      {"four-byte emoji dropped", "\xf0\x9f\x98\x80x", "x"},
      {"stray continuation dropped", "\x80\xbfx", "x"},
      {"cut short by ASCII: the ASCII byte stays", "\xe2\x96" "A", "A"},
      {"cut short by a new lead", "\xe2\xc3\xbc", "\x81"},
      {"overlong slash dropped", "\xc0\xaf\xe0\x80\xaf/", "/"},
      {"overlong e acute and light shade dropped", "\xe0\x83\xa9\xf0\x80\x83\xa9\xf0\x82\x96\x91" "e",
       "e"},
      {"surrogate dropped", "\xed\xa0\x80z", "z"},
      {"past U+10FFFF dropped", "\xf4\x90\x80\x80\xf5\x80z", "z"},
      {"byte 255 is never UTF-8", "\xff\xfe" "q", "q"},
      {"zero-width no-break space dropped", "\xef\xbb\xbf", ""},
      {"CR, ESC and DEL pass", "\r\x1b\x7f", "\r\x1b\x7f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(In(c.in), c.want) << c.name;
    EXPECT_EQ(InByByte(c.in), c.want) << c.name << " (byte by byte)";
  }
  // A sequence cut at the end of a read is finished by the next.
  Utf8Input codec;
  std::string out;
  codec.Decode("x\xe2\x96", out);
  EXPECT_EQ(out, "x");
  EXPECT_TRUE(codec.pending());
  codec.Decode("\x88", out);
  EXPECT_EQ(out, "x\xdb");
  EXPECT_FALSE(codec.pending());
}

// On a telnet link the door doubles 255 in what it actually sends: a code
// page 437 caller gets 255 255 for the byte, a UTF-8 caller the two bytes
// of U+00A0 with nothing doubled. Coming in, IAC IAC is the byte 255, which
// is no UTF-8.
TEST(CallerCharset, Byte255WithAndWithoutTelnet) {
  for (bool utf8 : {false, true}) {
    const std::string sent = Out("\xff", utf8, false);
    std::string wire;
    telnet::Encode(sent, wire);
    EXPECT_EQ(wire, utf8 ? "\xc2\xa0"s : "\xff\xff"s);
    EXPECT_EQ(sent, utf8 ? "\xc2\xa0"s : "\xff"s);
  }
  telnet::Decoder decoder;
  std::string data;
  decoder.Feed("\xff\xff" "a\xc2\xa0", data);
  EXPECT_EQ(data, "\xff" "a\xc2\xa0"s);
  EXPECT_EQ(In(data), "a\xff");
}

TEST(EscapeStripper, NoEscapeSequenceSurvives) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"colour prefix and base colour", "\x1b[1;37;44mDisk\x1b[1;37m x", "Disk x"},
      {"clear and position", "\x1b[0m\x1b[2J\x1b[5;10Hhi", "hi"},
      {"lone ESC: the next byte stays", "\x1bXa", "Xa"},
      {"music string swallowed to byte 14", "\x1b[MFcde\x0eok", "ok"},
      {"ESC [M not followed by F", "\x1b[Mok", "ok"},
      {"a sequence broken by a control byte", "\x1b[3\r\n", "\r\n"},
      {"plain text untouched", "Press Any Key\r\n\x0c", "Press Any Key\r\n\x0c"},
      {"a move left becomes backspaces", "ab\x1b[3Dc\x1b[Dd\x1b[0De", "ab\b\b\bc\bd\be"},
      {"no more than a screen's width", "\x1b[999D", std::string(80, '\b')},
      {"a move with two parameters is dropped", "\x1b[2;3Dx", "x"},
  };
  for (const Case& c : cases) {
    EscapeStripper whole;
    std::string out;
    whole.Strip(c.in, out);
    EXPECT_EQ(out, c.want) << c.name;
    EXPECT_FALSE(whole.open()) << c.name;
    EscapeStripper pieces;
    std::string split;
    for (char ch : c.in) pieces.Strip(std::string_view(&ch, 1), split);
    EXPECT_EQ(split, c.want) << c.name << " (byte by byte)";
  }
  // For the local screen a move stays a move.
  EscapeStripper local;
  std::string kept;
  local.Strip("\x1b[1;37mab\x1b[03D\x1b[D", kept, true);
  EXPECT_EQ(kept, "ab\x1b[3D\x1b[1D");
}

TEST(CursorReport, FoundAmongKeysAndKeptWhenCut) {
  std::string in = "4\x1b[12;34RS\x1b[1;2R\x1b";
  size_t from = 0;
  CursorReport r;
  ASSERT_TRUE(TakeCursorReport(in, from, r));
  EXPECT_EQ(r.row, 12);
  EXPECT_EQ(r.col, 34);
  ASSERT_TRUE(TakeCursorReport(in, from, r));
  EXPECT_EQ(r.col, 2);
  // A lone ESC at the end may still become a report: kept, and looked at
  // again from there.
  EXPECT_FALSE(TakeCursorReport(in, from, r));
  EXPECT_EQ(in, "4S\x1b");
  EXPECT_EQ(from, 2u);
  in += "[3;4R";
  ASSERT_TRUE(TakeCursorReport(in, from, r));
  EXPECT_EQ(in, "4S");
  // Cursor keys and other sequences are keys, not reports.
  std::string keys = "\x1b[A\x1b[1;5C\x1b[;R";
  size_t at = 0;
  EXPECT_FALSE(TakeCursorReport(keys, at, r));
  EXPECT_EQ(keys, "\x1b[A\x1b[1;5C\x1b[;R");
  EXPECT_EQ(at, keys.size());
}

}  // namespace
}  // namespace zm
