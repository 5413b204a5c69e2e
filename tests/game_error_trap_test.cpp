// The error trap: the error log's seven lines, the local notice, the end of
// the session, the mapping of the program's failures to failure numbers,
// and the retry of a locked step.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "game/error_trap.h"
#include "tests/support/door_fixture.h"
#include "tests/support/game_dir.h"

namespace zm {
namespace {

using testing::DoorFixture;
using testing::DoorOptions;
using testing::EndsSession;
using testing::GameDirTest;

// The parentheses matter: they pick the count-and-character constructor, giving 78 copies of byte
// 205. Braces would make a two-character string from the same values.
const std::string kRule(78, char(205));

TEST(ErrorLog, SevenLinesForFileNotFound) {
  // The whole entry is compared byte for byte, so a changed label, space or line ending fails
  // here. Date and time are passed in, which keeps the result independent of the clock.
  EXPECT_EQ(ErrorLogEntry(53, "03-07-2026", "14:05:09", "Initialize", "John Smith"),
            kRule + "\r\n"
                    "Date : 03-07-2026\r\n"
                    "Time : 14:05:09\r\n"
                    "Err #: 53\r\n"
                    "EType: File Not Found\r\n"
                    "Proc.: Initialize\r\n"
                    "User : John Smith\r\n");
}

TEST(ErrorLog, TypeTexts) {
  struct Case {
    int number;
    const char* text;
  };
  // 71 and 72 share one text. The last four rows hold the fallback: a number without a text of its
  // own, even 0 or a negative one, gives "Unexplained".
  const Case cases[] = {
      {5, "Illegal Function Call"}, {6, "OverFlow"},     {7, "Out of Memory"},
      {53, "File Not Found"},       {61, "Disk Full"},   {62, "Input Past End of File"},
      {71, "Disk"},                 {72, "Disk"},        {75, "Path / File Access"},
      {81, "Invalid Name"},         {99, "Unexplained"}, {70, "Unexplained"},
      {0, "Unexplained"},           {-1, "Unexplained"},
  };
  // The number is streamed into the message because the loop carries on after a mismatch; it tells
  // which row failed.
  for (const Case& c : cases) EXPECT_EQ(FailureTypeText(c.number), c.text) << c.number;
}

TEST(FailureNumbers, MappingOfTheProgramsOwnFailures) {
  // The parameter is auto so that the exception keeps its concrete type in the pointer. A
  // std::exception parameter would slice it, and the cases below could no longer be told apart.
  auto number = [](auto thrown) {
    return FailureNumberOf(std::make_exception_ptr(thrown));
  };
  EXPECT_EQ(number(Failure(61)), 61);
  // An errno value has to be recognised in both the generic and the system category, so one is
  // tried in each.
  EXPECT_EQ(number(std::system_error(ENOENT, std::generic_category())), 53);
  EXPECT_EQ(number(std::system_error(ENOSPC, std::system_category())), 61);
  EXPECT_EQ(number(std::bad_alloc()), 7);
  // overflow_error, range_error and system_error derive from runtime_error, which itself gives 51.
  // The mapping must therefore recognise the derived types before their base.
  EXPECT_EQ(number(std::overflow_error("x")), 6);
  EXPECT_EQ(number(std::range_error("x")), 6);
  EXPECT_EQ(number(std::domain_error("x")), 11);
  EXPECT_EQ(number(std::out_of_range("x")), 9);
  EXPECT_EQ(number(std::length_error("x")), 14);
  EXPECT_EQ(number(std::invalid_argument("x")), 5);
  EXPECT_EQ(number(std::runtime_error("x")), 51);
  // A thrown int is not taken as a failure number: 42 gives 51, like any unspecific runtime_error.
  EXPECT_EQ(number(42), 51);
  EXPECT_EQ(FailureTypeText(number(42)), "Unexplained");
}

class ErrorTrap : public GameDirTest {
 protected:
  ErrorTrap() {
    DoorOptions o;
    o.user = "John Smith";
    f = std::make_unique<DoorFixture>(o);
  }
  // The door is opened only after the base class has done its own set-up. The assertion belongs
  // here and not in the constructor, since a fatal failure in SetUp keeps the test body from
  // running.
  void SetUp() override {
    GameDirTest::SetUp();
    ASSERT_TRUE(f->Open());
  }
  std::unique_ptr<DoorFixture> f;
};

TEST_F(ErrorTrap, LogsNoticesPausesAndEndsTheSession) {
  f->fake.clock.date = "03-07-2026";
  f->fake.clock.time = "14:05:09";
  // The pause is measured as a difference from this reading. At 18.2 ticks a second, 3 seconds are
  // 54.6 ticks, hence the lower bound of 54 whole ticks.
  const uint64_t start = f->fake.clock.elapsed_ticks();
  EXPECT_TRUE(EndsSession([&] { TrapFailure(f->door, 53, "Initialize"); }));
  EXPECT_EQ(ReadFile("ZORVO.Err"),
            ErrorLogEntry(53, "03-07-2026", "14:05:09", "Initialize", "John Smith"));
  const std::string notice =
      "A(n) File Not Found ERROR HAS OCCURED!  See ZORVO.Err for Details.\r\n";
  EXPECT_NE(f->fake.console.local_text.find(notice), std::string::npos);
  // The caller sees nothing of it.
  EXPECT_EQ(f->fake.link->sent.find("ERROR"), std::string::npos);
  // 3 seconds before the door leaves.
  EXPECT_GE(f->fake.clock.elapsed_ticks() - start, 54u);
  EXPECT_TRUE(f->door.closing);
}

// A refusal that reaches the trap came from a step no retry covers: it is
// logged as the refused access, never as an entry with number 70.
TEST_F(ErrorTrap, RefusalOutsideALockRetryIsLoggedAsAccess) {
  EXPECT_TRUE(EndsSession([&] { TrapFailure(f->door, 70, "Initialize"); }));
  const std::string log = ReadFile("ZORVO.Err");
  // Number and text are searched as one string, which proves they stand in the same entry on
  // adjoining lines.
  EXPECT_NE(log.find("Err #: 75\r\nEType: Path / File Access\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Err #: 70"), std::string::npos);
}

TEST_F(ErrorTrap, NoticeIsLightGreenOnBlackLocally) {
  // A fixed cursor position makes the notice start at a known cell, so its text and colour can be
  // read back from row 5.
  f->fake.screen.cursor_row = 5;
  f->fake.screen.cursor_col = 1;
  EXPECT_TRUE(EndsSession([&] { TrapFailure(f->door, 61, "Initialize"); }));
  EXPECT_EQ(f->Row(5).substr(0, 15), "A(n) Disk Full ");
  EXPECT_EQ(f->fake.screen.At(5, 1).attr, 0x0A);
}

TEST_F(ErrorTrap, TwoFailuresLeaveFourteenLinesOldestFirst) {
  EXPECT_TRUE(EndsSession([&] { TrapFailure(f->door, 53, "Initialize"); }));
  DoorOptions o;
  o.user = "Second Caller";
  // The second door works in the same directory as the first, so both sessions write to one log.
  DoorFixture second(o);
  ASSERT_TRUE(second.Open());
  EXPECT_TRUE(EndsSession([&] { TrapFailure(second.door, 99, "Normal Exit"); }));
  const std::string log = ReadFile("ZORVO.Err");
  size_t lines = 0;
  // Stepping by 2 moves past the CR LF just found; without it the search would find the same pair
  // for ever. Two entries of seven lines give 14.
  for (size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 14u);
  size_t first = log.find("Err #: 53\r\n");
  size_t second_entry = log.find("Err #: 99\r\nEType: Unexplained\r\nProc.: Normal Exit\r\n"
                                 "User : Second Caller\r\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second_entry, std::string::npos);
  EXPECT_LT(first, second_entry);
}

TEST_F(ErrorTrap, AnExistingLogOfOtherCaseIsAppendedTo) {
  WriteFile("zorvo.err", "old\r\n");
  EXPECT_TRUE(EndsSession([&] { TrapFailure(f->door, 57, "Initialize"); }));
  // The five bytes of "old" and its line ending must still lead the file, which shows that the
  // entry was added behind them and the log not truncated.
  EXPECT_EQ(ReadFile("zorvo.err").substr(0, 5), "old\r\n");
  EXPECT_NE(ReadFile("zorvo.err").find("Err #: 57"), std::string::npos);
  EXPECT_FALSE(Exists("ZORVO.Err"));  // no second log beside it
}

TEST_F(ErrorTrap, UnwritableLogStillShowsTheNoticeAndEnds) {
  std::filesystem::create_directory(At("ZORVO.Err"));  // cannot be opened to append
  // A failure to write the log must not stop the rest of the trap: the notice still appears,
  // followed by the end of the session.
  EXPECT_TRUE(EndsSession([&] { TrapFailure(f->door, 53, "Initialize"); }));
  EXPECT_NE(f->fake.console.local_text.find("A(n) File Not Found ERROR HAS OCCURED!"),
            std::string::npos);
  EXPECT_NE(f->fake.console.local_text.find("ZORVO.Err could not be written"),
            std::string::npos);
}

// ---- Retry of a locked step ----

TEST_F(ErrorTrap, LockedStepIsRepeatedTwoSecondsApartWithoutALogEntry) {
  int attempts = 0;
  std::vector<uint64_t> at;
  int result = RetryLocked(f->door, [&] {
    at.push_back(f->fake.clock.elapsed_ticks());
    // Attempts 1 and 2 throw 70 and the third returns 7, so three start times are recorded, with
    // two waits between them.
    if (++attempts < 3) throw Failure(70);
    return 7;
  });
  EXPECT_EQ(result, 7);
  ASSERT_EQ(at.size(), 3u);
  for (size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], 36u);  // 2 seconds = 36.4 ticks
    EXPECT_LE(at[i] - at[i - 1], 38u);
  }
  EXPECT_FALSE(Exists("ZORVO.Err"));
  EXPECT_EQ(f->fake.console.local_text.find("ERROR"), std::string::npos);
}

TEST_F(ErrorTrap, OtherFailuresAreNotRetried) {
  int attempts = 0;
  // Only 70 stands for a lock in these tests; 53 must leave RetryLocked as the Failure that was
  // thrown, after a single attempt.
  EXPECT_THROW(RetryLocked(f->door,
                           [&] {
                             ++attempts;
                             throw Failure(53);
                           }),
               Failure);
  EXPECT_EQ(attempts, 1);
}

TEST_F(ErrorTrap, SysopKeysAreServedWhileWaitingForALock) {
  // Alt-X (scan 45) pressed during the wait ends the session from inside it.
  f->fake.clock.At(10, [&] { f->fake.console.Alt(45); });
  // The step throws on every attempt, so RetryLocked has no result to return and the session can
  // end only through the key.
  EXPECT_TRUE(EndsSession([&] { RetryLocked(f->door, [] { throw Failure(70); }); }));
}

}  // namespace
}  // namespace zm
