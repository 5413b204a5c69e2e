// Display files and menus with real files in a temporary door directory:
// the file chosen per emulation, the missing-file notice, keys that stop a
// display or are thrown away, paging with the "More" prompt, pause and
// stop, and files of bad bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "door/output/display.h"
#include "door/output/output.h"
#include "tests/support/door_fixture.h"
#include "tests/support/forwarding_link.h"
#include "tests/support/game_dir.h"

namespace zm {
namespace {

using testing::DoorFixture;
using testing::DoorOptions;
using testing::Emu;
using testing::EndsSession;

const std::string CRLF = "\r\n";
const std::string kNotice = "\r\n\r\nData file not found.\r\n\r\n";

// A file of `n` bytes that shows where each piece starts.
std::string Numbered(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "<" + std::to_string(i) + ">";
  s.resize(n);
  return s;
}

class DisplayTest : public testing::GameDirTest {
 protected:
  // Answers keys to the caller's prompts: answer i goes to the link once
  // the caller has been sent i + 1 copies of `prompt`. Polled as the clock
  // moves, which it does only while the door waits.
  void AnswerPrompts(DoorFixture& f, std::string prompt, std::vector<std::string> answers) {
    answer_poll_ = [this, &f, prompt, answers, given = size_t(0)]() mutable {
      size_t seen = 0;
      for (size_t at = f.fake.link->sent.find(prompt); at != std::string::npos;
           at = f.fake.link->sent.find(prompt, at + 1)) {
        ++seen;
      }
      if (given < answers.size() && seen > given && f.fake.link->input.empty()) {
        f.fake.link->Receive(answers[given++]);
      }
      if (given < answers.size()) f.fake.clock.At(1, [this] { answer_poll_(); });
    };
    f.fake.clock.At(1, [this] { answer_poll_(); });
  }

