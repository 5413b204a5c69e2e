// The three reading screens of the main menu: the score list of the current
// round, the winner of the last round, and the help text.
#pragma once

#include <optional>

#include "door/session/kit.h"
#include "game/score_record.h"
#include "game/score_file.h"
#include "game/round_file.h"

namespace zm {

inline constexpr size_t kScoresPerPage = 9;

// Menu choice 2: the players by total, highest first, nine to a page.
void ShowScoreList(Kit& kit);
// The list's order from one pass over the file, keeping only each player's
// score (2 bytes) while sorting: indexes (0-based) of the records, lowest
// total first, as SortByScore would put them.
std::vector<uint32_t> ScoreListOrder(ScoreReader& file);
// One line of the list: alias, score and date fields, each with its
// leading blanks removed, joined.
Text ScoreListLine(const ScoreRecord& record);

// Menu choice 3: the last round's winner. Before any round has ended the
// box says so instead.
void ShowLastWinner(Kit& kit);
// The line inside the winner's box.
Text WinnerLine(const std::optional<RoundWinner>& winner);

// Menu choice 4: help.txt page by page, then a centred prompt.
void ShowHelp(Kit& kit);

}  // namespace zm
