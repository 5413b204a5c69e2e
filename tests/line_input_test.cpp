// Line input and the option chooser on the fake platform: what the caller is
// sent for each key, what the result holds, the chooser's columns and
// brackets on the local screen, its moves, and bad input from the caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/input/keys.h"
#include "door/input/line_input.h"
#include "door/output/output.h"
#include "tests/support/door_fixture.h"
#include "tests/support/vterm_screen.h"

namespace zm {
namespace {

using testing::DoorFixture;
using testing::EndsSession;

using namespace std::string_literals;

constexpr uint8_t kScanUp = 72, kScanRight = 77, kScanEnd = 79, kScanF1 = 59;
const std::string kBackspace = "\b \b";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- SplitText ----

struct SplitCase {
  std::string text;
  std::vector<Text> pieces;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, CutsAtEveryDelimiter) {
  EXPECT_EQ(SplitText(GetParam().text, ';'), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(SplitCase{"Yes;Quit", {"Yes", "Quit"}},
                      SplitCase{"Yes;", {"Yes", ""}},  // trailing delimiter
                      SplitCase{"", {}},               // empty text: none
                      SplitCase{";", {"", ""}},
                      SplitCase{";;x", {"", "", "x"}},
                      SplitCase{"one", {"one"}}));

// ---- InputField ----

// An ANSI caller, grey on black at entry, a field in white on blue.
struct Field : DoorFixture {
  Field() { EXPECT_TRUE(Open()); }

  // What the caller sees before the first key: the prompt, the field colour
  // and, for a field with a width, the painted field with the cursor moved
  // back to its start.
  static std::string Opening(int length) {
    std::string s = "Name: \x1b[1m\x1b[37m\x1b[44m";
    if (length > 0) s += std::string(size_t(length), ' ') + "\x1b[" + std::to_string(length) + "D";
    return s;
  }
  // Enter: the colours of the entry back, one line end.
  static constexpr const char* kClosing = "\x1b[0m\x1b[37m\r\n";

  Text Run(int16_t& length) {
    Text result = "left over";
    InputField(door, "Name: ", result, 15, 1, length);
    return result;
  }
};

struct FieldCase {
  const char* name;
  int16_t length;
  std::string caller;  // bytes from the caller, ending with CR
  Text result;
  std::string echo;    // what the caller sees between opening and closing
  std::string later = "";  // typed a few ticks after `caller`
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class InputFieldKeys : public ::testing::TestWithParam<FieldCase> {};

TEST_P(InputFieldKeys, EchoAndResult) {
  const FieldCase& c = GetParam();
  Field f;
  f.fake.link->Receive(c.caller);
  if (!c.later.empty()) f.fake.clock.At(5, [&] { f.fake.link->Receive(c.later); });
  int16_t length = c.length;
  EXPECT_EQ(f.Run(length), c.result);
  int expected_length = c.length < 0 ? -c.length : c.length;
  EXPECT_EQ(length, expected_length);
  EXPECT_EQ(f.TakeSent(), Field::Opening(expected_length) + c.echo + Field::kClosing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputFieldKeys,
    ::testing::Values(
        FieldCase{"PastMaxLengthIgnored", 3, "abcde\r", "abc", "abc"},
        FieldCase{"BsOnEmptySendsNothing", 5, "\b\bab\b\r", "a", "ab" + kBackspace},
        FieldCase{"EscAfterThreeErasesThree", 10, "abc\x1b\r", "", "abc" + Repeat(kBackspace, 3)},
        FieldCase{"EscThenTypeAgain", 10, "abc\x1b", "xy", "abc" + Repeat(kBackspace, 3) + "xy",
                  "xy\r"},
        // ESC and a letter in one write is an Alt key: both swallowed.
        FieldCase{"AltLetterSwallowed", 10, "abc\x1bxy\r", "abcy", "abcy"},
        FieldCase{"NegativeLengthUpperCases", -10, "hello World1\r", "HELLO WORL", "HELLO WORL"},
        // The caller's cursor keys are whole keys a field has no use for.
        FieldCase{"CallersCursorKeysDoNothing", 10, "ab\x1b[A\x1b[D\x1bOC\x1b[1;5Bc\r", "abc",
                  "abc"},
        FieldCase{"DelIsBackspace", 10, "abdd\x7f\x7f" "c\r", "abc",
                  "abdd" + Repeat(kBackspace, 2) + "c"},
        FieldCase{"DelOnEmptySendsNothing", 5, "\x7f" "a\r", "a", "a"},
        FieldCase{"ZeroLengthTakesOnlyEnterEscBs", 0, "abc\b\x1b\r", "", ""},
        FieldCase{"NulIgnored", 10, "a\0b\r"s, "ab", "ab"},
        FieldCase{"HighBytesAndControlsKept", 10, "\x80\xff\x07\t\r", "\x80\xff\x07\t",
                  "\x80\xff\x07\t"},
        FieldCase{"FullFieldThenBsMakesRoom", 2, "abc\bd\r", "ad", "ab" + kBackspace + "d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputField, LocalCursorAndFunctionKeysAreIgnored) {
  Field f;
  f.fake.console.Extended(kScanUp);
  f.fake.console.Extended(kScanF1);
  f.fake.console.Type("x\r");
  int16_t length = 5;
  EXPECT_EQ(f.Run(length), "x");
  EXPECT_EQ(f.TakeSent(), Field::Opening(5) + "x" + Field::kClosing);
}

TEST(InputField, EscLeavesTheCursorAtTheFieldStartAndTheFieldPainted) {
  Field f;
  f.fake.link->Receive("abc\x1b");
  int col_after_esc = 0;
  f.fake.clock.At(5, [&] {
    col_after_esc = CursorCol(f.door);
    f.fake.link->Receive("\r");
  });
  int16_t length = 10;
  EXPECT_EQ(f.Run(length), "");
  EXPECT_EQ(col_after_esc, 7);  // just after "Name: "
  EXPECT_EQ(f.Row(1).substr(0, 16), "Name:           ");
  for (int col = 7; col <= 16; ++col) EXPECT_EQ(f.fake.screen.At(1, col).attr, 0x1F) << col;
  EXPECT_EQ(CursorRow(f.door), 2);
  EXPECT_EQ(CursorCol(f.door), 1);
  EXPECT_EQ(CurrentAttribute(f.door), 7);
}

TEST(InputField, TenThousandGarbageBytesFromTheCaller) {
  // Every byte value but CR, many NULs, lone ESCs and unfinished ESC [.
  std::string garbage;
  for (int i = 0; garbage.size() < 10000; ++i) {
    char b = char(i * 37 % 256);
    if (b == '\r') b = 0;
    garbage += b;
    if (i % 50 == 0) garbage += "\x1b[";
  }
  Field f;
  f.fake.link->Receive(garbage + "\r");
  int16_t length = 24;
  Text result = f.Run(length);
  EXPECT_LE(result.size(), 24u);
  EXPECT_EQ(result.find('\0'), std::string::npos);
  EXPECT_TRUE(f.fake.link->input.empty());
  EXPECT_EQ(f.fake.link->closes, 0);
}

TEST(InputField, SilentCallerIsHungUpInsideTheField) {
  Field f;
  f.fake.link->Receive("ab");
  int16_t length = 10;
  EXPECT_TRUE(EndsSession([&] { f.Run(length); }));
  EXPECT_NE(f.fake.link->sent.find("**** User inactivity timeout, Hanging Up..."),
            std::string::npos);
}

// ---- ChooseOption ----

struct Chooser : DoorFixture {
  Chooser() {
    EXPECT_TRUE(Open());
    MoveCursor(door, 16, 30);
  }
  // Characters and attributes of row 16, columns 30 to 46.
  std::string Chars() const { return Row(16).substr(29, 17); }
  std::vector<int> Attrs() const {
    std::vector<int> a;
    for (int col = 30; col <= 46; ++col) a.push_back(fake.screen.At(16, col).attr);
    return a;
  }
};

TEST(ChooseOption, DrawsYesQuitAtColumn30WithTheBracketHighlight) {
  Chooser c;
  c.fake.link->Receive("\r");
  EXPECT_EQ(ChooseOption(c.door, "Yes;Quit", 1), 1);
  // Col 30: two blanks, Yes, two blanks, a blank in grey on black, then
  // Quit the same way; option 1 is bracketed at 31 and 35.
  EXPECT_EQ(c.Chars(), " [Yes]    Quit   ");
  EXPECT_EQ(c.Attrs(), (std::vector<int>{0x17, 0x1E, 0x1F, 0x1F, 0x1F, 0x1E, 0x17, 0x07, 0x17,
                                         0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x07}));
  EXPECT_EQ(CursorCol(c.door), 36);  // just after "]"
  EXPECT_EQ(CurrentAttribute(c.door), 0x1E);
}

TEST(ChooseOption, MovingRestoresTheOldOptionAndBracketsTheNew) {
  Chooser c;
  c.fake.link->Receive("\x1b[C\r");
  EXPECT_EQ(ChooseOption(c.door, "Yes;Quit", 1), 2);
  EXPECT_EQ(c.Chars(), "  Yes    [Quit]  ");
  EXPECT_EQ(c.Attrs(), (std::vector<int>{0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x07, 0x17,
                                         0x1E, 0x1F, 0x1F, 0x1F, 0x1F, 0x1E, 0x17, 0x07}));
  EXPECT_EQ(CursorCol(c.door), 45);
}

struct MoveCase {
  const char* name;
  std::string options;
  int16_t initial;
  std::vector<uint8_t> console_scans;  // local extended keys first
  std::string caller;
  int16_t chosen;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class ChooseOptionMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(ChooseOptionMoves, EndOnTheExpectedOption) {
  const MoveCase& m = GetParam();
  Chooser c;
  for (uint8_t scan : m.console_scans) c.fake.console.Extended(scan);
  c.fake.link->Receive(m.caller);
  EXPECT_EQ(ChooseOption(c.door, m.options, m.initial), m.chosen);
  EXPECT_TRUE(c.fake.link->input.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseOptionMoves,
    ::testing::Values(
        MoveCase{"EnterKeepsInitial1", "Yes;Quit", 1, {}, "\r", 1},
        MoveCase{"EnterKeepsInitial2", "Yes;Quit", 2, {}, "\r", 2},
        MoveCase{"RightOnLastWraps", "Yes;Quit", 2, {}, "\x1b[C\r", 1},
        MoveCase{"LeftOnFirstWraps", "Yes;Quit", 1, {}, "\x1b[D\r", 2},
        MoveCase{"DownNext", "A;B;C", 1, {}, "\x1b[B\r", 2},
        MoveCase{"UpOnFirstWraps", "A;B;C", 1, {}, "\x1b[A\r", 3},
        MoveCase{"HomeAndEnd", "A;B;C;D", 2, {}, "\x1b[K\x1b[H\r", 1},
        MoveCase{"Six", "A;B;C;D", 2, {}, "6\r", 3},
        MoveCase{"Blank", "A;B;C;D", 4, {}, " \r", 1},
        MoveCase{"Four", "A;B;C;D", 2, {}, "44\r", 4},
        MoveCase{"Seven", "A;B;C;D", 3, {}, "7\r", 1},
        MoveCase{"One", "A;B;C;D", 2, {}, "1\r", 4},
        MoveCase{"LocalRightAndEnd", "A;B;C;D", 1, {kScanRight, kScanRight}, "\r", 3},
        MoveCase{"LocalEnd", "A;B;C;D", 1, {kScanEnd}, "\r", 4},
        // Other keys are ignored: letters, other digits, ESC + a letter (the
        // letter is lost), an unknown ESC [ sequence, a function key.
        MoveCase{"OthersIgnored", "A;B;C;D", 2, {kScanF1}, "x95\x1bq\x1b[Z\n\r", 2},
        // A byte that cannot be part of a sequence ends it and counts.
        MoveCase{"EnterEndsAnUnfinishedSequence", "A;B;C;D", 2, {}, "\x1b[1\r", 2},
        // Bad initial options are clamped into the list.
        MoveCase{"InitialZero", "Yes;Quit", 0, {}, "\r", 1},
        MoveCase{"InitialNegative", "Yes;Quit", -3, {}, "\r", 1},
        MoveCase{"InitialPastTheEnd", "Yes;Quit", 9, {}, "\r", 2},
        // At most ten options are taken; a trailing ";" is an empty option.
        MoveCase{"TenAtMost", "1;2;3;4;5;6;7;8;9;10;11;12", 1, {}, "1\r", 10},
        MoveCase{"TrailingDelimiter", "a;b;", 1, {}, "1\r", 3}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef ZM_HAVE_VTERM
// An ASCII caller is sent no cursor code: the field's paint and the
// chooser's moves back up with backspaces and move on by printing again,
// so what the caller types and the highlight land where they are drawn, on
// the caller's terminal (an ANSI-BBS terminal taking plain text) and on
// the local screen alike.
TEST(AsciiCaller, FieldAndChooserEchoWhereTheyAreDrawn) {
  struct Case {
    const char* keys;  // to the chooser, then Enter
    const char* row;   // columns 1 to 17 of the chooser's row
  };
  const Case cases[] = {{"", " [Yes]    Quit   "},
                        {"6", "  Yes    [Quit]  "},
                        {"64", " [Yes]    Quit   "},
                        {"66", " [Yes]    Quit   "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys \"") + c.keys + "\"");
    DoorFixture f(testing::Emu("0"));
    ASSERT_TRUE(f.Open());
    f.fake.link->Receive("ab\x7f" "cd\r");
    Text alias;
    int16_t width = 25;
    InputField(f.door, "Alias: ", alias, 15, 1, width);
    EXPECT_EQ(alias, "acd");
    f.fake.link->Receive(std::string(c.keys) + "\r");
    ChooseOption(f.door, "Yes;Quit", 1);

    const std::string sent = f.fake.link->sent;
    EXPECT_EQ(sent.find('\x1b'), std::string::npos);
    VtermScreen caller(23, 80);
    caller.Feed(sent);
    EXPECT_EQ(caller.RowText(1).substr(0, 10), "Alias: acd");
    EXPECT_EQ(caller.RowText(2).substr(0, 17), c.row);
    for (int row = 1; row <= 2; ++row) EXPECT_EQ(caller.RowText(row), f.Row(row)) << row;
    EXPECT_EQ(caller.col(), CursorCol(f.door));
  }
}
#endif

TEST(ChooseOption, NoOptionsChoosesNothingAndReadsNoKey) {
  Chooser c;
  c.fake.link->Receive("x");
  EXPECT_EQ(ChooseOption(c.door, "", 1), 0);
  EXPECT_EQ(c.fake.link->input.size(), 1u);
}

TEST(ChooseOption, UnfinishedEscapeSequenceWaitsUnderSupervision) {
  // ESC [ and then nothing: the final byte is awaited with the full
  // supervision, so a silent caller is hung up.
  Chooser c;
  c.fake.link->Receive("\x1b[");
  EXPECT_TRUE(EndsSession([&] { ChooseOption(c.door, "Yes;Quit", 1); }));
  EXPECT_NE(c.fake.link->sent.find("**** User inactivity timeout, Hanging Up..."),
            std::string::npos);
}

TEST(ChooseOption, GarbageFromTheCallerEndsOnlyAtEnter) {
  std::string garbage;
  for (int i = 0; garbage.size() < 10000; ++i) {
    char b = char(i * 53 % 256);
    if (b == '\r') b = '\x1b';
    garbage += b;
  }
  Chooser c;
  c.fake.link->Receive(garbage + "\r\r");
  int16_t chosen = ChooseOption(c.door, "A;B;C", 2);
  EXPECT_GE(chosen, 1);
  EXPECT_LE(chosen, 3);
  EXPECT_EQ(c.fake.link->closes, 0);
}

}  // namespace
}  // namespace zm