  std::function<void()> answer_poll_;
};

TEST_F(DisplayTest, MenuFileChosenByEmulation) {
  struct Case {
    const char* emulation;
    std::vector<const char*> files;
    const char* name;
    std::string want;  // what the caller is sent
  };
  const Case cases[] = {
      {"1", {"MAIN.ANS", "MAIN.ASC"}, "MAIN", "ansi art"},
      {"2", {"MAIN.ANS", "MAIN.ASC"}, "MAIN", "ansi art"},
      {"0", {"MAIN.ANS", "MAIN.ASC"}, "MAIN", "plain text"},
      {"1", {"MAIN.ASC"}, "MAIN", "plain text"},
      {"1", {"main.ans"}, "MAIN", "ansi art"},  // names are matched without case
      {"0", {"MAIN.ANS"}, "MAIN", kNotice},
      // A name that matches two directory entries counts as missing.
      {"1", {"MAIN.ANS", "MAIL.ANS"}, "MAI?", kNotice},
  };
  for (const Case& c : cases) {
    for (const auto& e : std::filesystem::directory_iterator(dir_)) remove(e.path());
    for (const char* name : c.files) {
      WriteFile(name, std::string(name).ends_with("ans") || std::string(name).ends_with("ANS")
                          ? "ansi art" : "plain text");
    }
    DoorFixture f(Emu(c.emulation));
    ASSERT_TRUE(f.Open());
    Text result = "old";
    const uint64_t start = f.fake.clock.elapsed_ticks();
    ShowMenuFile(f.door, c.name, "", result, 1);
    EXPECT_EQ(f.TakeSent(), c.want) << c.emulation << " " << c.files.size();
    if (c.want == kNotice) {
      // The notice stays NoFileTicks (72) and the result keeps its value.
      EXPECT_GE(f.fake.clock.elapsed_ticks() - start, 72u);
      EXPECT_EQ(result, "old");
    } else {
      EXPECT_EQ(result, "");
    }
  }
}

// A display file that ends inside an escape sequence (a music string with
// no end byte) cannot swallow what the door sends an ASCII caller after it.
TEST_F(DisplayTest, UnfinishedSequenceEndsWithTheFileForAnAsciiCaller) {
  WriteFile("MAIN.ASC", "menu\x1b[MFunfinished");
  DoorFixture f(Emu("0"));
  ASSERT_TRUE(f.Open());
  Text result;
  ShowMenuFile(f.door, "MAIN", "", result, 1);
  EXPECT_EQ(f.TakeSent(), "menu");
  SendText(f.door, "Your choice: ");
  EXPECT_EQ(f.TakeSent(), "Your choice: ");
}

TEST_F(DisplayTest, ValidKeyStopsTheMenuAtOnce) {
  WriteFile("MAIN.ANS", Numbered(5000));
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  // "7" and "x" are no menu keys and are thrown away, one after each piece;
  // "3" stops the display after the third piece.
  f.fake.link->Receive("7x3");
  Text choice;
  ShowMenuFile(f.door, "MAIN", "12345", choice, 0);
  EXPECT_EQ(choice, "3");
  EXPECT_EQ(f.TakeSent(), Numbered(36));
  EXPECT_EQ(f.fake.link->discards, 1);
  EXPECT_TRUE(f.fake.link->input.empty());
}

// Keys and a hang-up that come while a long display is being sent (the
// clock moves a tick at every read, and the event comes with a tick): the
// display ends within a piece or two of it.
TEST_F(DisplayTest, KeyOrHangupDuringALongDisplayStopsItWithinAPieceOrTwo) {
  const std::string art = Numbered(60000);  // 5,000 pieces
  WriteFile("MAIN.ANS", art);
  struct Case {
    const char* name;
    std::string keys;  // typed at the event; empty: the line drops instead
    size_t pieces;     // pieces at most sent after the event
  };
  const Case cases[] = {
      {"a menu key", "3", 2},
      {"two keys that are thrown away, then a menu key", "7x3", 4},
      {"a hang-up", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    ASSERT_TRUE(f.Open());
    f.TakeSent();
    f.fake.clock.set_auto_advance(1);
    size_t sent_then = 0;
    int presents_then = 0;
    f.fake.clock.At(2000, [&] {
      sent_then = f.fake.link->sent.size();
      presents_then = f.fake.console.presents;
      if (c.keys.empty()) {
        f.fake.link->carrier_lost = true;  // writes are dropped from now on
      } else {
        f.fake.link->Receive(c.keys);
      }
    });
    Text choice;
    if (c.keys.empty()) {
      // Every piece is drawn on the local screen (one present each), and
      // so are the few screens of the session's end.
      EXPECT_TRUE(EndsSession([&] { ShowMenuFile(f.door, "MAIN", "12345", choice, 0); }));
      EXPECT_LE(f.fake.console.presents - presents_then, int(c.pieces) + 8);
    } else {
      ShowMenuFile(f.door, "MAIN", "12345", choice, 0);
      EXPECT_EQ(choice, "3");
      EXPECT_LE(f.fake.link->sent.size(), sent_then + c.pieces * 12);
    }
    ASSERT_GT(sent_then, 0u) << "the event came during the display";
    EXPECT_LT(sent_then, art.size() / 2);
    EXPECT_EQ(f.fake.link->sent, art.substr(0, f.fake.link->sent.size()));
  }
}

// The caller's link as a socket is between two real checks: it grants a
// display bursts of up to `grant` pieces. Everything else is the fake
// link's; `on_write` runs after every write.
class BurstLink final : public testing::ForwardingLink {
 public:
  BurstLink(std::unique_ptr<Link> inner, int grant)
      : ForwardingLink(*inner), inner_(std::move(inner)), grant_(grant) {}
  void Write(std::string_view bytes) override {
    ForwardingLink::Write(bytes);
    if (on_write) on_write();
  }
  int TakeQuietPieces(int pieces) override {
    const int granted = std::min(pieces, grant_);
    if (granted > 1) ++bursts;
    return std::max(granted, 1);
  }

  int bursts = 0;
  std::function<void()> on_write;

 private:
  std::unique_ptr<Link> inner_;
  int grant_;
};

// A door whose link grants bursts of up to `grant` pieces (1: none, every
// piece on its own as on the fake link).
struct BurstDoor {
  BurstDoor(int grant, const DoorOptions& o = {}) : f(o) {
    auto open = f.fake.platform.open_link;
    f.fake.platform.open_link = [this, open, grant](const LinkRequest& r) -> std::unique_ptr<Link> {
      auto l = std::make_unique<BurstLink>(open(r), grant);
      link = l.get();
      return l;
    };
  }
  DoorFixture f;
  BurstLink* link = nullptr;
};

// Displays sent in bursts give the caller the same bytes and the local
// screen the same picture as the same displays sent piece by piece: codes
// split at the edges of pieces, of bursts and of the file's read chunks
// (24,576 bytes) included, for every emulation.
TEST_F(DisplayTest, BurstsShowWhatPiecesShow) {
  constexpr size_t kChunk = 24576;
  std::string art;
  for (int n = 0; art.size() < 2 * kChunk + 1000; ++n) {  // ANSI art over two chunk edges
    art += "\x1b[" + std::to_string(1 + n % 23) + ";" + std::to_string(1 + n % 7) + "H\x1b[1;3" +
           std::to_string(n % 8) + ";4" + std::to_string(n / 8 % 8) + "m";
    for (int c = 0; c < 67; ++c) art += char(0xb0 + (n + c) % 40);
    art += n % 3 == 0 ? "\r\n\t\b" : "\x1b[K";
  }
  // Codes that straddle a piece edge (at 12) and a chunk edge.
  auto straddling = [](const std::string& code) {
    std::string s = std::string(10, 'a') + code + "A";
    s += std::string(kChunk - 2 - s.size(), 'b') + code + "B";
    s += std::string(kChunk * 2 - 1 - s.size(), 'c') + code + "C";
    return s + std::string(500, 'd');
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"ansi art", art},
      {"colour", straddling("\x1b[1;33;44m")},
      {"cursor position", straddling("\x1b[12;40H")},
      {"music", straddling("\x1b[MFabc\x0e")},
      {"avatar attribute", straddling("\x16\x01\x1e")},
      {"avatar repeat", straddling("\x19x\x50")},
      {"avatar pattern repeat", straddling("\x16\x19\x03" "abc\x05")},
      {"avatar position", straddling("\x16\x08\x05\x0a")},
      {"unfinished at the end", straddling("x") + "\x1b[1;3"},
  };
  for (const char* emulation : {"0", "1", "2"}) {
    for (const Case& c : cases) {
      WriteFile("ART.ANS", c.bytes);
      WriteFile("ART.ASC", c.bytes);
      BurstDoor pieces(1, Emu(emulation));
      ASSERT_TRUE(pieces.f.Open());
      Text result;
      ShowMenuFile(pieces.f.door, "ART", "", result, 1);
      ASSERT_EQ(pieces.link->bursts, 0);
      for (int grant : {2, 5, 128, 100000}) {
        SCOPED_TRACE(std::string(c.name) + ", emulation " + emulation + ", bursts of " +
                     std::to_string(grant));
        BurstDoor bursts(grant, Emu(emulation));
        ASSERT_TRUE(bursts.f.Open());
        ShowMenuFile(bursts.f.door, "ART", "", result, 1);
        EXPECT_GT(bursts.link->bursts, 0);
        EXPECT_TRUE(bursts.f.fake.link->sent == pieces.f.fake.link->sent);
        EXPECT_TRUE(bursts.f.fake.screen == pieces.f.fake.screen);
        EXPECT_EQ(CurrentAttribute(bursts.f.door), CurrentAttribute(pieces.f.door));
        EXPECT_EQ(CursorRow(bursts.f.door), CursorRow(pieces.f.door));
        EXPECT_EQ(CursorCol(bursts.f.door), CursorCol(pieces.f.door));
      }
    }
  }
}

// A key checked for after a burst: one typed ahead of the display, or after
// a key that was thrown away, is looked at after a single piece, as
// without bursts; one that comes during a burst stops the display at the
// burst's end, where the link's real check would find it.
TEST_F(DisplayTest, KeysAroundBursts) {
  const std::string art = Numbered(60000);
  WriteFile("MAIN.ANS", art);
  struct Case {
    const char* name;
    std::string typed;  // before the display
    size_t key_at;      // "3" comes once this much was written; 0: never
    size_t want;        // bytes sent; 0: up to the end of the burst the key came in
  };
  const Case cases[] = {
      {"typed ahead", "3", 0, 12},
      {"thrown away, one after each piece", "7x3", 0, 36},
      {"in the middle of a burst", "", 3000, 0},
      {"thrown away, then a burst, then a menu key", "7x", 3000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BurstDoor d(128);
    ASSERT_TRUE(d.f.Open());
    d.f.fake.link->Receive(c.typed);
    size_t burst_end = 0;
    d.link->on_write = [&] {
      const size_t written = d.f.fake.link->sent.size();
      if (c.key_at == 0 || burst_end != 0 || written < c.key_at) return;
      burst_end = written;
      d.f.fake.link->Receive("3");
    };
    Text choice;
    ShowMenuFile(d.f.door, "MAIN", "12345", choice, 0);
    EXPECT_EQ(choice, "3");
    const std::string& sent = d.f.fake.link->sent;
    EXPECT_EQ(sent, art.substr(0, sent.size()));
    if (c.want != 0) {
      EXPECT_EQ(sent.size(), c.want);
    } else {
      EXPECT_GT(d.link->bursts, 0);
      EXPECT_EQ(sent.size(), burst_end);
      EXPECT_LT(burst_end, c.key_at + 128 * 12);
    }
    EXPECT_EQ(d.f.fake.link->discards, 1);
    EXPECT_TRUE(d.f.fake.link->input.empty());
  }
}

// The clock moving on during a burst: the status refresh after it gives
// the low-time warning, or ends the session, right after the write in
// which the clock moved, as after a piece.
TEST_F(DisplayTest, TimeRunningOutDuringBursts) {
  const std::string art = Numbered(60000);
  WriteFile("MAIN.ANS", art);
  struct Case {
    const char* name;
    int32_t seconds;  // the clock moves this far once 3000 bytes were written
    bool ends;
  };
  const Case cases[] = {
      {"low-time warning", 10800 - 100, false},
      {"time used up", 10800 + 1, true},
  };
  for (int grant : {1, 128}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", bursts of " + std::to_string(grant));
      BurstDoor d(grant);
      ASSERT_TRUE(d.f.Open());
      size_t moved_at = 0;
      d.link->on_write = [&] {
        const size_t written = d.f.fake.link->sent.size();
        if (moved_at != 0 || written < 3000) return;
        moved_at = written;
        d.f.fake.clock.Advance(uint32_t(c.seconds) * 18);
      };
      Text choice;
      const bool ended = EndsSession([&] { ShowMenuFile(d.f.door, "MAIN", "", choice, 1); });
      EXPECT_EQ(ended, c.ends);
      const std::string& sent = d.f.fake.link->sent;
      ASSERT_GT(moved_at, 0u);
      EXPECT_EQ(sent.substr(0, moved_at), art.substr(0, moved_at));
      const Text& notice = c.ends ? d.f.door.messages[TimeOverMsg] : d.f.door.messages[LowTimeMsg];
      const size_t at = sent.find(notice);
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(sent.find(notice, at + 1), std::string::npos);
      EXPECT_EQ(sent.substr(moved_at, 1), "\x07");  // the bell comes first
      EXPECT_LT(at, moved_at + 8);
      if (!c.ends) {
        // The whole file still goes out, around the warning.
        const size_t after = at + notice.size() + 2;  // the notice, then a line end
        EXPECT_EQ(sent.substr(after), art.substr(moved_at));
      }
    }
  }
}

TEST_F(DisplayTest, KeyWaitAfterTheFileComparesInUpperCase) {
  WriteFile("MENU.ASC", Numbered(29));  // not a multiple of 12: sent whole
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  // Keys arrive while the door waits after the file.
  f.fake.clock.At(40, [&] { f.fake.link->Receive("zq"); });
  f.fake.clock.At(80, [&] { f.fake.link->Receive("b"); });
  Text choice;
  ShowMenuFile(f.door, "MENU", "abc", choice, 0);
  EXPECT_EQ(choice, "B");
  EXPECT_EQ(f.TakeSent(), Numbered(29));
}

TEST_F(DisplayTest, KeyDuringDisplayWithoutValidKeysIsThrownAway) {
  WriteFile("MAP.ASC", Numbered(100));
  DoorFixture f(Emu("0"));
  ASSERT_TRUE(f.Open());
  f.fake.link->Receive("3");
  Text result = "old";
  ShowMenuFile(f.door, "map", "", result, 1);
  EXPECT_EQ(f.TakeSent(), Numbered(100));
  EXPECT_TRUE(f.fake.link->input.empty());
  EXPECT_EQ(f.fake.link->discards, 0);
  EXPECT_EQ(result, "");
}

TEST_F(DisplayTest, PromptModes) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  Text keys = "yn", result = "old";
  // Mode 1 with no valid keys returns at once; mode 2 never waits.
  Text none;
  ShowPrompt(f.door, "Hello there, caller", none, result, 0);
  EXPECT_EQ(result, "");
  ShowPrompt(f.door, "x", keys, result, 1);
  EXPECT_EQ(result, "YN");
  EXPECT_EQ(f.TakeSent(), "Hello there, callerx");
  // Mode 0 waits for a valid key.
  keys = "yn";
  f.fake.link->Receive("qn");
  ShowPrompt(f.door, "Sure? ", keys, result, 0);
  EXPECT_EQ(result, "N");
  EXPECT_EQ(keys, "N");
}

