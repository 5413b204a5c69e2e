// The score file (score.dat): one record per player of the current round,
// read without a lock or updated under the sharing rule, which decides how
// the shared files are written when several nodes run the game in one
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
#include "game/score_record.h"
#include "platform/files.h"

namespace zm {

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
std::vector<ScoreRecord> ReadScoreRecords(const files::Directory& dir,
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
  explicit ScoreReader(const files::Directory& dir, std::string_view path = kScoreFileName);
  ScoreReader(const ScoreReader&) = delete;
  ScoreReader& operator=(const ScoreReader&) = delete;

  // One pass over the records from number 1.
  void Scan(const RecordVisitor& visit);
  // Record `number` (1-based); nullopt when the file holds no whole record
  // there (any more).
  std::optional<ScoreRecord> Read(size_t number);

 private:
  Text path_;
  files::Descriptor fd_;  // closed when the reader goes; none for a missing file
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
  files::Descriptor fd_;  // none for a missing file that is not to be made
};

}  // namespace zm
