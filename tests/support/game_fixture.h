// An opened door on the fake platform in a fresh door directory, with the
// day word files of one day and helpers to script the caller's keys.
#pragma once

#include <string>
#include <vector>

#include "door/session/text.h"
#include "game/score_record.h"
#include "game/day_words.h"
#include "tests/support/door_fixture.h"
#include "tests/support/game_dir.h"

namespace zm::testing {

// Keys of the Yes/Quit chooser: Enter takes the highlighted Yes; Right
// then Enter takes Quit.
inline const std::string kYes = "\r";
inline const std::string kQuit = "\x1b[C\r";

class GameTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    f.fake.clock.date = "03-07-2026";
    ASSERT_TRUE(f.Open());
    f.door.lock_files = "Y";
  }

  // Day word files for day `day`: the word, then the antonyms.
  void WriteDay(int day, const std::string& word,
                       const std::vector<std::string>& antonyms) {
    WriteFile(WordFileName(day), PadToWidth(word, kDayRecordSize));
    std::string list;
    for (const std::string& a : antonyms) list += PadToWidth(a, kDayRecordSize);
    WriteFile(AntonymFileName(day), list);
  }

  void WriteScores(const std::vector<ScoreRecord>& records) {
    std::string raw;
    for (const ScoreRecord& r : records) raw += std::string(r.Bytes());
    WriteFile("score.dat", raw);
  }

  static ScoreRecord Player(const std::string& name, const std::string& alias,
                            int16_t total, const std::string& date,
                            const std::string& flags = "YNNNNNNNN") {
    ScoreRecord r = NewScoreRecord(name, alias, date);
    r.SetScore(total);
    r.SetField(kTownFlagsField, flags);
    return r;
  }

  // The caller types these bytes.
  void Keys(const std::string& bytes) { f.fake.link->Receive(bytes); }

  // How often `text` was sent to the caller.
  size_t SentCount(const std::string& text) const {
    const std::string& sent = f.fake.link->sent;
    size_t n = 0;
    for (size_t at = 0; (at = sent.find(text, at)) != std::string::npos; at += text.size()) {
      ++n;
    }
    return n;
  }
  bool Sent(const std::string& text) const { return SentCount(text) > 0; }
  size_t SentAt(const std::string& text) const { return f.fake.link->sent.find(text); }

  DoorFixture f;
};

}  // namespace zm::testing
