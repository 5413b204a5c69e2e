#include "game/word_list.h"

#include "door/session/session.h"
#include "door/session/text.h"
#include "platform/files.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

namespace zm {
namespace {

constexpr std::string_view kBlanks = " ";

bool StartsWithDay(std::string_view s) {
  return s.size() >= 3 && UpperAscii(s.substr(0, 3)) == "DAY";
}

// A header is "day", optional blanks, then a digit or a sign: "day 7: HOT".
// Anything else that starts with the letters (DAYTIME, DAY, DAYS) is an
// antonym line.
bool IsDayHeader(std::string_view s) {
  if (!StartsWithDay(s)) return false;
  const size_t at = s.find_first_not_of(kBlanks, 3);
  if (at == std::string_view::npos) return false;
  const char c = s[at];
  return (c >= '0' && c <= '9') || c == '-' || c == '+';
}

std::string Hex(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", c);
  return buf;
}

class Parser {
 public:
  WordList Run(std::string_view text) {
    int line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view raw = text.substr(pos, end - pos);
      pos = end + 1;
      ++line_no;
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      if (line_no == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") {
        raw.remove_prefix(3);
      }
      Line(line_no, raw);
    }
    Finish();
    std::stable_sort(list_.errors.begin(), list_.errors.end(),
                     [](const WordListProblem& a, const WordListProblem& b) {
                       return a.line < b.line;
                     });
    return std::move(list_);
  }

 private:
  void Error(int line, std::string message) {
    list_.errors.push_back({line, std::move(message)});
  }

  void Line(int line_no, std::string_view raw) {
    std::string text(raw);
    std::replace(text.begin(), text.end(), '\t', ' ');
    const std::string_view body = TrimBlanks(text);
    if (body.empty() || body.front() == '#') return;
    // Comments may hold anything; words are plain ASCII, because the game
    // compares them with what the caller types, upper-casing only a to z.
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 32 || c > 126) {
        Error(line_no, "byte " + Hex(c) + " at column " +
                           std::to_string(i + 1) +
                           " is not plain ASCII; words may hold only "
                           "letters, digits, blanks and punctuation");
        return;
      }
    }
    if (IsDayHeader(body)) {
      Header(line_no, body);
    } else {
      Antonyms(line_no, body);
    }
  }

  // "day N: WORD"
  void Header(int line_no, std::string_view s) {
    // Antonyms after a bad header belong to no day; the header's error
    // stands for them.
    current_ = kNoDay;
    header_seen_ = true;
    size_t at = s.find_first_not_of(kBlanks, 3);
    const size_t digits_end = s.find_first_not_of("+-0123456789", at);
    const std::string_view number = s.substr(at, digits_end - at);
    at = s.find_first_not_of(kBlanks, digits_end);
    if (at == std::string_view::npos || s[at] != ':') {
      Error(line_no, "a day starts with \"day N: WORD\"; the ':' after the "
                     "day number is missing");
      return;
    }
    const std::string_view word = TrimBlanks(s.substr(at + 1));
    const bool numeric =
        !number.empty() && number.size() <= 3 &&
        number.find_first_not_of("0123456789") == std::string_view::npos;
    const int day = numeric ? std::stoi(std::string(number)) : 0;
    if (day < 1 || day > kWordListDays) {
      Error(line_no, "day number \"" + std::string(number) +
                         "\" is not a day of the month (1 to 31)");
      return;
    }
    if (auto seen = first_line_of_day_.find(day);
        seen != first_line_of_day_.end()) {
      Error(line_no, "day " + std::to_string(day) + " is given twice (first at line " +
                         std::to_string(seen->second) + ")");
      return;
    }
    if (word.empty()) {
      Error(line_no, "day " + std::to_string(day) + " has no word of the day");
      return;
    }
    if (word.find(',') != std::string_view::npos) {
      Error(line_no, "day " + std::to_string(day) +
                         ": the word of the day is one entry; its antonyms "
                         "go on the lines below");
      return;
    }
    if (!EntryOk(line_no, word)) return;
    first_line_of_day_[day] = line_no;
    list_.days.push_back({day, line_no, std::string(word), {}});
    current_ = list_.days.size() - 1;
    seen_.clear();
  }

  void Antonyms(int line_no, std::string_view s) {
    if (!header_seen_ && !orphans_reported_) {
      Error(line_no, "antonyms before the first \"day N: WORD\" line");
      orphans_reported_ = true;
    }
    size_t pos = 0;
    while (pos <= s.size()) {
      size_t comma = s.find(',', pos);
      if (comma == std::string_view::npos) comma = s.size();
      const std::string_view entry = TrimBlanks(s.substr(pos, comma - pos));
      pos = comma + 1;
      if (entry.empty() || !EntryOk(line_no, entry) || current_ == kNoDay) {
        continue;
      }
      WordListDay& day = list_.days[current_];
      const std::string key = UpperAscii(entry);
      if (key == UpperAscii(day.word)) {
        Error(line_no, "\"" + std::string(entry) +
                           "\" is the word of the day itself");
        continue;
      }
      if (auto seen = seen_.find(key); seen != seen_.end()) {
        Error(line_no, "\"" + std::string(entry) + "\" is listed twice for day " +
                           std::to_string(day.day) + " (first at line " +
                           std::to_string(seen->second) + ")");
        continue;
      }
      seen_[key] = line_no;
      day.antonyms.emplace_back(entry);
    }
  }

  bool EntryOk(int line_no, std::string_view entry) {
    if (entry.size() > kDayRecordSize) {
      Error(line_no, "\"" + std::string(entry) + "\" is " +
                         std::to_string(entry.size()) +
                         " characters long; at most 24 fit a record");
      return false;
    }
    if (entry.find(':') != std::string_view::npos) {
      Error(line_no, "\"" + std::string(entry) +
                         "\" holds a ':'; a day starts with \"day N: WORD\"");
      return false;
    }
    return true;
  }

  void Finish() {
    if (list_.days.empty() && list_.errors.empty()) {
      Error(0, "the list holds no day (a day starts with \"day N: WORD\")");
      return;
    }
    for (const WordListDay& d : list_.days) {
      const std::string name =
          "day " + std::to_string(d.day) + " (" + d.word + ")";
      if (d.antonyms.empty()) {
        Error(d.line, name + " has no antonyms");
      } else if (d.antonyms.size() > kWordListMaxAntonyms) {
        Error(d.line, name + " has " + std::to_string(d.antonyms.size()) +
                          " antonyms; a day holds at most 400");
      }
    }
    std::string missing;
    for (int day = 1; day <= kWordListDays; ++day) {
      if (first_line_of_day_.count(day) == 0) {
        missing += (missing.empty() ? "" : ", ") + std::to_string(day);
      }
    }
    if (!missing.empty()) {
      list_.warnings.push_back(
          {0, "no entry for day " + missing +
                  "; no word files are written for it, and the game shows an "
                  "empty word on that day"});
    }
  }

  WordList list_;
  static constexpr size_t kNoDay = size_t(-1);
  size_t current_ = kNoDay;  // index of the day that antonym lines belong to
  std::map<int, int> first_line_of_day_;
  std::map<std::string, int> seen_;  // upper-cased entries of the current day
  bool header_seen_ = false;       // any "day" line, good or bad
  bool orphans_reported_ = false;  // antonyms before it, reported once
};