std::string HelpLines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "Help line number " + std::to_string(i) + CRLF;
  return s;
}

TEST_F(DisplayTest, HelpTextPagedWithMorePrompt) {
  WriteFile("help.txt", HelpLines(1, 45));
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::string after_first, after_second;  // echo + erase, or the end
    bool all;
  };
  // The erase, then blanks over what it backed over and a return to column
  // 1, so that terminals whose backspace only moves lose the prompt too.
  DoorFixture probe;
  const std::string erase = probe.door.startup_messages[MoreErase] + std::string(12, ' ') + "\r";
  const Case cases[] = {
      // Other keys are thrown away; after Enter nothing is echoed.
      {"enter then yes", {"x\r", "y"}, erase, "Y" + erase, true},
      {"yes then no", {"Y", "n"}, "Y" + erase, "N" + erase, false},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    ASSERT_TRUE(f.Open());
    const Text& more = f.door.messages[MorePrompt];
    AnswerPrompts(f, more, c.answers);
    ShowTextFile(f.door, "HELP.TXT", 0);
    std::string want = f.door.messages[StopPausePrompt] + CRLF + HelpLines(1, 20) + more +
                       c.after_first + HelpLines(21, 42) + more + c.after_second;
    if (c.all) want += HelpLines(43, 45);
    EXPECT_EQ(f.TakeSent(), want) << c.name;
  }
}

