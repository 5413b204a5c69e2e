// The score bulletins a BBS shows in its bulletin menu or puts on its web
// site: the current round's players, highest total first, and the last
// round's winner, as scores.ans (the in-game score list's colours and double
// frame), scores.asc (plain text) and scores.html (a static page, the frame
// art in UTF-8). Written after every turn that writes a record and by
// `zorvo --bulletin`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/score_record.h"
#include "game/round_file.h"
#include "game/score_file.h"
#include "platform/files.h"

namespace zm {

inline constexpr std::string_view kBulletinAnsiName = "scores.ans";
inline constexpr std::string_view kBulletinAsciiName = "scores.asc";
inline constexpr std::string_view kBulletinHtmlName = "scores.html";
// The most players a bulletin lists; a line tells how many more there are.
inline constexpr size_t kBulletinPlayers = 100;

// One player of the list as the bulletins and `zorvo --players` show it.
struct RankedPlayer {
  size_t rank;  // players with equal totals share a rank
  ScoreRecord record;
};

// The records in the order of the in-game score list, highest total first
// (the game's gap sort read from its end), with their ranks.
std::vector<RankedPlayer> RankPlayers(std::vector<ScoreRecord> records);

// The first `count` players of RankPlayers' order, from one pass over the
// file that keeps only each player's score (2 bytes) for the sort; the
// listed records are then read by number. A record gone since (another node
// ended the round) is left out.
struct TopPlayers {
  std::vector<RankedPlayer> players;
  size_t unlisted = 0;  // players after those listed
};
TopPlayers ReadTopPlayers(ScoreReader& file, size_t count);

struct BulletinData {
  std::vector<RankedPlayer> players;
  size_t unlisted = 0;  // players of the round after those in `players`
  std::optional<RoundWinner> winner;
  Text written_at;  // "mm-dd-yyyy hh:mm:ss"
};

Text BulletinAnsi(const BulletinData& data);
Text BulletinAscii(const BulletinData& data);
// The text with &, <, >, " and ' as HTML character references.
std::string HtmlEscaped(std::string_view utf8);
// UTF-8; every byte that came from a record is HTML-escaped.
std::string BulletinHtml(const BulletinData& data);

// The three bulletins for these records and the round file's winner,
// written whole to temporaries beside their names and synced, then put in
// place together by Place(): a failure while they are written (a full disk,
// the file-size limit) leaves every bulletin as it was and no temporary
// behind. Failures go to the caller as Failure.
class StagedBulletins {
 public:
  StagedBulletins(const files::Directory& dir, const std::vector<ScoreRecord>& records,
                  std::string_view written_at);
  // The same for players already ranked (ReadTopPlayers).
  StagedBulletins(const files::Directory& dir, TopPlayers top, std::string_view written_at);
  // Renames the three into place.
  void Place();

 private:
  struct Staged {
    std::string name;
    files::NewFile file;
  };
  std::vector<Staged> staged_;
};

// Replaces the three bulletins in `dir` as StagedBulletins does.
void WriteBulletins(const files::Directory& dir, const std::vector<ScoreRecord>& records,
                    std::string_view written_at);
// The same for the score file as it is, read without a lock and a few
// hundred records at a time: memory does not grow with the file.
void WriteBulletins(const files::Directory& dir, std::string_view written_at);

}  // namespace zm
