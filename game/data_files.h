// The game's files in the door directory: the score file (one 81-byte record
// per player of the current round), the round file (the last round's winner),
// the session word file (this node's accepted words), and the two read-only
// word files of each day of the month. Also the sharing rule that decides
// how the shared files are written when several nodes run the game in one
// directory.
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

// ---- Small text helpers of the game's files ----

// Blanks (byte 32 only) removed from the end, the start, or both.
std::string_view TrimTrailingBlanks(std::string_view text);
std::string_view TrimLeadingBlanks(std::string_view text);
std::string_view TrimBlanks(std::string_view text);
// Exactly `width` bytes: cut, or padded with blanks.
Text PadToWidth(std::string_view text, size_t width);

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

// ---- Sharing rule ----

enum class SharingRule {
  kLockWholeFile,  // "Y": lock the whole file, write, unlock
  kNoLock,         // "N": write without locking
  kNoWrite,        // anything else: nothing is written
};
// From the first character of the node configuration's LockFiles line.
SharingRule SharingRuleFor(std::string_view lock_files);

// ---- Score file ----

inline constexpr std::string_view kScoreFileName = "score.dat";

// The records of a score file's bytes: length / 81 records, a trailing
// fragment ignored.
std::vector<ScoreRecord> ParseScoreRecords(std::string_view raw);
// Every record of the score file, read without a lock. A missing file has
// no records; a file longer than kMaxScoreRecords records is failure 63.
std::vector<ScoreRecord> ReadScoreRecords(
    std::string_view path = kScoreFileName);

// Called for each whole record of a scan in file order, with its number
// (1-based); the scan stops when it returns false.
using RecordVisitor = std::function<bool(size_t number, const ScoreRecord& record)>;

// The score file opened for reading without a lock, kept open until the
// reader goes (a score list reads the records of each page from it). The
// records are read a few hundred at a time, so memory never grows with the
// file. A missing file has no records; a file longer than kMaxScoreRecords
// records is failure 63, refused before a byte of it is read.
class ScoreReader {
 public:
  explicit ScoreReader(std::string_view path = kScoreFileName);
  ~ScoreReader();
  ScoreReader(const ScoreReader&) = delete;
  ScoreReader& operator=(const ScoreReader&) = delete;

  // One pass over the records from number 1.
  void Scan(const RecordVisitor& visit);
  // Record `number` (1-based); nullopt when the file holds no whole record
  // there (any more).
  std::optional<ScoreRecord> Read(size_t number);

 private:
  Text path_;
  int fd_ = -1;
};

// The score file opened for one update: counting, reading and writing all
// happen through this one descriptor, under one whole-file lock when the
// sharing rule says "Y", so two nodes never pick the same record number,
// never lose each other's update, and never write into a round that another
// node has just ended. A lock held by another node is waited out in steps
// of 2 seconds (RetryLocked), repeating only the lock attempt.
//
// The file is never deleted while the game runs: a round ends by cutting it
// to length 0 under the same lock, so every node keeps opening the one file
// that carries the lock. While a ScoreFile is open nothing else in the
// process may open and close the score file: closing any descriptor of a
// file drops the process's locks on it.
class ScoreFile {
 public:
  ScoreFile(Kit& kit, std::string_view path = kScoreFileName);
  ~ScoreFile();
  ScoreFile(const ScoreFile&) = delete;
  ScoreFile& operator=(const ScoreFile&) = delete;

  std::vector<ScoreRecord> ReadAll();
  // One pass over the records in chunks, as ScoreReader::Scan: finding one
  // record costs no more memory than a chunk.
  void Scan(const RecordVisitor& visit);
  size_t Count();
  // Writes record `number` (1-based; Count() + 1 appends). Returns false
  // when the sharing rule forbids writing.
  bool Write(size_t number, const ScoreRecord& record);
  // Ends the round's records: the file is cut to length 0. False when the
  // sharing rule forbids writing.
  bool Clear();
  SharingRule rule() const { return rule_; }

 private:
  SharingRule rule_;
  Text path_;
  int fd_ = -1;
};

// ---- Round file ----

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
void WriteRoundFile(const ScoreRecord& winner,
                    std::string_view path = kRoundFileName);
// Replaces the file at `path` with `data` whole or not at all: written to
// a name of this process's beside it, synced, renamed into place. Failures
// go to the error trap; the old file then stays as it was.
void ReplaceFile(std::string_view path, std::string_view data);
// The last round's winner from the file's bytes; nullopt when there is no
// winner to show: no file, an empty file, a first line without any double
// quote, or one whose two values are both missing or blank.
std::optional<RoundWinner> ParseRoundFile(std::string_view raw);
std::optional<RoundWinner> ReadRoundFile(
    std::string_view path = kRoundFileName);

// ---- Session word file ----

// Each node keeps its own file, "show" + node + ".dat" (show1.dat for
// node 1), so a node that starts up never empties another node's words and
// the summary only ever shows this caller's words. Bytes of the node id
// other than letters, digits, "-" and "_" become "_".
Text SessionWordFileName(std::string_view node_id);
// Leaves the file existing and empty.
void EmptySessionWordFile(std::string_view path);
// The line appended for one entry: the entry exactly as typed, in double
// quotes, CR LF. A CR or LF inside the entry (never typed by InputField)
// would split the line, so each becomes a blank.
Text SessionWordLine(std::string_view entry);
// Appends the entry under the sharing rule. Returns false when the rule
// forbids writing.
bool AppendSessionWord(Kit& kit, std::string_view path, std::string_view entry);
// The entries in the order they were written. Each line gives one value:
// between its first and its last double quote (so a quote typed inside an
// entry comes back), or the whole line when it holds fewer than two quotes.
// Empty lines give nothing.
std::vector<Text> ParseSessionWords(std::string_view raw);
std::vector<Text> ReadSessionWords(std::string_view path);

// ---- Day word files ----

inline constexpr size_t kDayRecordSize = 24;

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
Text ReadWordOfTheDay(int day);
std::vector<Text> ReadAntonyms(int day);

}  // namespace zm
