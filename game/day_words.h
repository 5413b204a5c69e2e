// The two read-only word files of each day of the month (ant<N>.dat: the
// word of the day as record 1; anwd<N>.dat: one record per antonym) and
// their 24-byte record, which the game reads and mkwords writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "door/session/kit.h"
#include "platform/files.h"

namespace zm {

inline constexpr size_t kDayRecordSize = 24;

// One record as written: the text left-aligned, cut or padded with blanks
// to 24 bytes.
Text DayRecordBytes(std::string_view text);

// The day of the month from characters 4 and 5 of "mm-dd-yyyy", as a
// number without a leading zero.
int DayNumber(std::string_view date);
// "ant" + N + ".dat" and "anwd" + N + ".dat".
Text WordFileName(int day);
Text AntonymFileName(int day);

// The records of a day word file's bytes: length / 24 records (a trailing
// fragment ignored), each 24 bytes with every control byte (below 32, or
// 127) shown as a blank, so a file padded with zero bytes still matches.
std::vector<Text> ParseDayRecords(std::string_view raw);
// Record 1 of the bytes: the first 24 bytes (control bytes shown as blanks
// as above), padded with blanks when the file is shorter; an empty file
// gives 24 blanks, an empty word.
Text ParseWordOfTheDay(std::string_view raw);

// The day's word and its antonym list. The files are installed with the
// game and never written: a missing one is failure 53 (File Not Found), and
// one without a whole record (an ant file shorter than 24 bytes, an anwd
// file shorter than one record) is failure 62 (Input Past End of File), so
// the sysop learns of it instead of the caller meeting an empty word. An
// antonym list longer than kMaxScoreRecords records is failure 63.
Text ReadWordOfTheDay(const files::Directory& dir, int day);
std::vector<Text> ReadAntonyms(const files::Directory& dir, int day);

}  // namespace zm
