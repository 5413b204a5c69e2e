// Fuzzes the word-list reader: any bytes must give days and problems, never
// a crash or a hang, and what it accepts must keep the rules it promises
// (days 1 to 31 once each, entries of at most 24 bytes, records padded to
// 24 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "game/word_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zm::WordList list = zm::ParseWordList(text);
  if (!list.ok()) return 0;
  std::set<int> days;
  for (const zm::WordListDay& d : list.days) {
    if (d.day < 1 || d.day > zm::kWordListDays || !days.insert(d.day).second ||
        d.word.empty() || d.word.size() > zm::kDayRecordSize ||
        d.antonyms.empty() || d.antonyms.size() > zm::kWordListMaxAntonyms) {
      std::abort();
    }
    for (const std::string& a : d.antonyms) {
      if (a.empty() || a.size() > zm::kDayRecordSize) std::abort();
    }
    if (zm::WordFileBytes(d).size() != zm::kDayRecordSize ||
        zm::AntonymFileBytes(d).size() !=
            d.antonyms.size() * zm::kDayRecordSize) {
      std::abort();
    }
  }
  return 0;
}
