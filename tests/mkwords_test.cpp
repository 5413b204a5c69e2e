// The word list and the day word files built from it: parsing, the record
// layout byte for byte, every error with its line number, writing, and the
// mkwords tool as a sysop runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/word_list.h"
#include "tests/support/game_dir.h"
#include "tests/support/paths.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

std::string Pad(std::string s) {
  s.resize(24, ' ');
  return s;
}

TEST(WordList, ReadsDaysWordsAndAntonymsInOrder) {
  const std::string text =
      "\xEF\xBB\xBF# the month's words\r\n"
      "\r\n"
      "day 1: HOT\r\n"
      "  COLD, COLDER,\r\n"
      "\tchilly ,, frozen ,\r\n"
      "   # a comment inside a day\r\n"
      "DAY 17 :  Night \n"
      "DAYTIME, DAY, broad daylight\n"
      "day 2:EARLY\n"
      "LATE";  // no line end at the end
  const WordList list = ParseWordList(text);
  ASSERT_TRUE(list.ok()) << list.errors[0].message;
  ASSERT_EQ(list.days.size(), 3u);

  EXPECT_EQ(list.days[0].day, 1);
  EXPECT_EQ(list.days[0].line, 3);
  EXPECT_EQ(list.days[0].word, "HOT");
  EXPECT_EQ(list.days[0].antonyms,
            (std::vector<std::string>{"COLD", "COLDER", "chilly", "frozen"}));
  // A line starting with DAY but no number is an antonym line.
  EXPECT_EQ(list.days[1].day, 17);
  EXPECT_EQ(list.days[1].word, "Night");
  EXPECT_EQ(list.days[1].antonyms,
            (std::vector<std::string>{"DAYTIME", "DAY", "broad daylight"}));
  EXPECT_EQ(list.days[2].word, "EARLY");
  EXPECT_EQ(list.days[2].antonyms, std::vector<std::string>{"LATE"});

  ASSERT_EQ(list.warnings.size(), 1u) << "the days left out";
  EXPECT_NE(list.warnings[0].message.find("day 3, 4, 5"), std::string::npos);
  EXPECT_EQ(list.warnings[0].message.find(" 17,"), std::string::npos);
}

TEST(WordList, RecordsAreTwentyFourBytesPaddedWithBlanks) {
  WordListDay day;
  day.day = 7;
  day.word = "HOT";
  day.antonyms = {"COLD", "ABCDEFGHIJKLMNOPQRSTUVWX", "ice cold"};

  EXPECT_EQ(WordFileBytes(day), std::string("HOT") + std::string(21, ' '));
  const std::string bytes = AntonymFileBytes(day);
  ASSERT_EQ(bytes.size(), 72u);
  EXPECT_EQ(bytes, "COLD                    "
                   "ABCDEFGHIJKLMNOPQRSTUVWX"
                   "ice cold                ");
  EXPECT_EQ(AntonymFileBytes(WordListDay{}), "") << "no antonym, no record";
  EXPECT_EQ(WordFileName(7), "ant7.dat");
  EXPECT_EQ(AntonymFileName(17), "anwd17.dat");
}

struct BadList {
  const char* name;
  std::string text;
  int line;              // of the first error
  const char* mentions;  // part of its message
};

TEST(WordList, ReportsEachErrorWithItsLine) {
  const std::string ok_day = "day 1: HOT\nCOLD\n";
  const BadList cases[] = {
      {"antonym too long", ok_day + "CHILLY, ABCDEFGHIJKLMNOPQRSTUVWXY\n", 3,
       "25 characters"},
      {"word too long", "day 1: ABCDEFGHIJKLMNOPQRSTUVWXY\nCOLD\n", 1,
       "25 characters"},
      {"day 0", ok_day + "day 0: COLD\nHOT\n", 3, "\"0\" is not a day"},
      {"day 32", ok_day + "\nday 32: COLD\nHOT\n", 4, "\"32\" is not a day"},
      {"negative day", "day -1: COLD\nHOT\n", 1, "\"-1\" is not a day"},
      {"huge day", "day 0000000000001: COLD\nHOT\n", 1, "is not a day"},
      {"day twice", ok_day + "day 1: COLD\nHOT\n", 3, "first at line 1"},
      {"colon missing", "day 1 HOT\nCOLD\n", 1, "':'"},
      {"no word", "day 1:\nCOLD\n", 1, "no word of the day"},
      {"two words of the day", "day 1: HOT, WARM\nCOLD\n", 1, "one entry"},
      {"antonym first", "COLD\nday 1: HOT\nCOLD\n", 1, "before the first"},
      {"antonym twice", ok_day + "CHILLY,\n cold\n", 4, "listed twice"},
      {"the word itself", ok_day + "hot\n", 3, "word of the day itself"},
      {"not ASCII", ok_day + "K\xC3\x84LTE\n", 3, "0xC3 at column 2"},
      {"control byte", ok_day + "CO\x01LD\n", 3, "0x01"},
      {"colon in entry", ok_day + "NIGHT: DAY\n", 3, "holds a ':'"},
      {"no antonyms", "day 1: HOT\n# none yet\nday 2: EARLY\nLATE\n", 1,
       "(HOT) has no antonyms"},
      {"empty list", "# nothing here\n\n", 0, "no day"},
  };
  for (const BadList& c : cases) {
    SCOPED_TRACE(c.name);
    const WordList list = ParseWordList(c.text);
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.errors[0].line, c.line);
    EXPECT_NE(list.errors[0].message.find(c.mentions), std::string::npos)
        << list.errors[0].message;
  }
}

