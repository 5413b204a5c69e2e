// The caller's escape sequences: the decoder on its own (whole, byte by
// byte, floods), then every sequence a caller's terminal sends for one key
// at the main menu, the built-in menu, the chooser, the pager and a field,
// where none may act except as the cursor key the place uses; the digits and
// letters inside never act.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/input/caller_keys.h"
#include "door/input/keys.h"
#include "door/input/line_input.h"
#include "door/output/display.h"
#include "door/output/output.h"
#include "game/main_menu.h"
#include "tests/support/door_fixture.h"
#include "tests/support/game_dir.h"

namespace zm {
namespace {

using testing::DoorFixture;

using Keys = std::vector<std::string>;

Keys FeedAll(CallerKeyDecoder& d, const std::string& bytes) {
  Keys out;
  for (char c : bytes) d.Feed(uint8_t(c), out);
  return out;
}

// ---- The decoder ----

struct DecodeCase {
  const char* name;
  std::string bytes;
  Keys keys;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, KeysOfTheBytes) {
  const DecodeCase& c = GetParam();
  CallerKeyDecoder d;
  Keys out = FeedAll(d, c.bytes);
  d.Timeout(out);  // a trailing ESC is settled
  EXPECT_EQ(out, c.keys);
  EXPECT_EQ(d.state(), CallerKeyDecoder::State::kGround);
}

const std::string kEsc1(1, '\x1b');

INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(
        DecodeCase{"PlainBytes", "ab\r\x7f\x80\xff", {"a", "b", "\r", "\x7f", "\x80", "\xff"}},
        DecodeCase{"CursorKeys", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[K",
                   {kKeyUp, kKeyDown, kKeyRight, kKeyLeft, kKeyHome, kKeyEnd}},
        DecodeCase{"Ss3CursorKeys", "\x1bOA\x1bOD\x1bOH\x1bOF",
                   {kKeyUp, kKeyLeft, kKeyHome, kKeyEnd}},
        DecodeCase{"HomeEndForms", "\x1b[1~\x1b[7~\x1b[4~\x1b[8~\x1b[F",
                   {kKeyHome, kKeyHome, kKeyEnd, kKeyEnd, kKeyEnd}},
        DecodeCase{"ModifiersDropped", "\x1b[1;5A\x1b[1;2D\x1b[4;5~", {kKeyUp, kKeyLeft, kKeyEnd}},
        DecodeCase{"NoKeySequences",
                   "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[15~\x1b[24;80R\x1bOP\x1b[Z\x1b[?1;2c\x1b[2A"
                   "\x1b[1;2;3A\x1b[ q\x1b[[A",
                   {}},
        DecodeCase{"AltKeysSwallowed", "\x1bx\x1b" "5\x1b ", {}},
        DecodeCase{"LoneEscAtTheEnd", "a\x1b", {"a", kEsc1}},
        DecodeCase{"EscEscStartsAgain", "\x1b\x1b[A", {kKeyUp}},
        DecodeCase{"EscThenControlByte", "\x1b\r\x1b\x7f", {kEsc1, "\r", kEsc1, "\x7f"}},
        DecodeCase{"ControlByteEndsASequence", "\x1b[12\r\x1bO\x08", {"\r", "\b"}},
        DecodeCase{"EscInsideASequenceBeginsANewOne", "\x1b[12\x1b[B", {kKeyDown}},
        DecodeCase{"CanCancels", "\x1b[1\x18x\x1b\x1ay", {"x", "y"}},
        DecodeCase{"HighByteEndsASequence", "\x1b[\x9b" "A", {"\x9b", "A"}},
        DecodeCase{"FloodOfParameters",
                   "\x1b[" + std::string(5000, '1') + ";" + std::string(5000, '9') + "Az",
                   {"z"}},
        DecodeCase{"FloodOfIntermediates", "\x1b[" + std::string(300, ' ') + "~q", {"q"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decoder, AnySplitGivesTheSameKeys) {
  const std::string stream = "a\x1b[1;5Ab\x1b[24;80R\x1bOPc\x1b[4~\x1b[[Bd\x1b[" +
                             std::string(40, '7') + "~e";
  CallerKeyDecoder whole;
  const Keys expected = FeedAll(whole, stream);
  EXPECT_EQ(expected, (Keys{"a", kKeyUp, "b", "c", kKeyEnd, "d", "e"}));
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    CallerKeyDecoder d;
    Keys out = FeedAll(d, stream.substr(0, cut));
    Keys rest = FeedAll(d, stream.substr(cut));
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(out, expected) << cut;
  }
}

TEST(Decoder, TimeoutSettlesOnlyAnEsc) {
  CallerKeyDecoder d;
  Keys out;
  d.Feed(0x1b, out);
  EXPECT_TRUE(d.EscapePending());
  d.Timeout(out);
  EXPECT_EQ(out, Keys{kEsc1});
  out.clear();
  // An unfinished sequence waits for its final byte.
  FeedAll(d, "\x1b[1");
  d.Timeout(out);
  EXPECT_TRUE(out.empty());
  d.Feed('B', out);
  EXPECT_EQ(out, Keys{kKeyDown});
}

// ---- The places that read keys ----

struct PlaceCase {
  const char* name;
  std::string bytes;
  int chosen;  // ChooseOption of "A;B;C;D" from option 2, then Enter
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

const PlaceCase kPlaceCases[] = {
    {"PgUp", "\x1b[5~", 2},
    {"PgDn", "\x1b[6~", 2},
    {"Home", "\x1b[1~", 1},
    {"HomeVt", "\x1b[7~", 1},
    {"HomeXterm", "\x1b[H", 1},
    {"HomeSs3", "\x1bOH", 1},
    {"F5", "\x1b[15~", 2},
    {"F12", "\x1b[24~", 2},
    {"CtrlUp", "\x1b[1;5A", 1},
    {"Insert", "\x1b[2~", 2},
    {"End", "\x1b[4~", 4},
    {"EndXterm", "\x1b[F", 4},
    {"EndSs3", "\x1bOF", 4},
    {"EndAsTheDoorSendsIt", "\x1b[K", 4},
    {"Delete", "\x1b[3~", 2},
    {"CursorPositionReport", "\x1b[24;80R", 2},
    {"F1Ss3", "\x1bOP", 2},
    {"F4Ss3", "\x1bOS", 2},
    {"Up", "\x1b[A", 1},
    {"Down", "\x1b[B", 3},
    {"Right", "\x1b[C", 3},
    {"Left", "\x1b[D", 1},
    {"UpSs3", "\x1bOA", 1},
    {"LinuxConsoleF1", "\x1b[[A", 2},
    {"DeviceAttributes", "\x1b[?1;2c", 2},
    {"ShiftTab", "\x1b[Z", 2},
    {"AltDigit", "\x1b" "5", 2},
    {"FloodOfDigits", "\x1b[" + std::string(500, '1') + "~", 2},
    {"FloodOfReports", "\x1b[" + std::string(300, '2') + ";" + std::string(300, '4') + "R", 2},
};

class CallerSequence : public testing::GameDirTest,
                       public ::testing::WithParamInterface<PlaceCase> {
 protected:
  static std::string Input(const DoorFixture& f) {
    return std::string(f.fake.link->input.begin(), f.fake.link->input.end());
  }
};

TEST_P(CallerSequence, AtTheMainMenuOnlyTheKeyAfterItChooses) {
  WriteFile("MAIN.ASC", "1 Play  2 Scores  3 Winner  4 Help  5 Leave\r\n");
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive(GetParam().bytes + "3");
  Text choice;
  ShowMenuFile(f.door, "MAIN", "12345", choice, 0);
  EXPECT_EQ(choice, "3");
  EXPECT_EQ(Input(f), "");
}

TEST_P(CallerSequence, AtTheBuiltInMenuOnlyTheKeyAfterItChooses) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive(GetParam().bytes + "3");
  EXPECT_EQ(BuiltinMenu(f.door), "3");
  EXPECT_EQ(Input(f), "");
}

TEST_P(CallerSequence, InTheChooserOnlyCursorKeysMove) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive(GetParam().bytes + "\r");
  EXPECT_EQ(ChooseOption(f.door, "A;B;C;D", 2), GetParam().chosen);
  EXPECT_EQ(Input(f), "");
}

TEST_P(CallerSequence, ThePagerNeitherPausesNorStops) {
  // "P" pauses and "S" stops a paged text; the F1 and F4 sequences end in
  // those letters.
  std::string text;
  for (int i = 1; i <= 10; ++i) text += "line " + std::to_string(i) + "\r\n";
  WriteFile("help.txt", text);
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive(GetParam().bytes);
  const uint64_t before = f.fake.clock.elapsed_ticks();
  ShowTextFile(f.door, "help.txt", 0);
  EXPECT_NE(f.fake.link->sent.find("line 10\r\n"), std::string::npos);
  EXPECT_LT(f.fake.clock.elapsed_ticks() - before, 18u);  // no pause
  EXPECT_EQ(Input(f), "");
}

TEST_P(CallerSequence, AFieldIsNeitherClearedNorTypedInto) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive("ab" + GetParam().bytes + "c\r");
  Text result;
  int16_t length = 10;
  InputField(f.door, "", result, 15, 1, length);
  EXPECT_EQ(result, "abc");
  const std::string& sent = f.fake.link->sent;
  EXPECT_NE(sent.find("abc"), std::string::npos);  // echoed with nothing between
  EXPECT_EQ(sent.find('\b'), std::string::npos);   // and never erased
  EXPECT_EQ(Input(f), "");
}

INSTANTIATE_TEST_SUITE_P(Sequences, CallerSequence, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallerKeys, ALoneEscStillClearsAFieldAfterOneTick) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive("abc\x1b");
  uint64_t esc_seen = 0;
  f.fake.clock.At(5, [&] {
    esc_seen = f.fake.clock.elapsed_ticks();
    f.fake.link->Receive("d\r");
  });
  Text result;
  int16_t length = 10;
  InputField(f.door, "", result, 15, 1, length);
  EXPECT_EQ(result, "d");
  EXPECT_NE(f.fake.link->sent.find("abc\b \b\b \b\b \bd"), std::string::npos);
  EXPECT_GT(esc_seen, 0u);
}

TEST(CallerKeys, FlushInputForgetsAHalfSequence) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive("\x1b[1;");
  EXPECT_EQ(KeyReady(f.door), 0);
  FlushInput(f.door);
  f.fake.link->Receive("5");
  EXPECT_EQ(WaitKey(f.door), "5");  // a key again, not the sequence's end
}

}  // namespace
}  // namespace zm
