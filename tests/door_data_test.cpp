// The door directory shipped in data/: every file the game opens is there
// and fits the screen and the game's use of it. The display files are drawn
// through the door's own terminal emulator (what the sysop sees) and through
// libvterm (a caller's terminal), and the places the game writes over stay
// blank; the day word files are what mkwords builds from words.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/output/terminal.h"
#include "game/word_list.h"
#include "platform/screen_buffer.h"
#include "tests/support/vterm_screen.h"
#include "tests/support/paths.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(::zm::testing::SourceDir()) / "data";

std::string Slurp(const std::string& name) {
  std::ifstream in(kData / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "data/" << name << " is missing";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A place the game writes over a picture: row, first and last column.
struct Spot {
  int row, first, last;
};

// The town labels ("Unclaimed" from the first column, "Captured" from the
// town's own column; town 1 writes "Captured" five columns further right)
// and the key prompt.
const Spot kMapSpots[] = {
    {6, 5, 17},   {6, 29, 37},  {6, 49, 57},  {10, 60, 68}, {14, 5, 13},
    {12, 35, 43}, {20, 5, 13},  {20, 25, 33}, {20, 60, 68}, {22, 29, 53},
};
const Spot kTitleSpots[] = {{20, 29, 53}};

// How the local screen looks after a display file, and whether drawing it
// ever scrolled the screen or drew in column 80 (which wraps the cursor at
// once on the local screen and on many callers' terminals).
struct Drawn {
  ScreenBuffer screen;
  int row = 1, col = 1;
  std::vector<std::string> faults;
};

Drawn DrawLocally(const std::string& bytes) {
  Drawn d;
  LocalTerminal term(d.screen);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    const bool drawn = !term.in_sequence() && b >= 32;
    const std::string at = "byte " + std::to_string(i) + " at row " +
                           std::to_string(term.row()) + ", column " +
                           std::to_string(term.col());
    if (!term.in_sequence() && b == 10 && term.row() == term.bottom()) {
      d.faults.push_back(at + ": a line end on row 23 scrolls");
    }
    if (drawn && term.col() == 80) {
      d.faults.push_back(at + ": drawn in column 80");
    }
    term.PutByte(b);
  }
  d.row = term.row();
  d.col = term.col();
  return d;
}

void ExpectBlank(const Drawn& d, const Spot& s, const std::string& file) {
  for (int col = s.first; col <= s.last; ++col) {
    EXPECT_EQ(d.screen.At(s.row, col).ch, ' ')
        << file << ": row " << s.row << ", column " << col << " must stay blank";
  }
}

TEST(DoorData, AnsiPicturesFitTheUserAreaWithoutScrolling) {
  for (const char* name : {"ZORVO.ANS", "MAIN.ANS", "map.ANS"}) {
    SCOPED_TRACE(name);
    const std::string bytes = Slurp(name);
    ASSERT_FALSE(bytes.empty());
    const Drawn d = DrawLocally(bytes);
    EXPECT_EQ(d.faults, std::vector<std::string>{});
    size_t line_ends = 0;
    for (size_t at = bytes.find("\r\n"); at != std::string::npos;
         at = bytes.find("\r\n", at + 1)) {
      ++line_ends;
    }
    EXPECT_LE(line_ends, 22u);
    // Code page 437 art: no UTF-8, and no byte that reads as a C1 control
    // on a caller's terminal.
    for (const unsigned char c : bytes) {
      EXPECT_FALSE(c >= 0x80 && c <= 0x9F) << "byte " << int(c);
      EXPECT_TRUE(c >= 32 || c == 27 || c == 13 || c == 10) << "byte " << int(c);
    }
  }
}

TEST(DoorData, GameTextsLandOnBlankPlaces) {
  const Drawn map = DrawLocally(Slurp("map.ANS"));
  for (const Spot& s : kMapSpots) ExpectBlank(map, s, "map.ANS");
  const Drawn title = DrawLocally(Slurp("ZORVO.ANS"));
  for (const Spot& s : kTitleSpots) ExpectBlank(title, s, "ZORVO.ANS");

  // The menu leaves the cursor just after its prompt, where the key is
  // awaited.
  const Drawn menu = DrawLocally(Slurp("MAIN.ANS"));
  std::string before;
  for (int col = 1; col < menu.col; ++col) {
    before += char(menu.screen.At(menu.row, col).ch);
  }
  EXPECT_NE(before.find("choice: "), std::string::npos) << before;
  std::string screen_text;
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) screen_text += char(menu.screen.At(row, col).ch);
  }
  for (const char* key : {" 1 ", " 2 ", " 3 ", " 4 ", " 5 "}) {
    EXPECT_NE(screen_text.find(key), std::string::npos) << "menu choice" << key;
  }
}

