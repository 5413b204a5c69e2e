// The sysop's word list: one plain text file that holds the word of the day
// and its accepted antonyms for every day of the month, and the two day
// word files of each day built from it (ant<N>.dat: the word of the day as
// record 1; anwd<N>.dat: one record per antonym; 24-byte records, padded
// with blanks). The game only reads the day word files; the mkwords tool
// builds them from the list.
//
// The list's form (documented for the sysop at the top of data/words.txt):
//
//   # a comment line
//   day 1: HOT
//       COLD, COLDER, COLDEST,
//       CHILLY, FROZEN
//
// Every problem is reported with its line number, and a list with any error
// writes nothing, so a half-edited list never replaces good files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "game/day_words.h"

namespace zm {

inline constexpr int kWordListDays = 31;
// A day's list is kept within 400 entries: more than any word has, and a
// bound on what one turn has to remember.
inline constexpr size_t kWordListMaxAntonyms = 400;

struct WordListDay {
  int day = 0;         // 1 to 31
  int line = 0;        // line of its "day" header
  std::string word;    // the word of the day as written
  std::vector<std::string> antonyms;  // in list order, as written
};

struct WordListProblem {
  int line = 0;  // 1-based; 0 for a problem of the whole list
  std::string message;
};

struct WordList {
  std::vector<WordListDay> days;  // in the order of the file
  std::vector<WordListProblem> errors;
  std::vector<WordListProblem> warnings;  // days left out

  bool ok() const { return errors.empty(); }
};

// Reads the list's text. CR LF and LF line ends, a UTF-8 byte order mark at
// the start and tabs (read as blanks) are accepted. Errors: a malformed day
// header, a day number outside 1 to 31 or given twice, more than 31 days,
// an empty word of the day, an entry longer than 24 characters, a byte that
// is not printable ASCII, an antonym before the first day, an antonym given
// twice in one day (compared in upper case), a day without antonyms or with
// more than 400.
WordList ParseWordList(std::string_view text);

// "file:line: message", or "file: message" for line 0.
std::string FormatProblem(std::string_view file, const WordListProblem& p);

// The bytes of ant<N>.dat (one record) and anwd<N>.dat (one per antonym).
std::string WordFileBytes(const WordListDay& day);
std::string AntonymFileBytes(const WordListDay& day);
// Their names: WordFileName and AntonymFileName (game/day_words.h).

// Writes the two files of every day of a list without errors into `dir`
// (which must exist), each through a temporary file renamed into place.
// Returns false and sets `error` when the list has errors or a file cannot
// be written.
bool WriteDayWordFiles(const WordList& list, const std::string& dir,
                       std::string& error);

}  // namespace zm