TEST(WordList, ReportsEveryErrorInOnePassInLineOrder) {
  const WordList list = ParseWordList(
      "day 1: HOT\n"                           // 1: no antonyms (found last)
      "day 40: COLD\n"                         // 2
      "WARM\n"                                 // 3: belongs to no day: quiet
      "day 3: EARLY\n"                         // 4
      "LATE, ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");  // 5
  std::vector<int> lines;
  for (const auto& e : list.errors) lines.push_back(e.line);
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(FormatProblem("words.txt", list.errors[1]).rfind("words.txt:2: ", 0), 0u);
  EXPECT_EQ(FormatProblem("words.txt", {0, "x"}), "words.txt: x");
}

TEST(WordList, AllowsAtMostFourHundredAntonymsADay) {
  auto list_of = [](int n) {
    std::string text = "day 1: HOT\n";
    for (int i = 0; i < n; ++i) text += "W" + std::to_string(i) + ",";
    return text;
  };
  EXPECT_TRUE(ParseWordList(list_of(400)).ok());
  const WordList over = ParseWordList(list_of(401));
  ASSERT_FALSE(over.ok());
  EXPECT_NE(over.errors[0].message.find("401 antonyms"), std::string::npos);
}

class WordFilesTest : public testing::GameDirTest {};

TEST_F(WordFilesTest, WritesTheTwoFilesOfEveryDay) {
  const WordList list =
      ParseWordList("day 5: HOT\nCOLD, FROZEN\nday 31: WET\nDRY\n");
  std::string error;
  ASSERT_TRUE(WriteDayWordFiles(list, dir_.string(), error)) << error;
  EXPECT_EQ(ReadFile("ant5.dat"), Pad("HOT"));
  EXPECT_EQ(ReadFile("anwd5.dat"), Pad("COLD") + Pad("FROZEN"));
  EXPECT_EQ(ReadFile("ant31.dat"), Pad("WET"));
  EXPECT_EQ(ReadFile("anwd31.dat"), Pad("DRY"));
  EXPECT_FALSE(Exists("ant1.dat")) << "a day left out gets no files";
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST_F(WordFilesTest, ReplacesAFileUnderTheSpellingItAlreadyHas) {
  WriteFile("ANWD5.DAT", "old");
  std::string error;
  ASSERT_TRUE(WriteDayWordFiles(ParseWordList("day 5: HOT\nCOLD\n"), dir_.string(), error));
  EXPECT_EQ(ReadFile("ANWD5.DAT"), Pad("COLD"));
  EXPECT_FALSE(Exists("anwd5.dat")) << "no second spelling beside it";
}

TEST_F(WordFilesTest, WritesNothingForAListWithErrors) {
  std::string error;
  EXPECT_FALSE(WriteDayWordFiles(
      ParseWordList("day 5: HOT\nCOLD\nday 6: X\n"), dir_.string(), error));
  EXPECT_NE(error.find("errors"), std::string::npos);
  EXPECT_FALSE(Exists("ant5.dat"));
  EXPECT_FALSE(WriteDayWordFiles(ParseWordList("day 5: HOT\nCOLD\n"),
                                 At("no_such_dir").string(), error));
  EXPECT_NE(error.find("not a directory"), std::string::npos);
}

// ---- the tool itself ----

struct ToolRun {
  int status;
  std::string output;  // stdout and stderr
};

class MkwordsToolTest : public testing::GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    tool_ = fs::path(::zm::testing::BinaryDir()) / "tools" / "mkwords";
    if (!fs::exists(tool_)) GTEST_SKIP() << "mkwords is not built: " << tool_;
  }
  ToolRun Mkwords(const std::string& args) {
    // The tool runs in the door directory, as a sysop runs it.
    const std::string cmd = "cd '" + dir_.string() + "' && " + tool_.string() + " " + args + " 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  fs::path tool_;
};

TEST_F(MkwordsToolTest, BuildsIntoTheListsDirectoryByDefault) {
  fs::create_directory(At("door"));
  WriteFile("door/words.txt", "day 2: HOT\nCOLD\n");
  const ToolRun run = Mkwords("door/words.txt");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("(warning)"), std::string::npos) << "29 days left out";
  EXPECT_EQ(ReadFile("door/ant2.dat"), Pad("HOT"));
  EXPECT_EQ(ReadFile("door/anwd2.dat"), Pad("COLD"));

  fs::create_directory(At("out"));
  EXPECT_EQ(Mkwords("door/words.txt out").status, 0);
  EXPECT_EQ(ReadFile("out/anwd2.dat"), Pad("COLD"));
}

TEST_F(MkwordsToolTest, ReportsErrorsAsFileAndLineAndWritesNothing) {
  WriteFile("words.txt", "day 2: HOT\nCOLD\nday 99: WET\nDRY, ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
  const ToolRun run = Mkwords("words.txt .");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("words.txt:3: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("words.txt:4: "), std::string::npos) << run.output;
  EXPECT_FALSE(Exists("ant2.dat"));
}

TEST_F(MkwordsToolTest, CheckOnlyReadsAndUsageIsExplained) {
  WriteFile("words.txt", "day 2: HOT\nCOLD\n");
  EXPECT_EQ(Mkwords("--check words.txt").status, 0);
  EXPECT_FALSE(Exists("ant2.dat"));
  EXPECT_EQ(Mkwords("").status, 2);
  EXPECT_EQ(Mkwords("--bogus words.txt").status, 2);
  const ToolRun missing = Mkwords("nothere.txt");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("nothere.txt"), std::string::npos);
}

}  // namespace
}  // namespace zm