TEST_F(DisplayTest, PauseAndStopKeys) {
  WriteFile("help.txt", HelpLines(1, 5));
  const std::string lines = HelpLines(1, 5);
  {
    // Stop in mode 8: after the first line, and the rest is discarded.
    DoorFixture f;
    ASSERT_TRUE(f.Open());
    f.fake.link->Receive("s");
    ShowTextFile(f.door, "help.txt", 0);
    EXPECT_EQ(f.TakeSent(), f.door.messages[StopPausePrompt] + CRLF + HelpLines(1, 1));
    EXPECT_EQ(f.fake.link->discards, 1);
  }
  {
    // Mode 9 has no stop key.
    DoorFixture f;
    ASSERT_TRUE(f.Open());
    f.fake.link->Receive("S");
    ShowTextFile(f.door, "help.txt", 1);
    EXPECT_EQ(f.TakeSent(), f.door.messages[PausePrompt] + CRLF + lines);
    EXPECT_EQ(f.fake.link->discards, 0);
  }
  {
    // A pause with no key lasts DisplayWaitSeconds (15) clock seconds.
    DoorFixture f;
    ASSERT_TRUE(f.Open());
    f.fake.link->Receive("p");
    const uint64_t start = f.fake.clock.elapsed_ticks();
    ShowTextFile(f.door, "help.txt", 0);
    const uint64_t paused = f.fake.clock.elapsed_ticks() - start;
    EXPECT_GE(paused, 14u * 18);
    EXPECT_LE(paused, 16u * 18);
    EXPECT_EQ(f.TakeSent(), f.door.messages[StopPausePrompt] + CRLF + lines);
  }
  {
    // A key ends the pause sooner and is not used: this "S" does not stop.
    DoorFixture f;
    ASSERT_TRUE(f.Open());
    f.fake.link->Receive("P");
    f.fake.clock.At(36, [&] { f.fake.link->Receive("S"); });
    const uint64_t start = f.fake.clock.elapsed_ticks();
    ShowTextFile(f.door, "help.txt", 0);
    EXPECT_LT(f.fake.clock.elapsed_ticks() - start, 5u * 18);
    EXPECT_EQ(f.TakeSent(), f.door.messages[StopPausePrompt] + CRLF + lines);
    EXPECT_EQ(f.fake.link->discards, 0);
  }
}

