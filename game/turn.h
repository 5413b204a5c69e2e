// A game turn (menu choice 1): the one-turn-a-day check, the alias of a new
// player, the rules, the town map, the word of the day and the entry of
// antonyms, the scoring that captures towns and may end the round, then the
// end-of-turn summary.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "door/session/kit.h"
#include "game/score_record.h"

namespace zm {

// Frame style of every box the game draws: double on all sides.
inline constexpr int kBoxStyle = 4;

// The end of a screen: `text` at (row, col), in 15 on 1 when `set_color`,
// a line end, a key, the screen cleared.
void PressAnyKey(Kit& kit, int row, int col, std::string_view text, bool set_color);

// Screen positions (row, column) of a town's label on the map.
struct TownLabel {
  int unclaimed_row, unclaimed_col;
  int captured_row, captured_col;
};
extern const TownLabel kTownLabels[kTownCount];

// Plays one turn for the caller and returns to the menu. `word_file` is
// this node's session word file.
void PlayTurn(Kit& kit, std::string_view word_file);

// The town map for a record: the map picture, the nine labels, "Press Any
// Key to Continue", a key, the screen cleared. Also shown by the summary.
void ShowTownMap(Kit& kit, const ScoreRecord& record);

// Pauses about `seconds` seconds (18.2 ticks a second).
void PauseSeconds(Kit& kit, int seconds);

// ---- The turn's parts, each a step of PlayTurn ----

// A record of the caller's already carries today's date (names compared in
// their stored, cut, upper-cased form with control bytes as blanks; dates
// upper-cased with trailing blanks removed).
bool PlayedToday(const std::vector<ScoreRecord>& records,
                 std::string_view user_name, std::string_view today);

// What the start of a turn finds in one pass over the score file, read
// without a lock: the caller's first record, and whether any record of the
// caller's carries today's date (then the turn is refused).
struct TurnStart {
  bool played_today = false;
  std::optional<ScoreRecord> record;
};
TurnStart FindCallerForTurn(const files::Directory& dir, std::string_view user_name,
                            std::string_view today);

// The words a turn has accepted, each upper-cased with trailing blanks
// removed. The list has no fixed limit.
class AcceptedWords {
 public:
  // The entry's points when it is a new word of the day's list (10 per
  // character as typed, blanks included), else 0. The list match ignores
  // surrounding blanks; the repetition test ignores trailing blanks only.
  int Accept(std::string_view entry, const std::vector<Text>& antonyms);
  const std::vector<Text>& words() const { return words_; }

 private:
  std::vector<Text> words_;
};

// A new player's record, written under one lock with the count that picks
// its position, so two nodes never take the same record number. When a
// record of the caller's has appeared meanwhile (the same caller on another
// node), that record is used instead and nothing is appended.
ScoreRecord RegisterPlayer(Kit& kit, const ScoreRecord& fresh);

struct TurnResult {
  ScoreRecord record;      // as written
  bool written = false;    // the sharing rule allowed the write
  bool round_ended = false;
};

// The end of a turn, under one lock from search to write: the caller's
// record is found again, the turn total added (held to 16 bits), the capture
// rules applied, name, score and date set, the record rewritten; when all
// nine towns are taken, the round file is written and the score file cut to
// length 0. When the record is gone (another node ended the round during
// this turn) the caller starts the new round: the alias of `held` is kept,
// the flags come from this turn's total alone, and the record is appended.
TurnResult FinishTurn(Kit& kit, const ScoreRecord& held, int16_t turn_total,
                      std::string_view today);

// The sysop's log line for a scored turn: name, alias, points, total,
// towns, and whether the round was won or nothing was written.
Text TurnLogLine(const TurnResult& result, int16_t turn_total);

}  // namespace zm
