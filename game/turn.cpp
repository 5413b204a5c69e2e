#include "game/turn.h"

#include <algorithm>
#include <optional>

#include "door/input/keys.h"
#include "door/input/line_input.h"
#include "door/output/display.h"
#include "door/output/draw.h"
#include "door/output/output.h"
#include "door/session/open_door.h"
#include "game/bulletin.h"
#include "game/coded_text.h"
#include "game/summary.h"
#include "door/session/text.h"
#include "game/score_file.h"
#include "game/round_file.h"
#include "game/session_words.h"
#include "game/day_words.h"

namespace zm {

const TownLabel kTownLabels[kTownCount] = {
    {6, 5, 6, 10},   {6, 29, 6, 29},   {6, 49, 6, 49},
    {10, 60, 10, 60}, {14, 5, 14, 5},  {12, 35, 12, 35},
    {20, 5, 20, 5},  {20, 25, 20, 25}, {20, 60, 20, 60},
};

void PressAnyKey(Kit& kit, int row, int col, std::string_view text, bool set_color) {
  MoveCursor(kit, row, col);
  if (set_color) SetColor(kit, 15, 1);
  SendLine(kit, text);
  WaitKey(kit);
  ClearScreen(kit);
}

namespace {

// Inside widths of the two number fields of the word screen: a shorter
// number is padded so no digit of the one before stays behind.
constexpr size_t kPointsFieldWidth = 5;  // columns 14 to 18
constexpr size_t kTotalFieldWidth = 6;   // columns 66 to 71

void RefuseSecondTurn(Kit& kit) {
  SetColor(kit, 15, 1);
  DrawBox(kit, 12, 10, 73, 14, kBoxStyle, 1);
  PrintCoded(kit, "Sorry...You've Already Had Your Turn Today!", 21, 12, 4, 7);
  PauseSeconds(kit, 2);
  ClearScreen(kit);
}

Text AskAlias(Kit& kit) {
  MoveCursor(kit, 12, 5);
  SetColor(kit, 15, 1);
  Text alias;
  int16_t width = int16_t(kAliasField.width);
  InputField(kit, "Please Select An Alias For This Game: ", alias, 15, 1, width);
  ClearScreen(kit);
  return CleanAlias(alias);
}

void ShowRules(Kit& kit) {
  SetColor(kit, 15, 1);
  DrawBox(kit, 5, 8, 75, 12, kBoxStyle, 0);
  const std::string_view lines[] = {
      "To Win This Game You Must Take Possession Of All Towns On The    ",
      "Map.  You Do This By Making Antonyms And Scoring Points. The     ",
      "Player Taking Possession Wins The Game.                          ",
  };
  for (int i = 0; i < 3; ++i) {
    MoveCursor(kit, 9 + i, 7);
    SendLine(kit, lines[i]);
  }
  PressAnyKey(kit, 20, 30, "Press Any Key To Continue", false);
}

void ShowWordScreen(Kit& kit, std::string_view word) {
  SetColor(kit, 15, 1);
  DrawBox(kit, 19, 2, 68, 4, kBoxStyle, 0);
  PrintCoded(kit, "Word For Today: " + UpperAscii(TrimTrailingBlanks(word)), 21, 3,
             15, 1);
  SetColor(kit, 15, 1);
  DrawBox(kit, 13, 10, 19, 12, kBoxStyle, 0);  // the word-points field
  SetColor(kit, 15, 1);
  DrawBox(kit, 5, 13, 26, 15, kBoxStyle, 0);
  MoveCursor(kit, 14, 11);
  SendLine(kit, "Word Points");
  SetColor(kit, 15, 1);
  DrawBox(kit, 65, 10, 72, 12, kBoxStyle, 0);  // the total field
  SetColor(kit, 15, 1);
  DrawBox(kit, 59, 13, 77, 15, kBoxStyle, 0);
  MoveCursor(kit, 14, 63);
  SendLine(kit, "Total Points");
  SetColor(kit, 15, 1);
  DrawBox(kit, 5, 17, 75, 21, kBoxStyle, 0);
  const std::string_view lines[] = {
      "An ANTONYM Is A Word That Is Opposite In Meaning To Another Word.",
      "As You Play This Game Try To Use The Word In Different Forms. You",
      "Will Find It Will Increase Your Score.                           ",
  };
  for (int i = 0; i < 3; ++i) {
    MoveCursor(kit, 18 + i, 7);
    SendLine(kit, lines[i]);
  }
}

// The entry loop: returns the turn total.
int16_t EnterAntonyms(Kit& kit, const std::vector<Text>& antonyms,
                      std::string_view word_file) {
  AcceptedWords accepted;
  int16_t total = 0;
  for (;;) {
    MoveCursor(kit, 5, 32);
    SendText(kit, kit.ansi.Reset + "    ");
    SetColor(kit, 15, 1);
    DrawBox(kit, 5, 6, 75, 8, kBoxStyle, 0);
    MoveCursor(kit, 7, 7);
    SetColor(kit, 15, 1);
    Text entry;
    int16_t width = int16_t(kDayRecordSize);
    InputField(kit, "Make Antonyms For The Above Word: ", entry, 15, 1, width);
    if (TrimBlanks(entry).empty()) return total;
    int points = accepted.Accept(entry, antonyms);
    if (points == 0) continue;  // not on the list, or given before
    MoveCursor(kit, 11, 14);
    SendLine(kit, PadToWidth(SignedNumberText(points), kPointsFieldWidth));
    total = SaturateTotal(int64_t(total) + points);
    MoveCursor(kit, 11, 66);
    SendLine(kit, PadToWidth(SignedNumberText(total), kTotalFieldWidth));
    PauseSeconds(kit, 1);
    AppendSessionWord(kit, word_file, entry);
  }
}

// The caller's name as the game stores it and compares it: the drop file's
// name with its control bytes blanked, so that none reaches the score file
// (and through it other callers' screens).
Text PlayerName(std::string_view user_name) { return BlankControlBytes(user_name); }

// Whether a record is the caller's: its name, cut to 25 bytes, with control
// bytes as blanks, upper-cased and without trailing blanks, equals the
// caller's name in that form. A record stored before names were cleaned is
// so compared in its cleaned form too, and its player still finds it. Made
// without copying, as a scan asks it of every record of the file.
class CallerMatch {
 public:
  explicit CallerMatch(std::string_view user_name) : key_(NameKey(PlayerName(user_name))) {}

