#include "game/info_screens.h"

#include "door/input/keys.h"
#include "door/output/display.h"
#include "door/output/draw.h"
#include "door/output/output.h"
#include "game/coded_text.h"
#include "game/summary.h"
#include "game/turn.h"
#include "door/session/text.h"

namespace zm {

Text ScoreListLine(const ScoreRecord& record) {
  Text line(TrimLeadingBlanks(record.Field(kAliasField)));
  // A player who hung up during a first turn left a score field of NUL
  // bytes: it is shown as a stored total of 0 (the record keeps its bytes).
  Text score(record.Field(kScoreField));
  if (score.find_first_not_of('\0') == Text::npos) {
    Text zero(" 0");
    zero.resize(std::max(score.size(), zero.size()), ' ');
    score = zero;
  }
  line += TrimLeadingBlanks(score);
  line += TrimLeadingBlanks(record.Field(kDateField));
  // Every caller sees the line: a record written by hand or damaged (or an
  // unfinished turn's zero bytes) sends no control byte.
  return BlankControlBytes(line);
}

std::vector<uint32_t> ScoreListOrder(ScoreReader& file) {
  std::vector<int16_t> scores;
  file.Scan([&](size_t, const ScoreRecord& record) {
    scores.push_back(record.Score());
    return true;
  });
  return ScoreOrder(scores);
}

void ShowScoreList(Kit& kit) {
  // Only the scores are kept for the sort (2 bytes a player, and the order
  // of 4); the records of each page are read from the file, which stays
  // open until the list ends.
  ScoreReader file(kit.directory());
  const std::vector<uint32_t> order = ScoreListOrder(file);
  if (order.empty()) {
    PrintCoded(kit, "Sorry, No Scores Available At This Time......", 22, 12, 15, 1);
    PauseSeconds(kit, 2);
    return;
  }
  // Highest first: from the last record down to the first.
  size_t next = order.size();
  for (size_t page : PageSizes(order.size(), kScoresPerPage)) {
    SetColor(kit, 15, 1);
    DrawBox(kit, 18, 2, 65, 14, kBoxStyle, 1);
    PrintCoded(kit, "NAME                     SCORE      DATE      ", 19, 3, 15, 1);
    PrintCoded(kit, "==============================================", 19, 4, 15, 1);
    for (size_t k = 0; k < page; ++k) {
      // A record gone since (another node ended the round) leaves its line
      // empty.
      if (std::optional<ScoreRecord> record = file.Read(order[--next] + 1)) {
        PrintCoded(kit, ScoreListLine(*record), 19, 5 + int(k), 15, 1);
      }
    }
    PressAnyKey(kit, 20, 30, "Press Any Key To Continue", false);
  }
}

Text WinnerLine(const std::optional<RoundWinner>& winner) {
  if (!winner) return "NO ROUND OF ZORVO MERLA HAS BEEN WON YET";
  Text line = "LAST ROUND ZORVO WINNER: ";
  line += BlankControlBytes(TrimTrailingBlanks(winner->alias));
  line += " WITH";
  line += BlankControlBytes(TrimTrailingBlanks(winner->score));
  line += " ";
  line += "POINTS ";
  return line;
}

void ShowLastWinner(Kit& kit) {
  ClearScreen(kit);
  const std::optional<RoundWinner> winner = ReadRoundFile(kit.directory());
  SetColor(kit, 15, 1);
  DrawBox(kit, 5, 10, 75, 12, kBoxStyle, 0);
  SetColor(kit, 15, 1);
  MoveCursor(kit, 11, 7);
  SendLine(kit, WinnerLine(winner));
  PressAnyKey(kit, 19, 29, "Press Any Key to Continue", false);
}

void ShowHelp(Kit& kit) {
  const Text prompt = kit.ansi.Bold + kit.ansi.Fg[kWhite] + "Press Any Key to Continue";
  ClearScreen(kit);
  ShowTextFile(kit, "help.txt", 0);
  SendLine(kit, CenterText(kit, prompt));
  WaitKey(kit);
  ClearScreen(kit);
}

}  // namespace zm
