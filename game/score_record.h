// One player's record of the score file (81 bytes: name, alias, score,
// date, the nine town flags), the names it is found by, and the rules that
// turn a total into captured towns and order the records by score.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "door/session/kit.h"

namespace zm {

// ---- Score record ----

// One field of a fixed-size record.
struct RecordField {
  size_t offset;
  size_t width;
};

inline constexpr size_t kScoreRecordSize = 81;
inline constexpr RecordField kPlayerNameField{0, 25};
inline constexpr RecordField kAliasField{25, 25};
inline constexpr RecordField kScoreField{50, 10};
inline constexpr RecordField kDateField{60, 12};
inline constexpr RecordField kTownFlagsField{72, 9};
inline constexpr int kTownCount = 9;
// Record numbers are 16-bit: a score file holds at most this many records,
// and one that is longer is refused (failure 63) without being read.
inline constexpr size_t kMaxScoreRecords = 32767;

// Totals are 16-bit; sums saturate at the limits instead of overflowing.
inline constexpr int32_t kMaxTotal = 32767;
inline constexpr int32_t kMinTotal = -32768;
int16_t SaturateTotal(int64_t value);

struct ScoreRecord {
  std::array<char, kScoreRecordSize> bytes{};

  static ScoreRecord FromBytes(std::string_view raw);  // first 81 bytes
  std::string_view Bytes() const { return {bytes.data(), bytes.size()}; }

  std::string_view Field(RecordField field) const {
    return Bytes().substr(field.offset, field.width);
  }
  // Left-aligned, padded with blanks, cut at the field's width.
  void SetField(RecordField field, std::string_view text);

  // The score field read as a number: leading blanks skipped, reading
  // stops at the first byte that is not part of a number (ten zero bytes
  // read as 0), rounded and held to the 16-bit range.
  int16_t Score() const;
  // A blank (or "-") and the digits, left-aligned in the 10-byte field.
  void SetScore(int16_t total);
  // Towns numbered 1 to 9.
  bool Captured(int town) const;
  void Capture(int town);
  bool AllCaptured() const;

  bool operator==(const ScoreRecord&) const = default;
};

// The player name as stored: the caller's name cut to 25 bytes.
Text StoredName(std::string_view user_name);
// The form every name comparison uses: cut to 25, trailing blanks removed,
// upper-cased. Both the one-turn-a-day check and the record search of the
// scoring use it, so a caller always finds the same record.
Text NameKey(std::string_view name);
bool IsPlayer(const ScoreRecord& record, std::string_view user_name);

// An alias as typed, made fit to be shown to every caller and written into
// the round file: bytes below 32 and byte 127 dropped, a double quote
// turned into an apostrophe, letters upper-cased, cut to 25. The colour
// code characters stay.
Text CleanAlias(std::string_view typed);

// A new player's record: name, alias, today's date and two blanks, nine
// "N" flags, and ten zero bytes in the score field (no turn finished yet).
ScoreRecord NewScoreRecord(std::string_view user_name, std::string_view alias,
                           std::string_view date);

// ---- Capture rules and ordering ----

// Towns 1 to n held for the total T: at most 100 holds town 1 (so any
// finished turn holds it), 101 to 999 two, then one more town for every
// full thousand up to all nine at 7000.
int TownsForTotal(int16_t total);
// Sets the flags of towns 1 to TownsForTotal(total) to "Y"; a flag already
// "Y" is never set back.
void ApplyCaptureRules(ScoreRecord& record, int16_t total);

// Orders the records by score, lowest first, exactly as the game's gap
// sort does: the gap halves from count / 2, and records with equal scores
// are swapped too, which fixes the order of equal totals. O(n log^2 n) for
// any scores.
void SortByScore(std::vector<ScoreRecord>& records);
// The same order without the records: position p of the result holds the
// index (into `scores`) of the record that SortByScore puts at p.
std::vector<uint32_t> ScoreOrder(const std::vector<int16_t>& scores);

}  // namespace zm