  bool operator()(const ScoreRecord& record) const {
    const std::string_view name = record.Field(kPlayerNameField);
    size_t end = name.size();
    while (end > 0 && Folded(name[end - 1]) == ' ') --end;
    if (end != key_.size()) return false;
    for (size_t i = 0; i < end; ++i) {
      if (Folded(name[i]) != key_[i]) return false;
    }
    return true;
  }

 private:
  static char Folded(char c) {
    if (uint8_t(c) < 32 || uint8_t(c) == 127) return ' ';
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
  }
  Text key_;
};

bool IsToday(const ScoreRecord& record, const Text& date) {
  return UpperAscii(TrimTrailingBlanks(record.Field(kDateField))) == date;
}

// The caller's first record and its number, in one pass over the file.
struct FoundPlayer {
  size_t number = 0;  // 0: none
  ScoreRecord record;
};

template <typename File>
FoundPlayer FindPlayer(File& file, std::string_view user_name) {
  const CallerMatch is_caller(user_name);
  FoundPlayer found;
  file.Scan([&](size_t number, const ScoreRecord& record) {
    if (!is_caller(record)) return true;
    found = {number, record};
    return false;
  });
  return found;
}

}  // namespace

void PauseSeconds(Kit& kit, int seconds) {
  WaitTicks(kit, int16_t(seconds * 182 / 10));
}

bool PlayedToday(const std::vector<ScoreRecord>& records,
                 std::string_view user_name, std::string_view today) {
  const Text date = UpperAscii(TrimTrailingBlanks(today));
  const CallerMatch is_caller(user_name);
  return std::any_of(records.begin(), records.end(), [&](const ScoreRecord& r) {
    return is_caller(r) && IsToday(r, date);
  });
}

TurnStart FindCallerForTurn(const files::Directory& dir, std::string_view user_name,
                            std::string_view today) {
  const CallerMatch is_caller(user_name);
  const Text date = UpperAscii(TrimTrailingBlanks(today));
  TurnStart start;
  ScoreReader(dir, kScoreFileName).Scan([&](size_t, const ScoreRecord& r) {
    if (!is_caller(r)) return true;
    if (!start.record) start.record = r;
    start.played_today = IsToday(r, date);
    return !start.played_today;
  });
  return start;
}

int AcceptedWords::Accept(std::string_view entry,
                          const std::vector<Text>& antonyms) {
  const Text key = UpperAscii(TrimBlanks(entry));
  bool listed = std::any_of(antonyms.begin(), antonyms.end(), [&](const Text& a) {
    return UpperAscii(TrimBlanks(a)) == key;
  });
  if (!listed) return 0;
  // An entry of blanks only equals the empty next free slot: a repetition.
  Text word = UpperAscii(TrimTrailingBlanks(entry));
  if (word.empty()) return 0;
  if (std::find(words_.begin(), words_.end(), word) != words_.end()) return 0;
  words_.push_back(word);
  return int(10 * entry.size());
}

ScoreRecord RegisterPlayer(Kit& kit, const ScoreRecord& fresh) {
  ScoreFile file(kit);
  FoundPlayer found = FindPlayer(file, fresh.Field(kPlayerNameField));
  if (found.number != 0) return found.record;
  file.Write(file.Count() + 1, fresh);
  return fresh;
}

TurnResult FinishTurn(Kit& kit, const ScoreRecord& held, int16_t turn_total,
                      std::string_view today) {
  const Text& user = kit.session.UserName;
  ScoreFile file(kit);
  FoundPlayer found = FindPlayer(file, user);
  TurnResult result;
  ScoreRecord& record = result.record;
  size_t position;
  int16_t total;
  if (found.number != 0) {
    record = found.record;
    position = found.number;
    total = SaturateTotal(int64_t(turn_total) + record.Score());
  } else {
    // The round this turn began in has ended: a fresh start in the new one.
    record = held;
    record.SetField(kTownFlagsField, Text(kTownCount, 'N'));
    position = file.Count() + 1;
    total = turn_total;
  }
  ApplyCaptureRules(record, total);
  record.SetField(kPlayerNameField, StoredName(PlayerName(user)));
  record.SetScore(total);
  record.SetField(kDateField, today);
  result.written = file.Write(position, record);
  if (result.written && record.AllCaptured()) {
    WriteRoundFile(kit.directory(), record);
    file.Clear();
    result.round_ended = true;
  }
  return result;
}

Text TurnLogLine(const TurnResult& result, int16_t turn_total) {
  const ScoreRecord& r = result.record;
  int towns = 0;
  for (int town = 1; town <= kTownCount; ++town) towns += r.Captured(town) ? 1 : 0;
  Text line = "turn: \"" + BlankControlBytes(TrimBlanks(r.Field(kPlayerNameField))) + "\" as \"" +
              BlankControlBytes(TrimBlanks(r.Field(kAliasField))) + "\" scored " +
              NumberText(turn_total) + ", total " + NumberText(r.Score()) + ", " +
              NumberText(towns) + " of 9 towns";
  if (!result.written) return line + "; not written (the node's LockFiles line is neither Y nor N)";
  if (result.round_ended) line += "; the round is won";
  return line;
}

void ShowTownMap(Kit& kit, const ScoreRecord& record) {
  Text key;
  ShowMenuFile(kit, "map", "", key, 1);
  for (int town = 1; town <= kTownCount; ++town) {
    const TownLabel& label = kTownLabels[town - 1];
    if (!record.Captured(town)) {
      SetColor(kit, 15, 1);
      MoveCursor(kit, label.unclaimed_row, label.unclaimed_col);
      SendLine(kit, "Unclaimed");
    } else {
      if (town == 1) SetColor(kit, 15, 1);
      MoveCursor(kit, label.captured_row, label.captured_col);
      SendLine(kit, "Captured");
    }
  }
  PressAnyKey(kit, 22, 29, "Press Any Key to Continue", true);
}

void PlayTurn(Kit& kit, std::string_view word_file) {
  const Text today = kit.clock().DateText();
  const Text& user = kit.session.UserName;

  const TurnStart start = FindCallerForTurn(kit.directory(), user, today);
  if (start.played_today) {
    RefuseSecondTurn(kit);
    return;
  }

  ScoreRecord record;
  if (start.record) {
    record = *start.record;
  } else {
    Text alias = AskAlias(kit);
    record = RegisterPlayer(kit, NewScoreRecord(PlayerName(user), alias, today));
  }
  kit.game_alias = BlankControlBytes(TrimBlanks(record.Field(kAliasField)));

  ShowRules(kit);
  ShowTownMap(kit, record);

  const int day = DayNumber(today);
  ShowWordScreen(kit, ReadWordOfTheDay(kit.directory(), day));
  const std::vector<Text> antonyms = ReadAntonyms(kit.directory(), day);
  int16_t turn_total = EnterAntonyms(kit, antonyms, word_file);

  // The record is dated when the turn is scored, which may be after
  // midnight, so that the caller cannot play again on that new day.
  TurnResult result = FinishTurn(kit, record, turn_total, kit.clock().DateText());
  LogEvent(kit, TurnLogLine(result, turn_total));
  if (result.written) {
    // The list changed: the BBS's bulletins follow. A bulletin that cannot
    // be written is the sysop's matter, never the caller's: the turn is
    // already scored.
    try {
      WriteBulletins(kit.directory(), kit.clock().DateText() + " " + kit.clock().TimeText());
    } catch (const std::exception& e) {
      LogEvent(kit, Text("bulletins not written: ") + e.what());
    }
  }
  ClearScreen(kit);
  RunSummary(kit, word_file, result.record, today);
}

}  // namespace zm
