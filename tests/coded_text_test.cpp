// The game's coloured texts: the colour prefix, the code characters and
// their toggles, centring by visible length; centring in a field and
// fitting to a width.
#include <gtest/gtest.h>

#include "game/coded_text.h"
#include "tests/support/door_fixture.h"

namespace zm {
namespace {

using testing::DoorFixture;
using testing::Emu;

const std::string ESC = "\x1b";

TEST(ColorPrefix, BrightnessForegroundBackground) {
  struct Case { int fg, bg; std::string prefix, base; };
  const Case cases[] = {
      {15, 1, ESC + "[1;37;44m", ESC + "[1;37m"},
      {7, 0, ESC + "[0;37;40m", ESC + "[0;37m"},
      {7, 4, ESC + "[0;37;41m", ESC + "[0;37m"},
      {1, 6, ESC + "[0;34;43m", ESC + "[0;34m"},
      {12, 2, ESC + "[1;31;42m", ESC + "[1;31m"},
  };
  for (const Case& c : cases) {
    const Text prefix = ColorPrefix(c.fg, c.bg);
    EXPECT_EQ(prefix, c.prefix) << c.fg << "," << c.bg;
    EXPECT_EQ(BaseColor(prefix), c.base) << c.fg << "," << c.bg;
  }
}

TEST(PrintCoded, PlacesPrefixAndConvertedText) {
  const std::string red = ESC + "[31m", base = ESC + "[1;37m",
                    prefix = ESC + "[1;37;40m";
  struct Case {
    const char* name;
    const char* emulation;
    std::string text;
    int column, row;
    std::string want;
  };
  const Case cases[] = {
      {"33 visible characters centre at 24", "1",
       "Thank You For Playing Zorvo Merla", 0, 11,
       ESC + "[11;24H" + prefix + "Thank You For Playing Zorvo Merla"},
      {"code characters are not counted", "1", "Bad ^Disk^ Errors", 0, 10,
       ESC + "[10;33H" + prefix + "Bad " + red + "Disk" + base + " Errors"},
      {"a third toggle turns red on again", "1", "a^b^c^d", 5, 2,
       ESC + "[2;5H" + prefix + "a" + red + "b" + base + "c" + red + "d"},
      {"blink: reset and the whole prefix after", "1", "x_y_z", 1, 1,
       ESC + "[1;1H" + prefix + "x" + ESC + "[5m" + red + "y" + ESC + "[0m" +
           prefix + "z"},
      {"AVATAR callers get the same codes", "2", "^R^", 3, 4,
       std::string{22, 8, 4, 3} + prefix + red + "R" + base},
      // ASCII: the prefix and the base colour are built in every session,
      // but the output core sends no escape sequence to an ASCII caller;
      // the code characters are still removed. (The cursor is pushed to
      // column 1 with one blank, as ASCII movement does.)
      {"ASCII callers get the text alone", "0", "^Disk^ _x_", 1, 1, " Disk x"},
  };
  for (const Case& c : cases) {
    DoorFixture f(Emu(c.emulation));
    ASSERT_TRUE(f.Open());
    PrintCoded(f.door, c.text, c.column, c.row, 15, 0);
    EXPECT_EQ(f.TakeSent(), c.want) << c.name;
  }
}

TEST(PrintCoded, EveryCodeCharacterHasItsColour) {
  DoorFixture f;
  struct Case { char code; std::string on; };
  const Case cases[] = {
      {'^', ESC + "[31m"}, {'`', ESC + "[32m"}, {'~', ESC + "[34m"},
      {'@', ESC + "[33m"}, {'|', ESC + "[35m"}, {'{', ESC + "[36m"},
      {'}', ESC + "[37m"}, {'_', ESC + "[5m" + ESC + "[31m"},
  };
  const Text prefix = ColorPrefix(7, 4);
  const Text base = BaseColor(prefix);
  for (const Case& c : cases) {
    const std::string text = std::string("a") + c.code + "b" + c.code + "c";
    const CodedText coded = ConvertCoded(f.door.ansi, text, prefix, base);
    const std::string off = c.code == '_' ? ESC + "[0m" + prefix : base;
    EXPECT_EQ(coded.text, "a" + c.on + "b" + off + "c") << c.code;
    EXPECT_EQ(coded.visible, 3) << c.code;
  }
  // Toggles are per character and start off at every call.
  const CodedText mixed = ConvertCoded(f.door.ansi, "^~x^~", prefix, base);
  EXPECT_EQ(mixed.text, ESC + "[31m" + ESC + "[34m" + "x" + base + base);
  EXPECT_EQ(ConvertCoded(f.door.ansi, "^x", prefix, base).text, ESC + "[31mx");
}

TEST(TextHelpers, CentreInFieldAndFitToWidth) {
  EXPECT_EQ(CenterInField("Returning to BBS...", 80),
            std::string(30, ' ') + "Returning to BBS..." + std::string(31, ' '));
  EXPECT_EQ(CenterInField("abc", 3), "abc");
  EXPECT_EQ(CenterInField("ab", 5), " ab  ");

  struct Case { std::string text; int width; std::string want; };
  const Case cases[] = {
      // ESC [0m counts as five characters although it has four.
      {ESC + "[0mabc", 5, ESC + "[0mabc   "},
      {"abcdef", 3, "abc"},
      {"abc", 3, "abc"},
      {"abc", 6, "abc   "},
      // Cutting counts raw bytes, the escape characters included.
      {ESC + "[0mabcdefgh", 5, ESC + "[0ma"},
      {"", 0, ""},
      {"abc", -2, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitToWidth(c.text, c.width), c.want) << c.width;
  }
}

}  // namespace
}  // namespace zm
