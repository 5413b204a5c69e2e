// The console key decoder: terminal byte sequences in, BIOS key values out,
// whatever the chunking, with time passed in.
#include "platform/console_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zm {
namespace {

using std::chrono::milliseconds;
using TimePoint = ConsoleKeyDecoder::TimePoint;
using Keys = std::vector<ConsoleKey>;

TimePoint At(int ms) { return TimePoint{} + milliseconds(ms); }

ConsoleKey Ch(uint8_t ch) { return {ch, 0, false}; }
ConsoleKey Ext(uint8_t scan) { return {0, scan, false}; }
ConsoleKey Alt(uint8_t scan) { return {0, scan, true}; }

std::string Show(const Keys& keys) {
  std::string s;
  for (const ConsoleKey& k : keys) {
    s += "{" + std::to_string(k.ch) + "," + std::to_string(k.scan) + (k.alt ? ",alt" : "") + "}";
  }
  return s;
}

// All bytes in one read, then enough time for anything pending to settle.
Keys DecodeChunk(std::string_view bytes) {
  ConsoleKeyDecoder d;
  Keys out;
  d.Feed(bytes, At(1000), out);
  d.Poll(At(5000), out);
  return out;
}

// One byte per read, a millisecond apart (well inside the ESC delay).
Keys DecodeByteByByte(std::string_view bytes) {
  ConsoleKeyDecoder d;
  Keys out;
  int t = 1000;
  for (char c : bytes) d.Feed(std::string_view(&c, 1), At(t++), out);
  d.Poll(At(t + 5000), out);
  return out;
}

struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

void ExpectDecodes(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Show(DecodeChunk(c.bytes)), Show(c.keys)) << c.name << " in one read";
    EXPECT_EQ(Show(DecodeByteByByte(c.bytes)), Show(c.keys)) << c.name << " byte by byte";
  }
}

TEST(ConsoleKeys, TerminalSequences) {
  ExpectDecodes({
      // xterm, normal and application cursor mode
      {"xterm up", "\x1b[A", {Ext(scan::kUp)}},
      {"xterm down", "\x1b[B", {Ext(scan::kDown)}},
      {"xterm right", "\x1b[C", {Ext(scan::kRight)}},
      {"xterm left", "\x1b[D", {Ext(scan::kLeft)}},
      {"xterm home", "\x1b[H", {Ext(scan::kHome)}},
      {"xterm end", "\x1b[F", {Ext(scan::kEnd)}},
      {"ss3 up", "\x1bOA", {Ext(72)}},
      {"ss3 down", "\x1bOB", {Ext(80)}},
      {"ss3 right", "\x1bOC", {Ext(77)}},
      {"ss3 left", "\x1bOD", {Ext(75)}},
      {"ss3 home", "\x1bOH", {Ext(71)}},
      {"ss3 end", "\x1bOF", {Ext(79)}},
      {"xterm F1", "\x1bOP", {Ext(59)}},
      {"xterm F2", "\x1bOQ", {Ext(60)}},
      {"xterm F3", "\x1bOR", {Ext(61)}},
      {"xterm F4", "\x1bOS", {Ext(62)}},
      {"F5", "\x1b[15~", {Ext(63)}},
      {"F6", "\x1b[17~", {Ext(64)}},
      {"F7", "\x1b[18~", {Ext(65)}},
      {"F8", "\x1b[19~", {Ext(66)}},
      {"F9", "\x1b[20~", {Ext(67)}},
      {"F10", "\x1b[21~", {Ext(68)}},
      {"F11", "\x1b[23~", {Ext(133)}},
      {"F12", "\x1b[24~", {Ext(134)}},
      {"delete", "\x1b[3~", {Ext(83)}},
      {"insert", "\x1b[2~", {Ext(82)}},
      {"page up", "\x1b[5~", {Ext(73)}},
      {"page down", "\x1b[6~", {Ext(81)}},
      {"back tab", "\x1b[Z", {Ext(15)}},
      // modifiers are dropped: the plain key
      {"ctrl-up", "\x1b[1;5A", {Ext(72)}},
      {"alt-left", "\x1b[1;3D", {Ext(75)}},
      {"shift-home", "\x1b[1;2H", {Ext(71)}},
      {"shift-F1", "\x1b[1;2P", {Ext(59)}},
      {"ctrl-delete", "\x1b[3;5~", {Ext(83)}},
      {"shift-F5", "\x1b[15;2~", {Ext(63)}},
      {"ss3 with modifier", "\x1bO5A", {Ext(72)}},
      // tmux, screen, VT220
      {"tmux home", "\x1b[1~", {Ext(71)}},
      {"tmux end", "\x1b[4~", {Ext(79)}},
      {"vt220 F1", "\x1b[11~", {Ext(59)}},
      {"vt220 F2", "\x1b[12~", {Ext(60)}},
      {"vt220 F3", "\x1b[13~", {Ext(61)}},
      {"vt220 F4", "\x1b[14~", {Ext(62)}},
      // rxvt
      {"rxvt home", "\x1b[7~", {Ext(71)}},
      {"rxvt end", "\x1b[8~", {Ext(79)}},
      // the Linux console
      {"linux F1", "\x1b[[A", {Ext(59)}},
      {"linux F2", "\x1b[[B", {Ext(60)}},
      {"linux F3", "\x1b[[C", {Ext(61)}},
      {"linux F4", "\x1b[[D", {Ext(62)}},
      {"linux F5", "\x1b[[E", {Ext(63)}},
  });
}

