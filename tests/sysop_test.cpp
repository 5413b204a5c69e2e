// The sysop's hot keys, the chat and the shell, on the fake platform: the
// chat's word wrap byte for byte, who wins a round, the exit, hang-up and
// time keys, supervision during and after a chat, and a caller who sends
// garbage into the chat.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/input/keys.h"
#include "door/input/sysop.h"
#include "door/output/output.h"
#include "door/output/terminal.h"
#include "tests/support/door_fixture.h"

namespace zm {
namespace {

using testing::DoorFixture;
using testing::DoorOptions;
using testing::EndsSession;

constexpr uint8_t kScanX = 45, kScanR = 19, kScanH = 35, kScanJ = 36, kScanC = 46;
constexpr uint8_t kScanMinus = 130, kScanEquals = 131;

const std::string kBackspace = "\b \b";
const std::string kSysopColor = "\x1b[36m";
const std::string kCallerColor = "\x1b[35m";
const std::string kChatEnd = "\x1b[32m\r\n\r\nSysop Chat Mode Ended.\r\n\r\n";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos;
       p = haystack.find(needle, p + 1))
    ++n;
  return n;
}

// A chat run straight from SysopChat. The chat empties both inputs when it
// starts, so the script is played one tick later, from inside the chat's
// first idle round; what the caller was sent from then on is `typed`.
struct Chat : DoorFixture {
  explicit Chat(const DoorOptions& o = {}) : DoorFixture(o) { EXPECT_TRUE(Open()); }

  // Plays `script` one tick into the chat and runs it to its end. Returns
  // false when the session ended during the chat.
  bool Run(std::function<void()> script) {
    fake.clock.At(1, [this, script] {
      mark = Sent().size();
      script();
    });
    bool ended = EndsSession([&] { SysopChat(door); });
    typed = Sent().substr(std::min(mark, Sent().size()));
    // What follows the end message is the caller's screen painted again.
    const std::string last_line = "Sysop Chat Mode Ended.\r\n\r\n";
    const size_t end = typed.rfind(last_line);
    if (end != std::string::npos) {
      repaint = typed.substr(end + last_line.size());
      typed.resize(end + last_line.size());
    }
    return !ended;
  }

  // The user area of the local screen, row after row.
  std::string Screen() const {
    std::string screen;
    for (int row = 1; row <= 23; ++row) screen += Row(row);
    return screen;
  }

  // What the caller was sent; nothing without a port (local mode).
  std::string Sent() const { return fake.link ? fake.link->sent : std::string(); }

  size_t mark = 0;
  std::string typed;
  std::string repaint;
};

// ---- Word wrap ----