#ifdef ZM_HAVE_VTERM
TEST(DoorData, MapLabelPlacesAreBlankOnACallersTerminal) {
  VtermScreen caller(23, 80);
  caller.Feed(Slurp("map.ANS"));
  for (const Spot& s : kMapSpots) {
    for (int col = s.first; col <= s.last; ++col) {
      EXPECT_EQ(caller.At(s.row, col).ch, ' ')
          << "row " << s.row << ", column " << col;
    }
  }
  // Nothing scrolled away: the caller's screen shows what the local one does.
  const Drawn local = DrawLocally(Slurp("map.ANS"));
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(caller.At(row, col).ch, local.screen.At(row, col).ch)
          << "row " << row << ", column " << col;
    }
  }
}
#endif

// Plain-text callers: printable ASCII lines of at most 79 characters.
void ExpectPlainText(const std::string& bytes, size_t max_lines) {
  size_t lines = 0, length = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = bytes[i];
    if (c == '\r') {
      ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n')
          << "CR without LF at " << i;
      ++lines;
      length = 0;
      ++i;
      continue;
    }
    ASSERT_TRUE(c >= 32 && c < 127) << "byte " << int(c) << " at " << i;
    EXPECT_LE(++length, 79u) << "line " << lines + 1;
  }
  EXPECT_LE(lines, max_lines);
}

TEST(DoorData, AsciiPicturesLeaveRoomForTheGamesTexts) {
  // Without cursor codes the game can only move on, never back: the title
  // ends above row 20 (its key prompt), the map above row 6 (the first town
  // label), and the menu ends on its prompt without a line end.
  const std::string title = Slurp("ZORVO.ASC");
  ExpectPlainText(title, 18);
  EXPECT_LE(DrawLocally(title).row, 19);
  const std::string map = Slurp("map.ASC");
  ExpectPlainText(map, 5);
  EXPECT_LE(DrawLocally(map).row, 6);
  const std::string menu = Slurp("MAIN.ASC");
  ExpectPlainText(menu, 22);
  EXPECT_EQ(menu.substr(menu.size() - 13), "Your choice: ");
  for (const char* choice : {"1   ", "2   ", "3   ", "4   ", "5   "}) {
    EXPECT_NE(menu.find(choice), std::string::npos) << choice;
  }
}

TEST(DoorData, HelpTextIsPagedPlainText) {
  const std::string help = Slurp("help.txt");
  ExpectPlainText(help, 1000);
  EXPECT_EQ(help.substr(help.size() - 2), "\r\n");
  size_t lines = 0;
  for (char c : help) lines += c == '\n';
  EXPECT_GT(lines, 45u) << "more than two pages";
  for (const char* topic : {"7000", "ten points", "one turn a day", "alias",
                            "Return to the BBS"}) {
    EXPECT_NE(help.find(topic), std::string::npos) << topic;
  }
}

TEST(DoorData, LocalNodeConfigurationHasSixLines) {
  EXPECT_EQ(Slurp("zorvo1.cfg"), "\r\n\r\nN\r\nN\r\nY\r\n0\r\n")
      << "local mode, reserved, no FOSSIL, idle release, locked writes, "
         "standard IRQ";
}

TEST(DoorData, EveryDayHasAWordAndAtLeastFifteenAntonyms) {
  const WordList list = ParseWordList(Slurp("words.txt"));
  for (const auto& e : list.errors) ADD_FAILURE() << FormatProblem("words.txt", e);
  EXPECT_EQ(list.warnings.size(), 0u);
  ASSERT_EQ(list.days.size(), 31u);
  std::vector<bool> seen(32, false);
  for (const WordListDay& d : list.days) {
    seen[d.day] = true;
    EXPECT_GE(d.antonyms.size(), 15u) << "day " << d.day << " " << d.word;
  }
  for (int day = 1; day <= 31; ++day) EXPECT_TRUE(seen[day]) << day;
}

TEST(DoorData, DayWordFilesAreBuiltFromTheWordList) {
  const WordList list = ParseWordList(Slurp("words.txt"));
  ASSERT_TRUE(list.ok());
  for (const WordListDay& d : list.days) {
    SCOPED_TRACE("day " + std::to_string(d.day));
    EXPECT_EQ(Slurp(WordFileName(d.day)), WordFileBytes(d))
        << "run: mkwords data/words.txt";
    EXPECT_EQ(Slurp(AntonymFileName(d.day)), AntonymFileBytes(d))
        << "run: mkwords data/words.txt";
  }
}

}  // namespace
}  // namespace zm
