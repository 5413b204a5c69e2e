// The caller's screen after the sysop, on the real door: a caller on a
// socket is in a turn with half a word typed, the sysop at a watcher opens
// a chat (both type, the sysop's ESC ends it) and then runs a shell at the
// watcher's terminal. After each the caller's terminal shows rows 1 to 23,
// the cursor and the colours as before, in ASCII, ANSI and AVATAR; the
// console follows; the rest of the word goes into the same field, in its
// colour, and scores.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/e2e.h"

namespace zm::testing {
namespace {

const std::string kAltC = "\x1b" "c", kAltJ = "\x1b" "j";
const std::string kPrompt = "Make Antonyms For The Above Word: ";

// The caller's user area and cursor.
struct CallerView {
  std::vector<Cell> cells;
  std::pair<int, int> cursor;
  bool operator==(const CallerView&) const = default;
};

CallerView ViewNow(const E2eSession& s) {
  CallerView v{{}, s.CallerCursor()};
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) v.cells.push_back(s.CallerCell(row, col));
  }
  return v;
}

class SysopOverATurn : public ::testing::TestWithParam<Emulation> {};

TEST_P(SysopOverATurn, ChatAndShellGiveTheCallersScreenBack) {
  CallerInfo caller;
  caller.emulation = GetParam();
  const std::string dir =
      MakeGameDir(std::string("repaint_") + EmulationName(caller.emulation), caller);
  const DayWords day = TodaysWords(dir);
  const std::string word = day.antonyms.at(0);
  ASSERT_GE(word.size(), 2u);
  E2eSession s(dir, caller.emulation, {{"PS1", "e2e-shell> "}}, ConsoleSide::kWatcher);

  ASSERT_TRUE(s.Await("Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "x", "Your choice:"));
  ASSERT_TRUE(s.Step(Side::kCaller, "1", "Please Select An Alias For This Game: "));
  ASSERT_TRUE(s.Step(Side::kCaller, "Ace", "Ace"));
  // The alias is echoed just after the prompt, in every emulation.
  auto alias = s.Find(Side::kCaller, "Please Select An Alias For This Game: Ace");
  EXPECT_TRUE(alias) << s.Dump();
  if (alias) {
    EXPECT_EQ(s.CallerCursor(), std::pair(alias->first, alias->second + 41));
  }
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", "Press Any Key To Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, " ", "Press Any Key to Continue"));
  ASSERT_TRUE(s.Step(Side::kCaller, "\r", kPrompt));
  const std::string first = word.substr(0, 1), rest = word.substr(1);
  ASSERT_TRUE(s.Step(Side::kCaller, first, first));
  auto typed = s.Find(Side::kCaller, kPrompt + first);
  ASSERT_TRUE(typed) << "the letter stands in the field\n" << s.Dump();
  const CallerView before = ViewNow(s);

  // The chat: the hint is on the console only, so the screens differ
  // until the chat ends.
  s.CompareScreens(false);
  ASSERT_TRUE(s.Step(Side::kConsole, kAltC, "Hello John Smith, this is the Sysop."));
  ASSERT_TRUE(s.Step(Side::kConsole, "hello caller\r", "hello caller"));
  ASSERT_TRUE(s.Step(Side::kCaller, "hi sysop", "hi sysop"));
  ASSERT_TRUE(s.Step(Side::kConsole, "\x1b", "Sysop Chat Mode Ended."));
  s.CompareScreens(true);
  EXPECT_TRUE(s.ScreensMatch("after the chat"));
  EXPECT_TRUE(ViewNow(s) == before) << "the caller's screen after the chat\n" << s.Dump();

  // The shell, at the watcher's terminal.
  s.CompareScreens(false);
  ASSERT_TRUE(s.Step(Side::kConsole, kAltJ, "The Sysop has shelled to DOS..."));
  ASSERT_TRUE(s.Await("e2e-shell> ", Side::kConsole));
  ASSERT_TRUE(s.Step(Side::kConsole, "exit\r",
                     "The Sysop has Returned from DOS, Thanks for Waiting!"));
  s.CompareScreens(true);
  EXPECT_TRUE(s.ScreensMatch("after the shell"));
  EXPECT_TRUE(ViewNow(s) == before) << "the caller's screen after the shell\n" << s.Dump();

  // The field goes on: the next letter beside the first, in its colour,
  // and the word scores.
  const std::string second = rest.substr(0, 1);
  ASSERT_TRUE(s.Step(Side::kCaller, second, second));
  EXPECT_TRUE(s.Find(Side::kCaller, kPrompt + first + second)) << s.Dump();
  const int col = typed->second + int(kPrompt.size());
  EXPECT_EQ(s.CallerCell(typed->first, col + 1).attr, s.CallerCell(typed->first, col).attr)
      << s.Dump();
  ASSERT_TRUE(s.Step(Side::kCaller, rest.substr(1) + "\r", kPrompt));
  EXPECT_NE(s.StepBytes().find(" " + std::to_string(10 * word.size())), std::string::npos)
      << "\"" << word << "\" scores";
}

INSTANTIATE_TEST_SUITE_P(Emulations, SysopOverATurn,
                         ::testing::Values(Emulation::kAscii, Emulation::kAnsi,
                                           Emulation::kAvatar),
                         [](const auto& info) { return std::string(EmulationName(info.param)); });

}  // namespace
}  // namespace zm::testing