struct WrapCase {
  const char* name;
  std::string keys;      // typed at the console, then ESC
  std::string expected;  // what the caller sees before the end message
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class ChatWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(ChatWrap, SendsTheExactBackspacesAndLineEnds) {
  Chat chat;
  ASSERT_TRUE(chat.Run([&] { chat.fake.console.Type(GetParam().keys + "\x1b"); }));
  EXPECT_EQ(chat.typed, kSysopColor + GetParam().expected + kChatEnd);
  EXPECT_EQ(chat.door.settings[ChatActive], 0);
  // The screen was painted again, which the setting no longer asks for.
  EXPECT_EQ(chat.door.settings[ScreenDisturbed], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatWrap,
    ::testing::Values(
        // No blank: the 80th byte empties the line without a line end and
        // the next bytes start a new, empty line.
        WrapCase{"NoBlank", std::string(85, 'a'), std::string(85, 'a')},
        WrapCase{"NoBlankTwice", std::string(160, 'a') + " b",
                 std::string(160, 'a') + " b"},
        // Blank at position 71: the 8 letters of the word already shown are
        // erased, a line end, then the word with its new 80th byte.
        WrapCase{"WordMoves", std::string(70, 'x') + " abcdefghij",
                 std::string(70, 'x') + " abcdefgh" + Repeat(kBackspace, 8) +
                     "\r\nabcdefghi" + "j"},
        // A blank as the 80th byte: only a line end.
        WrapCase{"BlankIs80th", std::string(79, 'x') + " y",
                 std::string(79, 'x') + "\r\ny"},
        // Blank at 79: no backspace, the new byte alone moves down.
        WrapCase{"BlankIs79th", std::string(78, 'x') + " yz",
                 std::string(78, 'x') + " \r\nyz"},
        // CR starts a new line buffer; BS shortens it, so 80 is reached later.
        WrapCase{"CrAndBs", "ab\rc\b\bd", "ab\r\nc" + kBackspace + "d"},
        // BS shortens the line, so the 80th byte comes one key later.
        WrapCase{"BsCountsBack", std::string(70, 'x') + " " + std::string(8, 'x') + "\byz",
                 std::string(70, 'x') + " " + std::string(8, 'x') + kBackspace + "y" +
                     Repeat(kBackspace, 8) + "\r\n" + std::string(7, 'x') + "yz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Chat, WrapMovesTheOtherSidesWordToo) {
  // One shared line: the caller's half-typed word moves with the sysop's
  // 80th byte.
  Chat chat;
  ASSERT_TRUE(chat.Run([&] {
    chat.fake.console.Type(std::string(75, 's') + " ");
    chat.fake.clock.At(100, [&] { chat.fake.link->Receive("ccc"); });
    chat.fake.clock.At(200, [&] { chat.fake.console.Type("t\x1b"); });
  }));
  EXPECT_EQ(chat.typed, kSysopColor + std::string(75, 's') + " " + kCallerColor + "ccc" +
                            kSysopColor + Repeat(kBackspace, 3) + "\r\nccct" + kChatEnd);
}

// ---- The caller's screen comes back ----

// What the local screen holds: the user area, the cursor and the colour.
struct Shown {
  std::vector<Cell> cells;
  int row, col;
  uint8_t attr;
  bool operator==(const Shown&) const = default;
};

Shown ShownNow(const DoorFixture& f) {
  Shown s{{}, f.door.terminal->row(), f.door.terminal->col(),
          f.door.terminal->CurrentAttribute()};
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) s.cells.push_back(f.fake.screen.At(row, col));
  }
  return s;
}

// A word screen and a field with three letters typed, in each emulation:
// text in colours on rows 3 to 6 (an ASCII caller's cursor cannot go up,
// so its screen has nothing below the cursor), a blank in colour, the
// bottom row's last cell left alone.
void DrawTurnScreen(Kit& kit) {
  ClearScreen(kit);
  MoveCursor(kit, 3, 10);
  SetColor(kit, 14, 4);
  SendText(kit, "Word For Today: GIVE");
  SetColor(kit, 7, 0);
  MoveCursor(kit, 5, 70);
  SetColor(kit, 12, 1);
  SendText(kit, "1234567890 wraps");
  SendText(kit, "\x1b[5m*\x1b[0m");
  MoveCursor(kit, 7, 7);
  SetColor(kit, 15, 0);
  SendText(kit, "Make Antonyms: ");
  SetColor(kit, 15, 1);
  SendText(kit, std::string(24, ' ') + "\x1b[24D" + "dec");
}

TEST(Repaint, ChatAndShellLeaveTheScreenAsTheyFoundIt) {
  for (const char* e : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("emulation ") + e);
    Chat chat(testing::Emu(e));
    DrawTurnScreen(chat.door);
    const Shown before = ShownNow(chat);
    ASSERT_TRUE(chat.Run([&] {
      chat.fake.console.Type("hello caller\r");
      chat.fake.clock.At(100, [&] { chat.fake.link->Receive("hi sysop"); });
      chat.fake.clock.At(200, [&] { chat.fake.console.Type("\x1b"); });
    }));
    EXPECT_NE(chat.repaint, "");
    EXPECT_TRUE(ShownNow(chat) == before) << chat.Screen();
    EXPECT_EQ(chat.door.settings[ScreenDisturbed], 0);

    SysopShell(chat.door);
    EXPECT_TRUE(ShownNow(chat) == before) << chat.Screen();
  }
}

// ---- Who types ----

TEST(Chat, CallersEscIsIgnoredAndColoursChangeWithTheSide) {
  Chat chat;
  ASSERT_TRUE(chat.Run([&] {
    chat.fake.link->Receive("a\x1b");
    chat.fake.clock.At(5, [&] { chat.fake.link->Receive("b"); });
    chat.fake.clock.At(50, [&] { chat.fake.console.Type("S"); });
    chat.fake.clock.At(100, [&] { chat.fake.link->Receive("c"); });
    chat.fake.clock.At(150, [&] { chat.fake.console.Type("\x1b"); });
  }));
  EXPECT_EQ(chat.typed,
            kCallerColor + "ab" + kSysopColor + "S" + kCallerColor + "c" + kSysopColor + kChatEnd);
}

TEST(Chat, CallersDelErasesOnBothScreensAndSequencesTypeNothing) {
  Chat chat;
  ASSERT_TRUE(chat.Run([&] {
    chat.fake.link->Receive("ab\x1b[D" "c\x7f\x7f" "d\x1b[24;80R");
    chat.fake.clock.At(100, [&] {
      // The local screen shows the corrected line too.
      bool shown = false;
      for (int row = 1; row <= 23; ++row) {
        if (chat.Row(row) == "ad" + std::string(78, ' ')) shown = true;
        EXPECT_EQ(chat.Row(row).find("abc"), std::string::npos) << row;
      }
      EXPECT_TRUE(shown);
      chat.fake.console.Type("\x1b");
    });
  }));
  EXPECT_EQ(chat.typed, kCallerColor + "abc" + Repeat(kBackspace, 2) + "d" + kSysopColor + kChatEnd);
}

TEST(Chat, WhenBothTypeInOneRoundTheCallersByteIsLost) {
  Chat chat;
  ASSERT_TRUE(chat.Run([&] {
    chat.fake.console.Type("s");
    chat.fake.link->Receive("cd");
    chat.fake.clock.At(50, [&] { chat.fake.console.Type("\x1b"); });
  }));
  // Round 1: "s" wins, "c" is dropped; round 2: "d" arrives alone.
  EXPECT_EQ(chat.typed, kSysopColor + "s" + kCallerColor + "d" + kSysopColor + kChatEnd);
}

TEST(Chat, ExtendedKeysAreIgnoredAndAltKeysGoToTheKeyTable) {
  Chat chat;
  ASSERT_TRUE(chat.Run([&] {
    chat.fake.console.Extended(59);  // F1
    chat.fake.console.Type("a");
    chat.fake.console.Alt(kScanC);   // a second chat is refused
    chat.fake.console.Type("b\x1b");
  }));
  EXPECT_EQ(chat.typed, kSysopColor + "ab" + kChatEnd);
  EXPECT_EQ(Count(chat.fake.link->sent, "Sysop Chat Mode Entered..."), 1u);
}

TEST(Chat, OpensWithTheMessagesAndShowsTheHintLocallyOnly) {
  Chat chat;
  ASSERT_TRUE(chat.Run([&] { chat.fake.console.Type("\x1b"); }));
  const std::string& sent = chat.fake.link->sent;
  EXPECT_EQ(sent.substr(0, sent.find("Hello")),
            "\x1b[0m\f\r\n\r\n\x1b[1mSysop Chat Mode Entered...\r\n\r\n");
  EXPECT_NE(sent.find("\r\nHello John Smith, this is the Sysop.\r\n\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("ESC to End Chat Mode"), std::string::npos);
}

TEST(Chat, LocalModeNeverAsksTheLink) {
  Chat chat(DoorOptions{.port = "0"});
  EXPECT_TRUE(chat.door.session.LocalMode);
  EXPECT_EQ(chat.fake.link, nullptr);  // no port was opened
  ASSERT_TRUE(chat.Run([&] {
    chat.fake.console.Type("hi");
    chat.fake.clock.At(50, [&] {
      const std::string screen = chat.Screen();
      EXPECT_NE(screen.find("\xfe ESC to End Chat Mode"), std::string::npos);
      EXPECT_NE(screen.find("hi"), std::string::npos);
      chat.fake.console.Type("\x1b");
    });
  }));
}

TEST(Chat, AltCDuringAWaitStartsTheChatAndTheWaitGoesOn) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.console.Alt(kScanC);
  f.fake.clock.At(5, [&] { f.fake.console.Type("hi\x1bK"); });
  EXPECT_EQ(WaitKey(f.door), "K");
  EXPECT_NE(f.fake.link->sent.find(kSysopColor + "hi" + kChatEnd), std::string::npos);
  EXPECT_EQ(f.door.settings[ChatActive], 0);
}

// ---- Supervision in and after the chat ----

TEST(Chat, LongerThanTheInactivityLimitWarnsAndHangsUpInTheFirstRoundAfter) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.console.Alt(kScanC);
  // The chat lasts 130 clock seconds, past the 120-second limit.
  f.fake.clock.At(130 * 18, [&] { f.fake.console.Type("\x1b"); });
  EXPECT_TRUE(EndsSession([&] { WaitKey(f.door); }));
  const std::string& sent = f.fake.link->sent;
  size_t end = sent.find("Sysop Chat Mode Ended.");
  ASSERT_NE(end, std::string::npos);
  size_t warn = sent.find("**** Warning - User inactivity timeout in 30 seconds.", end);
  size_t hang = sent.find("**** User inactivity timeout, Hanging Up...", end);
  EXPECT_NE(warn, std::string::npos);
  EXPECT_NE(hang, std::string::npos);
  EXPECT_LT(warn, hang);
  // Both came straight after the chat, not after a new window of waiting.
  EXPECT_EQ(sent.find("Warning", 0), warn + 5);
  EXPECT_LE(f.fake.clock.elapsed_ticks(), 130u * 18 + 54 + 55 + 40);
  EXPECT_EQ(f.fake.link->dtr_log, (std::vector<bool>{false, true}));
}

TEST(Chat, TimeRunningOutDuringTheChatEndsTheSession) {
  Chat chat(DoorOptions{.minutes = "1"});
  EXPECT_FALSE(chat.Run([] {}));
  EXPECT_NE(chat.typed.find("**** Time Limit Exceeded. Call Back Tomorrow ****"),
            std::string::npos);
}

TEST(Chat, CarrierLossDuringTheChatEndsTheSession) {
  Chat chat;
  EXPECT_FALSE(chat.Run([&] { chat.fake.link->carrier_lost = true; }));
  EXPECT_EQ(chat.fake.link->closes, 1);
}

TEST(Chat, ARoundWithoutAKeyGivesTheProcessorBack) {
  Chat chat;
  int waits_before = 0;
  ASSERT_TRUE(chat.Run([&] {
    waits_before = chat.fake.clock.waits;
    chat.fake.clock.At(18 * 10, [&] { chat.fake.console.Type("\x1b"); });
  }));
  // Ten seconds of silence: about one pause of a tick each round.
  int pauses = chat.fake.clock.waits - waits_before;
  EXPECT_GE(pauses, 150);
  EXPECT_LE(pauses, 200);
}

// ---- Bad input from the caller ----

TEST(Chat, GarbageFromTheCallerNeitherCrashesNorReachesTheKeyTable) {
  // NULs, lone ESCs, unfinished ESC [, bytes above 127, "ESC x" (the way a
  // console terminal sends Alt-X), 10,000 bytes at once.
  const std::string pieces[] = {std::string(1, '\0'), "\x1b", "\x1b[", "\xff", "\x1bx",
                                "\x80", "\b", "\r", "\x1b[1"};
  std::string garbage;
  for (int i = 0; garbage.size() < 10000; ++i) {
    garbage += pieces[size_t(i) % std::size(pieces)];
    garbage += char(i % 256);
  }
  Chat chat;
  ASSERT_TRUE(chat.Run([&] {
    chat.fake.link->Receive(garbage);
    chat.fake.clock.At(18 * 5, [&] { chat.fake.console.Type("\x1b"); });
  }));
  EXPECT_TRUE(chat.fake.link->input.empty());
  EXPECT_EQ(chat.fake.link->closes, 0);
  EXPECT_EQ(chat.door.settings[ChatActive], 0);
}

// ---- Exit, hang-up and time keys ----

struct ExitCase {
  const char* name;
  uint8_t scan;
  int16_t exit_allowed;
  bool ends;
  bool hangs_up;
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitKeys : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitKeys, EndTheSessionWhenAllowed) {
  const ExitCase& c = GetParam();
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.door.settings[SysopExitAllowed] = c.exit_allowed;
  f.fake.console.Alt(c.scan);
  f.fake.console.Type("k");
  Text key;
  bool ended = EndsSession([&] { key = WaitKey(f.door); });
  EXPECT_EQ(ended, c.ends);
  EXPECT_EQ(key, ended ? "" : "k");  // a refused key is consumed without effect
  EXPECT_EQ(f.fake.link->closes, ended ? 1 : 0);
  EXPECT_EQ(f.fake.link->dtr_log.empty(), !c.hangs_up);
  EXPECT_EQ(f.fake.link->sent.find("Hanging Up") != std::string::npos, false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitKeys,
    ::testing::Values(ExitCase{"AltX", kScanX, 1, true, false},
                      ExitCase{"AltR", kScanR, 1, true, false},
                      ExitCase{"AltXRefused", kScanX, 0, false, false},
                      ExitCase{"AltRRefused", kScanR, 2, false, false},
                      ExitCase{"AltH", kScanH, 1, true, true},
                      ExitCase{"AltHEvenWhenExitRefused", kScanH, 0, true, true},
                      ExitCase{"AltA", 30, 1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeKeys, MoreMinusPressesThanMinutesLeftEndTheSessionAtTheNextRefresh) {
  DoorFixture f(DoorOptions{.minutes = "2"});
  ASSERT_TRUE(f.Open());
  const int32_t start = f.session.SessionStart;
  for (int i = 0; i < 3; ++i) f.fake.console.Alt(kScanMinus);
  f.fake.console.Type("k");
  EXPECT_TRUE(EndsSession([&] { WaitKey(f.door); }));
  // A second into the session, two minutes fewer leave nothing: the refresh
  // after the second press ends it, the third press is never read.
  EXPECT_EQ(f.session.SessionStart, start - 120);
  EXPECT_EQ(f.fake.console.keys.size(), 2u);
  EXPECT_NE(f.fake.link->sent.find("**** Time Limit Exceeded. Call Back Tomorrow ****"),
            std::string::npos);
}

struct TimeKeyCase {
  const char* name;
  uint8_t scan;
  int16_t allowed;
  int16_t clock_shown;
  int32_t seconds_gained;
};
void PrintTo(const TimeKeyCase& c, std::ostream* os) { *os << c.name; }

class TimeKeys : public ::testing::TestWithParam<TimeKeyCase> {};

TEST_P(TimeKeys, MoveTheCallersTimeByAMinuteWhenAllowed) {
  const TimeKeyCase& c = GetParam();
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.door.settings[TimeKeysAllowed] = c.allowed;
  f.door.settings[ClockShown] = c.clock_shown;
  // Ten minutes into the session.
  f.fake.clock.Advance(600 * 18);
  auto remaining = [&] {
    int32_t elapsed = ClockSeconds(f.door) - f.session.SessionStart;
    if (elapsed < 0) elapsed += kClockSecondsPerDay;
    return f.session.TimeAllowed - elapsed;
  };
  const int32_t before = remaining();
  f.fake.console.Alt(c.scan);
  f.fake.console.Type("k");
  EXPECT_EQ(WaitKey(f.door), "k");
  EXPECT_EQ(remaining() - before, c.seconds_gained);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeKeys,
    ::testing::Values(TimeKeyCase{"Minus", kScanMinus, 1, 1, -60},
                      TimeKeyCase{"Equals", kScanEquals, 1, 1, 60},
                      TimeKeyCase{"PausedClockStillCounts", kScanEquals, 1, 2, 60},
                      TimeKeyCase{"RefusedWhenNotAllowed", kScanEquals, 0, 1, 0},
                      TimeKeyCase{"RefusedWhenAllowedIsNotOne", kScanMinus, 2, 1, 0},
                      TimeKeyCase{"RefusedWhenClockHidden", kScanMinus, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeKeys, EqualsInTheFirstMinuteAddsAMinuteInsteadOfEndingTheSession) {
  // Moving the start mark a minute forward at once would put it ahead of
  // the clock, which reads as a session of almost a day.
  DoorFixture f(DoorOptions{.minutes = "10"});
  ASSERT_TRUE(f.Open());
  f.fake.console.Alt(kScanEquals);
  f.fake.console.Type("k");
  EXPECT_EQ(WaitKey(f.door), "k");
  int32_t elapsed = ClockSeconds(f.door) - f.session.SessionStart;
  EXPECT_GE(elapsed, 0);
  EXPECT_EQ(f.session.TimeAllowed - elapsed, 600 - 1 + 60);
  EXPECT_EQ(MinutesLeft(f.door), 11);
}

TEST(TimeKeys, EqualsAcrossMidnightMovesTheStartMark) {
  DoorFixture f;
  f.fake.clock.SetTicks(kTicksPerDay - 18 * 100);  // 100 s before midnight
  ASSERT_TRUE(f.Open());
  f.fake.clock.Advance(18 * 200);  // 100 s after midnight
  f.fake.console.Alt(kScanEquals);
  f.fake.console.Type("k");
  EXPECT_EQ(WaitKey(f.door), "k");
  int32_t elapsed = ClockSeconds(f.door) - f.session.SessionStart;
  if (elapsed < 0) elapsed += kClockSecondsPerDay;
  EXPECT_GE(elapsed, 200 - 60);
  EXPECT_LE(elapsed, 202 - 60);
}

struct LowTimeCase {
  const char* name;
  const char* minutes;
  int equals_presses;
  size_t warnings_after;  // warnings after the first, once time has passed
};
void PrintTo(const LowTimeCase& c, std::ostream* os) { *os << c.name; }

class LowTimeFlag : public ::testing::TestWithParam<LowTimeCase> {};

TEST_P(LowTimeFlag, ClearsOnlyWhenTheCallerIsOutOfTheWarningRange) {
  const LowTimeCase& c = GetParam();
  const std::string kLowTime = "**** Warning: Less than 2 minutes remaining this call.";
  DoorFixture f(DoorOptions{.minutes = c.minutes});
  ASSERT_TRUE(f.Open());
  f.fake.clock.Advance(18 * 30);
  RefreshStatus(f.door, 0);
  ASSERT_TRUE(f.door.low_time_warned);
  for (int i = 0; i < c.equals_presses; ++i) f.fake.console.Alt(kScanEquals);
  f.fake.console.Type("k");
  EXPECT_EQ(WaitKey(f.door), "k");
  // Time passes until the caller is in the warning range again.
  f.fake.clock.Advance(18 * 60 * c.equals_presses);
  RefreshStatus(f.door, 0);
  EXPECT_EQ(Count(f.fake.link->sent, kLowTime), c.warnings_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LowTimeFlag,
    ::testing::Values(
        // 1 minute left - 30 s + 1 minute: still below 120 s, no second
        // warning straight away.
        LowTimeCase{"StillLow", "1", 1, 0},
        // 2 minutes - 30 s + 2 minutes: out of the range, so the warning
        // comes again once the caller is back under 2 minutes.
        LowTimeCase{"OutOfRange", "2", 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Shell ----

TEST(Shell, RunsWithTheNoticesAndTheFlagAndDisturbsTheScreen) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  std::string sent_before, screen_in_shell;
  bool flag_in_shell = false;
  int row_in_shell = 0;
  f.fake.console.on_shell = [&] {
    sent_before = f.fake.link->sent;
    for (int row = 1; row <= 25; ++row) screen_in_shell += f.Row(row) + "\n";
    flag_in_shell = f.door.shell_active;
    row_in_shell = f.fake.screen.cursor_row;
    // Alt keys typed while the shell runs are left alone.
    f.fake.console.Alt(kScanX);
    PollSysopKeys(f.door);
  };
  SysopShell(f.door);
  EXPECT_EQ(f.fake.console.shells, 1);
  EXPECT_TRUE(flag_in_shell);
  EXPECT_FALSE(f.door.shell_active);
  EXPECT_EQ(row_in_shell, 5);
  // The screen was painted again, which the setting no longer asks for.
  EXPECT_EQ(f.door.settings[ScreenDisturbed], 0);
  EXPECT_EQ(sent_before, "\r\n\r\n\x1b[31mThe Sysop has shelled to DOS...\r\n");
  const std::string back =
      "\r\n\x1b[1m\x1b[32m\r\nThe Sysop has Returned from DOS, Thanks for Waiting!\r\n\r\n";
  EXPECT_EQ(f.fake.link->sent.substr(sent_before.size(), back.size()), back);
  EXPECT_EQ(f.fake.console.keys.size(), 1u);  // Alt-X still waiting
  // The header is for the sysop's eyes only.
  EXPECT_EQ(f.fake.link->sent.find("Sysop DOS Shell Function:"), std::string::npos);
  EXPECT_NE(screen_in_shell.find("Sysop DOS Shell Function:"), std::string::npos);
  EXPECT_NE(screen_in_shell.find("Type EXIT to return to door"), std::string::npos);
}

TEST(Shell, AltJDuringAWaitAndNoShellWhenHeadless) {
  for (bool terminal : {true, false}) {
    DoorFixture f;
    ASSERT_TRUE(f.Open());
    f.fake.console.has_terminal = terminal;
    f.fake.console.Alt(kScanJ);
    f.fake.console.Type("k");
    EXPECT_EQ(WaitKey(f.door), "k");
    EXPECT_EQ(f.fake.console.shells, terminal ? 1 : 0);
    EXPECT_EQ(f.fake.link->sent.find("shelled") != std::string::npos, terminal);
  }
}

}  // namespace
}  // namespace zm