// The name under which `name` already exists in `dir`, ignoring ASCII case,
// so that rebuilding never leaves two spellings of one file behind; `name`
// itself when there is none.
std::string ExistingSpelling(const files::Directory& dir, const std::string& name) {
  for (const std::string& found : dir.List()) {
    if (found != name && UpperAscii(found) == UpperAscii(name)) return found;
  }
  return name;
}

}  // namespace

WordList ParseWordList(std::string_view text) { return Parser().Run(text); }

std::string FormatProblem(std::string_view file, const WordListProblem& p) {
  std::string out(file);
  if (p.line > 0) out += ":" + std::to_string(p.line);
  return out + ": " + p.message;
}

std::string WordFileBytes(const WordListDay& day) {
  return DayRecordBytes(day.word);
}

std::string AntonymFileBytes(const WordListDay& day) {
  std::string bytes;
  bytes.reserve(day.antonyms.size() * kDayRecordSize);
  for (const std::string& a : day.antonyms) bytes += DayRecordBytes(a);
  return bytes;
}

bool WriteDayWordFiles(const WordList& list, const std::string& dir,
                       std::string& error) {
  if (!list.ok()) {
    error = "the word list has errors; no file was written";
    return false;
  }
  std::optional<files::Directory> base;
  try {
    base.emplace(dir);
  } catch (const Failure&) {
    error = dir + ": not a directory";
    return false;
  }
  for (const WordListDay& d : list.days) {
    const std::pair<std::string, std::string> files[] = {
        {WordFileName(d.day), WordFileBytes(d)},
        {AntonymFileName(d.day), AntonymFileBytes(d)},
    };
    for (const auto& [name, bytes] : files) {
      // Each file is replaced whole or not at all.
      try {
        base->ReplaceFile(ExistingSpelling(*base, name), bytes);
      } catch (const Failure& failure) {
        // The failure names the file inside `dir`; the sysop gets the whole path.
        error = dir + (dir.ends_with('/') ? "" : "/") + failure.what();
        return false;
      }
    }
  }
  return true;
}

}  // namespace zm
