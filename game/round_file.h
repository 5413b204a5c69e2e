// The round file (round.dat): the last round's winner, one line of quoted
// values, replaced whole when a round ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "door/session/kit.h"
#include "game/score_record.h"
#include "platform/files.h"

namespace zm {

inline constexpr std::string_view kRoundFileName = "round.dat";

struct RoundWinner {
  Text alias;  // as stored, trailing blanks kept
  Text score;  // as stored, begins with a blank
};

// One line of values, each enclosed in double quotes, separated by commas,
// ended by CR LF.
Text QuotedLine(const std::vector<std::string_view>& values);
// The values of one line the way they were written: a value that begins
// with a double quote runs to the next double quote; an unquoted value runs
// to the next comma. Blanks inside quotes are kept.
std::vector<Text> ParseQuotedValues(std::string_view line);

// The winner's line: the alias field (25 bytes, a double quote turned into
// an apostrophe so the line reads back) and the score field (10 bytes).
Text RoundFileLine(const ScoreRecord& winner);
// Truncates and writes the round file.
void WriteRoundFile(const files::Directory& dir, const ScoreRecord& winner,
                    std::string_view path = kRoundFileName);
// The last round's winner from the file's bytes; nullopt when there is no
// winner to show: no file, an empty file, a first line without any double
// quote, or one whose two values are both missing or blank.
std::optional<RoundWinner> ParseRoundFile(std::string_view raw);
std::optional<RoundWinner> ReadRoundFile(const files::Directory& dir,
                                         std::string_view path = kRoundFileName);

}  // namespace zm
