#include "game/score_record.h"

#include <algorithm>
#include <string>

#include "door/session/text.h"

namespace zm {

// ---- Score record ----

int16_t SaturateTotal(int64_t value) {
  return int16_t(std::clamp<int64_t>(value, kMinTotal, kMaxTotal));
}

ScoreRecord ScoreRecord::FromBytes(std::string_view raw) {
  ScoreRecord record;
  std::copy_n(raw.begin(), std::min(raw.size(), kScoreRecordSize),
              record.bytes.begin());
  return record;
}

void ScoreRecord::SetField(RecordField field, std::string_view text) {
  Text value = PadToWidth(text, field.width);
  std::copy(value.begin(), value.end(), bytes.begin() + long(field.offset));
}

int16_t ScoreRecord::Score() const {
  double value = ParseDecimal(Field(kScoreField));
  // RoundHalfEven already holds the value to 32 bits.
  return SaturateTotal(RoundHalfEven(value));
}

void ScoreRecord::SetScore(int16_t total) {
  SetField(kScoreField, SignedNumberText(total));
}

bool ScoreRecord::Captured(int town) const {
  return town >= 1 && town <= kTownCount &&
         bytes[kTownFlagsField.offset + size_t(town - 1)] != 'N';
}

void ScoreRecord::Capture(int town) {
  if (town >= 1 && town <= kTownCount) {
    bytes[kTownFlagsField.offset + size_t(town - 1)] = 'Y';
  }
}

bool ScoreRecord::AllCaptured() const {
  for (int town = 1; town <= kTownCount; ++town) {
    if (bytes[kTownFlagsField.offset + size_t(town - 1)] != 'Y') return false;
  }
  return true;
}

Text StoredName(std::string_view user_name) {
  return Text(user_name.substr(0, kPlayerNameField.width));
}

Text NameKey(std::string_view name) {
  return UpperAscii(TrimTrailingBlanks(name.substr(0, kPlayerNameField.width)));
}

bool IsPlayer(const ScoreRecord& record, std::string_view user_name) {
  return NameKey(record.Field(kPlayerNameField)) == NameKey(user_name);
}

Text CleanAlias(std::string_view typed) {
  Text out;
  for (char c : typed) {
    if (IsControlByte(c)) continue;
    out += c == '"' ? '\'' : c;
  }
  return UpperAscii(std::string_view(out).substr(0, kAliasField.width));
}

ScoreRecord NewScoreRecord(std::string_view user_name, std::string_view alias,
                           std::string_view date) {
  ScoreRecord record;
  record.SetField(kPlayerNameField, StoredName(user_name));
  record.SetField(kAliasField, alias);
  std::fill_n(record.bytes.begin() + long(kScoreField.offset),
              kScoreField.width, '\0');
  record.SetField(kDateField, date);
  record.SetField(kTownFlagsField, Text(kTownCount, 'N'));
  return record;
}

// ---- Capture rules and ordering ----

int TownsForTotal(int16_t total) {
  if (total <= 100) return 1;
  if (total < 1000) return 2;
  return std::min(kTownCount, 2 + total / 1000);
}

void ApplyCaptureRules(ScoreRecord& record, int16_t total) {
  for (int town = 1; town <= TownsForTotal(total); ++town) record.Capture(town);
}

std::vector<uint32_t> ScoreOrder(const std::vector<int16_t>& value) {
  // The order is that of the game's gap sort: for each gap from count / 2
  // down to 1 (halving), an insertion pass over every class of positions
  // that lie `gap` apart, in which a record moves left past every record
  // whose score is greater than or equal to its own. Within one class that
  // pass leaves the scores rising and equal scores in the reverse of their
  // order before the pass: a stable sort of the class read backwards. Done
  // that way each pass is n log n, whatever the scores are; the insertion
  // passes themselves are quadratic when many totals are equal.
  const size_t count = value.size();
  std::vector<uint32_t> order(count);  // order[p]: the record now at position p
  for (size_t i = 0; i < count; ++i) order[i] = uint32_t(i);
  std::vector<uint32_t> cls;
  for (size_t gap = count / 2; gap > 0; gap /= 2) {
    for (size_t first = 0; first < gap; ++first) {
      cls.clear();
      for (size_t p = first; p < count; p += gap) cls.push_back(order[p]);
      std::reverse(cls.begin(), cls.end());
      std::stable_sort(cls.begin(), cls.end(),
                       [&](uint32_t a, uint32_t b) { return value[a] < value[b]; });
      size_t k = 0;
      for (size_t p = first; p < count; p += gap) order[p] = cls[k++];
    }
  }
  return order;
}

void SortByScore(std::vector<ScoreRecord>& records) {
  std::vector<int16_t> value(records.size());
  for (size_t i = 0; i < records.size(); ++i) value[i] = records[i].Score();
  std::vector<ScoreRecord> sorted;
  sorted.reserve(records.size());
  for (uint32_t i : ScoreOrder(value)) sorted.push_back(std::move(records[i]));
  records = std::move(sorted);
}

}  // namespace zm
