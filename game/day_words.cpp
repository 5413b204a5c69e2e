#include "game/day_words.h"

#include <fcntl.h>

#include <string>

#include "door/session/text.h"
#include "game/file_io.h"
#include "game/score_record.h"

namespace zm {

using namespace game_io;

// An antonym list longer than a record number can count.
constexpr ReadLimit kAntonymReadLimit{kMaxScoreRecords * kDayRecordSize + kDayRecordSize - 1,
                                      63, "more records than an antonym list holds"};

// A day word file, which must exist: a missing one is failure 53.
files::Descriptor OpenDayFile(const files::Directory& dir, std::string_view name, Text& path) {
  path = dir.Resolve(name);
  return files::Descriptor(dir.OpenOrFail(path, O_RDONLY, kInstalledFile));
}

// ---- Day word files ----

int DayNumber(std::string_view date) {
  return int(ParseNumber(date.size() > 3 ? date.substr(3, 2) : std::string_view()));
}

Text WordFileName(int day) { return "ant" + NumberText(day) + ".dat"; }
Text AntonymFileName(int day) { return "anwd" + NumberText(day) + ".dat"; }

namespace {

Text DayRecord(std::string_view raw) {
  Text record = PadToWidth(raw, kDayRecordSize);
  for (char& c : record) {
    if (IsControlByte(c)) c = ' ';
  }
  return record;
}

}  // namespace

Text DayRecordBytes(std::string_view text) { return PadToWidth(text, kDayRecordSize); }

std::vector<Text> ParseDayRecords(std::string_view raw) {
  std::vector<Text> records;
  records.reserve(raw.size() / kDayRecordSize);
  for (size_t at = 0; at + kDayRecordSize <= raw.size(); at += kDayRecordSize) {
    records.push_back(DayRecord(raw.substr(at, kDayRecordSize)));
  }
  return records;
}

Text ParseWordOfTheDay(std::string_view raw) { return DayRecord(raw); }

Text ReadWordOfTheDay(const files::Directory& dir, int day) {
  Text path;
  files::Descriptor handle = OpenDayFile(dir, WordFileName(day), path);
  const std::string record = ReadUpTo(handle.get(), path, kDayRecordSize);
  if (record.size() < kDayRecordSize) ThrowShort(path, "no whole word record");
  return ParseWordOfTheDay(record);
}

std::vector<Text> ReadAntonyms(const files::Directory& dir, int day) {
  Text path;
  files::Descriptor handle = OpenDayFile(dir, AntonymFileName(day), path);
  std::vector<Text> records = ParseDayRecords(ReadAllFrom(handle.get(), path, kAntonymReadLimit));
  if (records.empty()) ThrowShort(path, "no whole antonym record");
  return records;
}

}  // namespace zm