TEST(ConsoleKeys, PlainBytes) {
  ExpectDecodes({
      {"letters", "aZ", {Ch('a'), Ch('Z')}},
      {"enter is CR, untranslated", "\r", {Ch(13)}},
      {"line feed", "\n", {Ch(10)}},
      {"backspace", "\x08", {Ch(8)}},
      {"DEL from the Backspace key is Backspace", "\x7f", {Ch(8)}},
      {"ctrl-@ is byte 0 with its scan code", std::string(1, '\0'), {Ext(3)}},
      {"ctrl-c is a key, not a signal", "\x03", {Ch(3)}},
      {"tab", "\t", {Ch(9)}},
      // a UTF-8 terminal's text back in code page 437
      {"e acute", "\xc3\xa9", {Ch(0x82)}},
      {"light shade", "\xe2\x96\x91", {Ch(0xB0)}},
      {"no-break space", "\xc2\xa0", {Ch(0xFF)}},
      {"outside code page 437: dropped", "\xe2\x82\xac" "a", {Ch('a')}},
      {"a smiley is not ctrl-A", "\xe2\x98\xba", {}},
      {"broken UTF-8 goes out as bytes", "\xc3x", {Ch(0xC3), Ch('x')}},
      {"overlong UTF-8 goes out as bytes", "\xe0\x80\x80", {Ch(0xE0), Ch(0x80), Ch(0x80)}},
      {"overlong e acute goes out as bytes", "\xe0\x83\xa9", {Ch(0xE0), Ch(0x83), Ch(0xA9)}},
      {"four-byte overlong light shade goes out as bytes", "\xf0\x82\x96\x91",
       {Ch(0xF0), Ch(0x82), Ch(0x96), Ch(0x91)}},
      {"a surrogate goes out as bytes", "\xed\xa0\x80", {Ch(0xED), Ch(0xA0), Ch(0x80)}},
      {"past U+10FFFF goes out as bytes", "\xf4\x90\x80\x80",
       {Ch(0xF4), Ch(0x90), Ch(0x80), Ch(0x80)}},
      {"stray continuation byte", "\x99", {Ch(0x99)}},
      {"Latin-1 byte", "\xe9", {Ch(0xE9)}},
  });
}

TEST(ConsoleKeys, AltKeys) {
  ExpectDecodes({
      {"alt-x", "\x1bx", {Alt(45)}},
      {"alt-X", "\x1bX", {Alt(45)}},
      {"alt-r", "\x1br", {Alt(19)}},
      {"alt-h", "\x1bh", {Alt(35)}},
      {"alt-J", "\x1bJ", {Alt(36)}},
      {"alt-c", "\x1b" "c", {Alt(46)}},
      {"alt-minus", "\x1b-", {Alt(130)}},
      {"alt-equals", "\x1b=", {Alt(131)}},
      {"alt-plus (shifted equals)", "\x1b+", {Alt(131)}},
      {"alt-underscore (shifted minus)", "\x1b_", {Alt(130)}},
      {"alt-q", "\x1bq", {Alt(16)}},
      {"alt-p", "\x1bp", {Alt(25)}},
      {"alt-a", "\x1b" "a", {Alt(30)}},
      {"alt-l", "\x1bl", {Alt(38)}},
      {"alt-z", "\x1bz", {Alt(44)}},
      {"alt-m", "\x1bm", {Alt(50)}},
      {"alt-1", "\x1b" "1", {Alt(120)}},
      {"alt-9", "\x1b" "9", {Alt(128)}},
      {"alt-0", "\x1b" "0", {Alt(129)}},
      {"alt-enter", "\x1b\r", {Alt(28)}},
      {"alt-backspace", "\x1b\x7f", {Alt(14)}},
      {"alt-[ typed alone", "\x1b[", {Alt(26)}},
      {"alt-O typed alone", "\x1bO", {Alt(24)}},
      {"alt with a control: no code", "\x1b\x01", {Alt(0)}},
      {"alt with a UTF-8 letter: no code", "\x1b\xc3\xa9", {Alt(0)}},
      {"alt keys in a row", "\x1bx\x1bh", {Alt(45), Alt(35)}},
  });
  for (int c = 'a'; c <= 'z'; ++c) {
    EXPECT_NE(AltScanCode(uint8_t(c)), 0) << char(c);
    EXPECT_EQ(AltScanCode(uint8_t(c)), AltScanCode(uint8_t(c - 'a' + 'A'))) << char(c);
  }
}