TEST_F(DisplayTest, PausePastMidnightStillEnds) {
  WriteFile("help.txt", HelpLines(1, 2));
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  f.fake.clock.SetTicks(kTicksPerDay - 18 * 5);  // five clock seconds to midnight
  f.door.session.SessionStart = ClockSeconds(f.door) - 1;
  f.fake.link->Receive("P");
  // Should the pause miss its end, this key ends it (and the test fails).
  f.fake.clock.At(60 * 18, [&] { f.fake.link->Receive("x"); });
  const uint64_t start = f.fake.clock.elapsed_ticks();
  ShowTextFile(f.door, "help.txt", 0);
  EXPECT_LE(f.fake.clock.elapsed_ticks() - start, 17u * 18);
}

TEST_F(DisplayTest, TextFileLineEnds) {
  // CR LF, a lone LF and a lone CR end lines; the last line needs no end;
  // Ctrl-Z ends a DOS text; a 100,000-byte line goes out as it is.
  const std::string long_line(100000, 'w');
  WriteFile("t.txt", "one\r\ntwo\nthree\rfour\r\n\r\n" + long_line + "\nlast");
  WriteFile("z.txt", "text\r\n\x1Ajunk after the end\r\n");
  WriteFile("empty.txt", "");
  struct Case { const char* name; std::string lines; };
  const Case cases[] = {
      {"t.txt", "one\r\ntwo\r\nthree\r\nfour\r\n\r\n" + long_line + "\r\nlast\r\n"},
      {"z.txt", "text\r\n"},
      {"empty.txt", ""},
  };
  for (const Case& c : cases) {
    DoorFixture f;
    ASSERT_TRUE(f.Open());
    ShowTextFile(f.door, c.name, 1);
    EXPECT_EQ(f.TakeSent(), f.door.messages[PausePrompt] + CRLF + c.lines) << c.name;
  }
}

