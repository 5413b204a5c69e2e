#include "game/round_file.h"

#include <fcntl.h>

#include <string>

#include "door/session/text.h"
#include "game/file_io.h"

namespace zm {

using namespace game_io;

// Only the first line of the round file is read.
constexpr size_t kRoundReadLimit = 4096;

// ---- Round file ----

Text QuotedLine(const std::vector<std::string_view>& values) {
  Text line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    line += '"';
    line += values[i];
    line += '"';
  }
  line += kLineEnd;
  return line;
}

std::vector<Text> ParseQuotedValues(std::string_view line) {
  std::vector<Text> values;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) close = line.size();
      values.emplace_back(line.substr(i + 1, close - i - 1));
      // Anything between the closing quote and the comma is dropped.
      size_t comma = line.find(',', close);
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    } else {
      size_t comma = line.find(',', i);
      std::string_view value = line.substr(
          i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
      values.emplace_back(TrimTrailingBlanks(value));
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    }
  }
  return values;
}

Text RoundFileLine(const ScoreRecord& winner) {
  Text alias(winner.Field(kAliasField));
  std::replace(alias.begin(), alias.end(), '"', '\'');
  Text score(winner.Field(kScoreField));
  std::replace(score.begin(), score.end(), '"', '\'');
  return QuotedLine({alias, score});
}

void WriteRoundFile(const files::Directory& dir, const ScoreRecord& winner,
                    std::string_view path) {
  // A full disk or a crash while writing leaves the last winner as it was.
  dir.ReplaceFile(path, RoundFileLine(winner));
}

std::optional<RoundWinner> ParseRoundFile(std::string_view raw) {
  std::string_view line = raw.substr(0, raw.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find('"') == std::string_view::npos) return std::nullopt;
  std::vector<Text> values = ParseQuotedValues(line);
  values.resize(2);
  if (TrimBlanks(values[0]).empty() && TrimBlanks(values[1]).empty()) {
    return std::nullopt;
  }
  return RoundWinner{values[0], values[1]};
}

std::optional<RoundWinner> ReadRoundFile(const files::Directory& dir, std::string_view path) {
  Text resolved = dir.Resolve(path);
  std::optional<int> fd = dir.OpenIfPresent(resolved, O_RDONLY, kOwnFile);
  if (!fd) return std::nullopt;
  files::Descriptor handle(*fd);
  return ParseRoundFile(ReadUpTo(*fd, resolved, kRoundReadLimit));
}

}  // namespace zm