TEST(ConsoleKeys, EscapeTiming) {
  ConsoleKeyDecoder d;
  Keys out;
  EXPECT_EQ(d.Deadline(), std::nullopt);
  d.Feed("\x1b", At(0), out);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(d.Deadline(), At(50));
  d.Poll(At(49), out);
  EXPECT_TRUE(out.empty()) << "still inside the delay";
  d.Poll(At(50), out);
  EXPECT_EQ(Show(out), Show({Ch(27)})) << "a lone ESC once the delay passed";
  EXPECT_EQ(d.Deadline(), std::nullopt);

  // A key after the delay is not an Alt key: ESC, then the key.
  out.clear();
  d.Feed("\x1b", At(100), out);
  d.Feed("x", At(150), out);
  EXPECT_EQ(Show(out), Show({Ch(27), Ch('x')}));

  // Within the delay it is.
  out.clear();
  d.Feed("\x1b", At(200), out);
  d.Feed("x", At(249), out);
  EXPECT_EQ(Show(out), Show({Alt(45)}));

  // A sequence trickling in: the delay counts from the latest byte.
  out.clear();
  d.Feed("\x1b", At(300), out);
  d.Feed("[", At(340), out);
  d.Feed("1", At(380), out);
  d.Feed("5~", At(420), out);
  EXPECT_EQ(Show(out), Show({Ext(63)}));

  // A sequence that stalls is dropped; the next key is its own.
  out.clear();
  d.Feed("\x1b[1", At(500), out);
  d.Poll(At(560), out);
  d.Feed("A", At(600), out);
  EXPECT_EQ(Show(out), Show({Ch('A')}));
}

TEST(ConsoleKeys, DoubleEscape) {
  ExpectDecodes({
      {"two escapes", "\x1b\x1b", {Ch(27), Ch(27)}},
      {"escape, then alt-x", "\x1b\x1bx", {Ch(27), Alt(45)}},
      {"escape, then up", "\x1b\x1b[A", {Ch(27), Ext(72)}},
  });
  // The first ESC is delivered at once; the second waits for the delay.
  ConsoleKeyDecoder d;
  Keys out;
  d.Feed("\x1b\x1b", At(0), out);
  EXPECT_EQ(Show(out), Show({Ch(27)}));
  EXPECT_EQ(d.Deadline(), At(50));
}

TEST(ConsoleKeys, GarbageIsSwallowed) {
  const std::string overlong = "\x1b[" + std::string(500, '1') + "A";
  ExpectDecodes({
      {"unknown CSI", "\x1b[99~a", {Ch('a')}},
      {"unknown SS3", "\x1bOZa", {Ch('a')}},
      {"unknown linux key", "\x1b[[Za", {Ch('a')}},
      {"mouse report", "\x1b[<0;10;5Ma", {Ch('a')}},
      {"private marker", "\x1b[?1;2cb", {Ch('b')}},
      {"focus event", "\x1b[Ib", {Ch('b')}},
      {"over-long sequence", overlong + "b", {Ch('b')}},
      {"control byte breaks a sequence", "\x1b[1\r", {Ch(13)}},
      {"ESC restarts a sequence", "\x1b[1\x1b[A", {Ext(72)}},
      {"8-bit byte breaks a sequence", "\x1b[\xc3\xa9", {Ch(0x82)}},
      {"mixed stream", "ab\x1b[Ac\x1bOPd\x1b[3~e", {Ch('a'), Ch('b'), Ext(72), Ch('c'), Ext(59),
                                                    Ch('d'), Ext(83), Ch('e')}},
  });
}

// Any input, cut anywhere, gives the same keys as in one read, and a long
// stream of junk never keeps more than the decoder's bounded state.
TEST(ConsoleKeys, ChunkingNeverMatters) {
  std::mt19937 rng(437);
  const std::string pieces[] = {"\x1b", "[", "O", "1", ";", "5", "~", "A", "P", "x",
                                "\xc3", "\xa9", "\r", "[", "2", "0", "\x7f", "z"};
  for (int round = 0; round < 300; ++round) {
    std::string input;
    int n = std::uniform_int_distribution<int>(1, 40)(rng);
    for (int i = 0; i < n; ++i) {
      input += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng)];
    }
    ASSERT_EQ(Show(DecodeChunk(input)), Show(DecodeByteByByte(input))) << round;
  }
}

TEST(ConsoleKeys, SequenceTableLookup) {
  EXPECT_EQ(SequenceScanCode("[A"), scan::kUp);
  EXPECT_EQ(SequenceScanCode("[[E"), scan::kF5);
  EXPECT_EQ(SequenceScanCode("OP"), scan::kF1);
  EXPECT_EQ(SequenceScanCode("[21~"), scan::kF10);
  EXPECT_EQ(SequenceScanCode(""), 0);
  EXPECT_EQ(SequenceScanCode("[16~"), 0);
  EXPECT_EQ(SequenceScanCode("[Z~"), 0);
}

}  // namespace
}  // namespace zm