TEST_F(DisplayTest, MissingTextFileShowsTheNotice) {
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  const uint64_t start = f.fake.clock.elapsed_ticks();
  ShowTextFile(f.door, "help.txt", 0);
  EXPECT_EQ(f.TakeSent(), kNotice);
  EXPECT_GE(f.fake.clock.elapsed_ticks() - start, 72u);
}

TEST_F(DisplayTest, BadFilesAreShownAsTheBytesSay) {
  std::mt19937 rng(7);
  std::string junk(70000, '\0');
  for (char& c : junk) c = char(rng());
  const std::string unterminated = "art\x1b[1;3";
  const std::string big = Numbered(10 * 1024 * 1024);
  struct Case { const char* name; const std::string* bytes; };
  const Case cases[] = {{"JUNK", &junk}, {"OPEN", &unterminated}, {"BIG", &big}};
  for (const Case& c : cases) {
    WriteFile(std::string(c.name) + ".ANS", *c.bytes);
    DoorFixture f;
    ASSERT_TRUE(f.Open());
    Text result;
    ShowMenuFile(f.door, c.name, "", result, 1);
    EXPECT_TRUE(f.TakeSent() == *c.bytes) << c.name;
    // The door goes on: the next text is sent and drawn.
    SendText(f.door, "\x1b[0m\x1b[2JOK");
    EXPECT_EQ(f.TakeSent(), "\x1b[0m\x1b[2JOK") << c.name;
  }
}

TEST_F(DisplayTest, FileGoneBeforeItIsReadGivesTheNotice) {
  WriteFile("MAIN.ANS", "art");
  WriteFile("help.txt", "text\r\n");
  DoorFixture f;
  ASSERT_TRUE(f.Open());
  // The files vanish at the first clock reading after the menu chose one.
  f.fake.clock.set_auto_advance(1);
  f.fake.clock.At(1, [this] {
    std::filesystem::remove(At("MAIN.ANS"));
    std::filesystem::remove(At("help.txt"));
  });
  Text result = "old";
  ShowMenuFile(f.door, "MAIN", "12345", result, 0);
  EXPECT_EQ(result, "old");
  EXPECT_EQ(f.TakeSent(), kNotice);
  ShowTextFile(f.door, "help.txt", 0);
  EXPECT_EQ(f.TakeSent(), kNotice);
}

TEST(Display, DiscardOutputForEveryLinkKind) {
  DoorFixture remote;
  ASSERT_TRUE(remote.Open());
  DiscardOutput(remote.door);
  EXPECT_EQ(remote.fake.link->discards, 1);
  // A local session's inert link takes the call too.
  DoorOptions local;
  local.port = "0";
  DoorFixture f(local);
  ASSERT_TRUE(f.Open());
  DiscardOutput(f.door);
}

}  // namespace
}  // namespace zm
