#include "game/score_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "game/error_trap.h"
#include "game/file_io.h"

namespace zm {

using namespace game_io;

// A score file longer than this many records cannot be the round's: a
// record number is a 16-bit count. Refused before a byte of it is read.
constexpr ReadLimit kScoreReadLimit{kMaxScoreRecords * kScoreRecordSize + kScoreRecordSize - 1,
                                    63, "more records than a score file holds"};

// ---- Sharing rule ----

SharingRule SharingRuleFor(std::string_view lock_files) {
  if (lock_files.empty()) return SharingRule::kNoWrite;
  if (lock_files[0] == 'Y') return SharingRule::kLockWholeFile;
  if (lock_files[0] == 'N') return SharingRule::kNoLock;
  return SharingRule::kNoWrite;
}

// ---- Score file ----

std::vector<ScoreRecord> ParseScoreRecords(std::string_view raw) {
  std::vector<ScoreRecord> records;
  records.reserve(raw.size() / kScoreRecordSize);
  for (size_t at = 0; at + kScoreRecordSize <= raw.size();
       at += kScoreRecordSize) {
    records.push_back(ScoreRecord::FromBytes(raw.substr(at, kScoreRecordSize)));
  }
  return records;
}

namespace {

// Records read at a time by a scan: about 40 KB.
constexpr size_t kScanRecords = 512;

// One pass over the records of the open score file, a chunk at a time. The
// size bound is the one ReadAllFrom keeps: a file that is too long is
// refused before a byte is read, one that grows past it meanwhile when the
// scan reaches the record too many.
void ScanRecords(int fd, const Text& path, const RecordVisitor& visit) {
  const off_t size = FileSize(fd, path);
  if (size_t(size) > kScoreReadLimit.bytes) ThrowTooLong(path, size, kScoreReadLimit);
  std::vector<char> chunk(kScanRecords * kScoreRecordSize);
  size_t number = 1;
  for (off_t offset = 0;; offset += off_t(chunk.size())) {
    const size_t got = ReadInto(fd, path, chunk.data(), chunk.size(), offset);
    for (size_t at = 0; at + kScoreRecordSize <= got; at += kScoreRecordSize, ++number) {
      if (number > kMaxScoreRecords) {
        ThrowTooLong(path, offset + off_t(at + kScoreRecordSize), kScoreReadLimit);
      }
      if (!visit(number, ScoreRecord::FromBytes({chunk.data() + at, kScoreRecordSize}))) return;
    }
    if (got < chunk.size()) return;  // the end; a trailing fragment is no record
  }
}

std::optional<ScoreRecord> ReadRecord(int fd, const Text& path, size_t number) {
  if (fd < 0 || number < 1 || number > kMaxScoreRecords) return std::nullopt;
  char raw[kScoreRecordSize];
  const off_t offset = off_t((number - 1) * kScoreRecordSize);
  if (ReadInto(fd, path, raw, sizeof raw, offset) < sizeof raw) return std::nullopt;
  return ScoreRecord::FromBytes({raw, sizeof raw});
}

}  // namespace

ScoreReader::ScoreReader(const files::Directory& dir, std::string_view path)
    : path_(dir.Resolve(path)), fd_(dir.OpenIfPresent(path_, O_RDONLY, kOwnFile).value_or(-1)) {}

void ScoreReader::Scan(const RecordVisitor& visit) {
  if (fd_.get() >= 0) ScanRecords(fd_.get(), path_, visit);
}

std::optional<ScoreRecord> ScoreReader::Read(size_t number) {
  return ReadRecord(fd_.get(), path_, number);
}

std::vector<ScoreRecord> ReadScoreRecords(const files::Directory& dir, std::string_view path) {
  std::optional<std::string> raw = ReadFileIfPresent(dir, path, kScoreReadLimit);
  return raw ? ParseScoreRecords(*raw) : std::vector<ScoreRecord>();
}

ScoreFile::ScoreFile(Kit& kit, std::string_view path)
    : rule_(SharingRuleFor(kit.lock_files)), path_(kit.directory().Resolve(path)) {
  const files::Directory& dir = kit.directory();
  if (rule_ == SharingRule::kNoWrite) {
    // Nothing is written: read what is there, create nothing.
    fd_ = files::Descriptor(dir.OpenIfPresent(path_, O_RDONLY, kOwnFile).value_or(-1));
    return;
  }
  // Held by the member from the open on: a session that ends while the lock
  // is awaited closes it on the way out.
  fd_ = files::Descriptor(dir.OpenOrFail(path_, O_RDWR | O_CREAT));
  if (rule_ == SharingRule::kLockWholeFile) {
    RetryLocked(kit, [&] { LockWholeFile(fd_.get(), path_); });
  }
}

ScoreFile::~ScoreFile() {
  if (fd_.get() >= 0 && rule_ == SharingRule::kLockWholeFile) UnlockWholeFile(fd_.get());
}

std::vector<ScoreRecord> ScoreFile::ReadAll() {
  if (fd_.get() < 0) return {};
  return ParseScoreRecords(ReadAllFrom(fd_.get(), path_, kScoreReadLimit));
}

void ScoreFile::Scan(const RecordVisitor& visit) {
  if (fd_.get() >= 0) ScanRecords(fd_.get(), path_, visit);
}

size_t ScoreFile::Count() {
  if (fd_.get() < 0) return 0;
  return size_t(FileSize(fd_.get(), path_)) / kScoreRecordSize;
}

bool ScoreFile::Write(size_t number, const ScoreRecord& record) {
  if (rule_ == SharingRule::kNoWrite || fd_.get() < 0) return false;
  if (number < 1) throw Failure(63, path_ + ": record number 0");
  if (number > kMaxScoreRecords) throw Failure(63, path_ + ": record number " + std::to_string(number));
  WriteWhole(fd_.get(), record.Bytes(), off_t((number - 1) * kScoreRecordSize), path_);
  return true;
}

bool ScoreFile::Clear() {
  if (rule_ == SharingRule::kNoWrite || fd_.get() < 0) return false;
  files::Truncate(fd_.get(), 0, path_);
  return true;
}

}  // namespace zm
