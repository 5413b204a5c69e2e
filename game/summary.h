// The end-of-turn summary: the words this caller had accepted in this run,
// page by page, then two questions: the caller's town map, and today's whole
// antonym list. A caller with no accepted word gets a consolation line.
#pragma once

#include <string_view>
#include <vector>

#include "door/session/kit.h"
#include "game/score_record.h"

namespace zm {

inline constexpr size_t kWordsPerPage = 8;
inline constexpr size_t kAntonymsPerPage = 9;

// Runs the summary after a turn scored `record` on `date` ("mm-dd-yyyy",
// the turn's day, whose antonym file the list shows), then returns to the
// menu. `word_file` is this node's session word file.
void RunSummary(Kit& kit, std::string_view word_file, const ScoreRecord& record,
                std::string_view date);

// Splits `count` items into pages of `per_page`: the sizes of the pages.
std::vector<size_t> PageSizes(size_t count, size_t per_page);

}  // namespace zm
