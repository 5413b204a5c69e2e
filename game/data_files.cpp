#include "game/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "game/error_trap.h"
#include "platform/files.h"

namespace zm {

namespace {

// ---- Descriptors and errors ----

[[noreturn]] void ThrowErrno(std::string_view what, int err) {
  throw Failure(files::FailureForErrno(err),
                Text(what) + ": " + std::strerror(err));
}

// Closes the descriptor when it goes out of scope (a session that ends while
// a lock is awaited unwinds through here).
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() { Reset(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The files the game writes (score, round, session words) are followed
// through a link only into the door directory; the installed files it only
// reads (day words) are followed anywhere. Either way a FIFO, a directory or
// a device is refused, never waited on.
constexpr files::Links kOwnFile = files::Links::kStayInside;
constexpr files::Links kInstalledFile = files::Links::kFollow;

// The descriptor, or nullopt when the name does not exist and `flags` do not
// create it; every other failure and every refusal goes to the error trap.
std::optional<int> OpenIfPresent(const Text& path, int flags, files::Links links) {
  files::DoorFile file = files::OpenDoorFile(path, flags, links);
  if (file.ok()) return file.fd;
  if (file.refusal.empty() && file.error == ENOENT && !(flags & O_CREAT)) return std::nullopt;
  throw Failure(file.FailureNumber(), file.Describe(path));
}

int OpenOrFail(const Text& path, int flags, files::Links links = kOwnFile) {
  std::optional<int> fd = OpenIfPresent(path, flags, links);
  if (!fd) ThrowErrno(path, ENOENT);
  return *fd;
}

off_t FileSize(int fd, const Text& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowErrno(path, errno);
  return st.st_size;
}

// One read of up to `size` bytes at `offset`; 0 at the end of the file.
size_t ReadSome(int fd, const Text& path, char* buffer, size_t size, off_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, offset);
    if (n >= 0) return size_t(n);
    if (errno != EINTR) ThrowErrno(path, errno);
  }
}

// Fills `buffer` from `offset`; fewer bytes only at the end of the file.
size_t ReadInto(int fd, const Text& path, char* buffer, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    const size_t n = ReadSome(fd, path, buffer + got, size - got, offset + off_t(got));
    if (n == 0) break;
    got += n;
  }
  return got;
}

// The bytes from `offset`, at most `limit` of them.
std::string ReadUpTo(int fd, const Text& path, size_t limit, off_t offset = 0) {
  std::string data;
  char buffer[8192];
  while (data.size() < limit) {
    const size_t n = ReadSome(fd, path, buffer, std::min(sizeof buffer, limit - data.size()), offset);
    if (n == 0) break;
    data.append(buffer, n);
    offset += off_t(n);
  }
  return data;
}

// The most a file read whole may hold, and the failure when it holds more.
struct ReadLimit {
  size_t bytes;
  int failure;
  std::string_view why;
};

[[noreturn]] void ThrowTooLong(const Text& path, off_t size, const ReadLimit& limit) {
  throw Failure(limit.failure, path + ": " + std::to_string(size) + " bytes, " + Text(limit.why));
}

// The whole file, refused without reading it when it is longer than the
// limit (a file that grows meanwhile is caught by reading one byte more).
std::string ReadAllFrom(int fd, const Text& path, const ReadLimit& limit) {
  const off_t size = FileSize(fd, path);
  if (size_t(size) > limit.bytes) ThrowTooLong(path, size, limit);
  std::string data = ReadUpTo(fd, path, limit.bytes + 1);
  if (data.size() > limit.bytes) ThrowTooLong(path, off_t(data.size()), limit);
  return data;
}

// Writes all of `data` at `offset` (or at the end, for a descriptor opened
// with O_APPEND). A write that fails part way is undone: the bytes it
// covered are put back and the file is cut to the length it had, so the
// file is left exactly as it was, then the failure goes to the error trap.
void WriteWhole(int fd, std::string_view data, off_t offset, const Text& path) {
  const off_t old_size = FileSize(fd, path);
  const bool append = (::fcntl(fd, F_GETFL) & O_APPEND) != 0;
  if (append) offset = old_size;
  // What the write will cover of the old bytes.
  const std::string old_bytes =
      offset < old_size ? ReadUpTo(fd, path, std::min(data.size(), size_t(old_size - offset)), offset)
                        : std::string();
  std::string_view rest = data;
  off_t at = offset;
  while (!rest.empty()) {
    ssize_t n = append ? ::write(fd, rest.data(), rest.size())
                       : ::pwrite(fd, rest.data(), rest.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      if (!old_bytes.empty()) (void)::pwrite(fd, old_bytes.data(), old_bytes.size(), offset);
      while (::ftruncate(fd, old_size) != 0 && errno == EINTR) {
      }
      ThrowErrno(path, err);
    }
    rest.remove_prefix(size_t(n));
    at += n;
  }
}

// A whole-file write lock. Held by another process: failure 70, which
// RetryLocked waits out.
void LockWholeFile(int fd, const Text& path) {
  if (files::TryLockWhole(fd)) return;
  int err = errno;
  if (err == EAGAIN || err == EACCES) {
    throw Failure(kLockedFailure, path + " is locked by another node");
  }
  ThrowErrno(path, err);
}

void UnlockWholeFile(int fd) { files::UnlockWhole(fd); }

// The whole of one of the game's own files; nullopt when it does not exist.
std::optional<std::string> ReadFileIfPresent(std::string_view name, const ReadLimit& limit) {
  Text path = files::Resolve(name);
  std::optional<int> fd = OpenIfPresent(path, O_RDONLY, kOwnFile);
  if (!fd) return std::nullopt;
  FileHandle handle(*fd);
  return ReadAllFrom(*fd, path, limit);
}

// A score file longer than this many records cannot be the round's: a
// record number is a 16-bit count. Refused before a byte of it is read.
constexpr ReadLimit kScoreReadLimit{kMaxScoreRecords * kScoreRecordSize + kScoreRecordSize - 1,
                                    63, "more records than a score file holds"};
// The session words of one run: at most a few hundred lines a turn.
constexpr ReadLimit kWordsReadLimit{1 << 20, 7, "more than the session's words can fill"};
// Only the first line of the round file is read.
constexpr size_t kRoundReadLimit = 4096;
// An antonym list longer than a record number can count.
constexpr ReadLimit kAntonymReadLimit{kMaxScoreRecords * kDayRecordSize + kDayRecordSize - 1,
                                      63, "more records than an antonym list holds"};

// A day word file, which must exist: a missing one is failure 53.
FileHandle OpenDayFile(std::string_view name, Text& path) {
  path = files::Resolve(name);
  return FileHandle(OpenOrFail(path, O_RDONLY, kInstalledFile));
}

[[noreturn]] void ThrowShort(const Text& path, std::string_view what) {
  throw Failure(62, path + ": " + Text(what));
}

bool IsControlByte(char c) { return uint8_t(c) < 32 || uint8_t(c) == 127; }

}  // namespace

// ---- Text helpers ----


std::string_view TrimTrailingBlanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view TrimLeadingBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view TrimBlanks(std::string_view text) {
  return TrimLeadingBlanks(TrimTrailingBlanks(text));
}

Text PadToWidth(std::string_view text, size_t width) {
  Text out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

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

ScoreReader::ScoreReader(std::string_view path) : path_(files::Resolve(path)) {
  fd_ = OpenIfPresent(path_, O_RDONLY, kOwnFile).value_or(-1);
}

ScoreReader::~ScoreReader() {
  if (fd_ >= 0) ::close(fd_);
}

void ScoreReader::Scan(const RecordVisitor& visit) {
  if (fd_ >= 0) ScanRecords(fd_, path_, visit);
}

std::optional<ScoreRecord> ScoreReader::Read(size_t number) {
  return ReadRecord(fd_, path_, number);
}

std::vector<ScoreRecord> ReadScoreRecords(std::string_view path) {
  std::optional<std::string> raw = ReadFileIfPresent(path, kScoreReadLimit);
  return raw ? ParseScoreRecords(*raw) : std::vector<ScoreRecord>();
}

ScoreFile::ScoreFile(Kit& kit, std::string_view path)
    : rule_(SharingRuleFor(kit.lock_files)), path_(files::Resolve(path)) {
  if (rule_ == SharingRule::kNoWrite) {
    // Nothing is written: read what is there, create nothing.
    fd_ = OpenIfPresent(path_, O_RDONLY, kOwnFile).value_or(-1);
    return;
  }
  FileHandle handle(OpenOrFail(path_, O_RDWR | O_CREAT));
  if (rule_ == SharingRule::kLockWholeFile) {
    RetryLocked(kit, [&] { LockWholeFile(handle.get(), path_); });
  }
  fd_ = handle.release();
}

ScoreFile::~ScoreFile() {
  if (fd_ < 0) return;
  if (rule_ == SharingRule::kLockWholeFile) UnlockWholeFile(fd_);
  ::close(fd_);
}

std::vector<ScoreRecord> ScoreFile::ReadAll() {
  if (fd_ < 0) return {};
  return ParseScoreRecords(ReadAllFrom(fd_, path_, kScoreReadLimit));
}

void ScoreFile::Scan(const RecordVisitor& visit) {
  if (fd_ >= 0) ScanRecords(fd_, path_, visit);
}

size_t ScoreFile::Count() {
  if (fd_ < 0) return 0;
  return size_t(FileSize(fd_, path_)) / kScoreRecordSize;
}

bool ScoreFile::Write(size_t number, const ScoreRecord& record) {
  if (rule_ == SharingRule::kNoWrite || fd_ < 0) return false;
  if (number < 1) throw Failure(63, path_ + ": record number 0");
  if (number > kMaxScoreRecords) throw Failure(63, path_ + ": record number " + std::to_string(number));
  WriteWhole(fd_, record.Bytes(), off_t((number - 1) * kScoreRecordSize), path_);
  return true;
}

bool ScoreFile::Clear() {
  if (rule_ == SharingRule::kNoWrite || fd_ < 0) return false;
  while (::ftruncate(fd_, 0) != 0) {
    if (errno != EINTR) ThrowErrno(path_, errno);
  }
  return true;
}

// ---- Round file ----

Text QuotedLine(const std::vector<std::string_view>& values) {
  Text line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    line += '"';
    line += values[i];
    line += '"';
  }
  line += kLineEnd;
  return line;
}

std::vector<Text> ParseQuotedValues(std::string_view line) {
  std::vector<Text> values;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) close = line.size();
      values.emplace_back(line.substr(i + 1, close - i - 1));
      // Anything between the closing quote and the comma is dropped.
      size_t comma = line.find(',', close);
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    } else {
      size_t comma = line.find(',', i);
      std::string_view value = line.substr(
          i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
      values.emplace_back(TrimTrailingBlanks(value));
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    }
  }
  return values;
}

Text RoundFileLine(const ScoreRecord& winner) {
  Text alias(winner.Field(kAliasField));
  std::replace(alias.begin(), alias.end(), '"', '\'');
  Text score(winner.Field(kScoreField));
  std::replace(score.begin(), score.end(), '"', '\'');
  return QuotedLine({alias, score});
}

void WriteRoundFile(const ScoreRecord& winner, std::string_view path) {
  // A full disk or a crash while writing leaves the last winner as it was.
  ReplaceFile(path, RoundFileLine(winner));
}

void ReplaceFile(std::string_view path, std::string_view data) {
  // Written beside it and renamed into place: a reader never sees a
  // half-written file.
  Text resolved = files::Resolve(path);
  // The name beside it is this process's own, made afresh (a leftover, or
  // a link planted there, is removed first, never written through), so
  // nodes that replace the same file at once never write into each other's.
  Text temporary = resolved + "." + std::to_string(::getpid()) + ".new";
  ::unlink(temporary.c_str());
  try {
    FileHandle handle(OpenOrFail(temporary, O_WRONLY | O_CREAT | O_EXCL));
    WriteWhole(handle.get(), data, 0, temporary);
    if (::fsync(handle.get()) != 0) ThrowErrno(temporary, errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  if (::rename(temporary.c_str(), resolved.c_str()) != 0) {
    int err = errno;
    ::unlink(temporary.c_str());
    ThrowErrno(resolved, err);
  }
}

std::optional<RoundWinner> ParseRoundFile(std::string_view raw) {
  std::string_view line = raw.substr(0, raw.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find('"') == std::string_view::npos) return std::nullopt;
  std::vector<Text> values = ParseQuotedValues(line);
  values.resize(2);
  if (TrimBlanks(values[0]).empty() && TrimBlanks(values[1]).empty()) {
    return std::nullopt;
  }
  return RoundWinner{values[0], values[1]};
}

std::optional<RoundWinner> ReadRoundFile(std::string_view path) {
  Text resolved = files::Resolve(path);
  std::optional<int> fd = OpenIfPresent(resolved, O_RDONLY, kOwnFile);
  if (!fd) return std::nullopt;
  FileHandle handle(*fd);
  return ParseRoundFile(ReadUpTo(*fd, resolved, kRoundReadLimit));
}

// ---- Session word file ----

Text SessionWordFileName(std::string_view node_id) {
  Text name = "show";
  for (char c : node_id) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                 (c >= 'a' && c <= 'z') || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name + ".dat";
}

void EmptySessionWordFile(std::string_view path) {
  Text resolved = files::Resolve(path);
  FileHandle handle(OpenOrFail(resolved, O_WRONLY | O_CREAT | O_TRUNC));
}

Text SessionWordLine(std::string_view entry) {
  Text line = "\"";
  for (char c : entry) line += (c == '\r' || c == '\n') ? ' ' : c;
  line += '"';
  line += kLineEnd;
  return line;
}

bool AppendSessionWord(Kit& kit, std::string_view path, std::string_view entry) {
  SharingRule rule = SharingRuleFor(kit.lock_files);
  if (rule == SharingRule::kNoWrite) return false;
  Text resolved = files::Resolve(path);
  FileHandle handle(OpenOrFail(resolved, O_WRONLY | O_APPEND | O_CREAT));
  if (rule == SharingRule::kLockWholeFile) {
    RetryLocked(kit, [&] { LockWholeFile(handle.get(), resolved); });
  }
  WriteWhole(handle.get(), SessionWordLine(entry), 0, resolved);
  if (rule == SharingRule::kLockWholeFile) UnlockWholeFile(handle.get());
  return true;
}

std::vector<Text> ParseSessionWords(std::string_view raw) {
  std::vector<Text> words;
  while (!raw.empty()) {
    size_t end = raw.find('\n');
    std::string_view line = raw.substr(0, end);
    raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    size_t first = line.find('"');
    size_t last = line.rfind('"');
    if (first == std::string_view::npos) {
      words.emplace_back(line);
    } else if (last == first) {
      words.emplace_back(line.substr(first + 1));
    } else {
      words.emplace_back(line.substr(first + 1, last - first - 1));
    }
  }
  return words;
}

std::vector<Text> ReadSessionWords(std::string_view path) {
  std::optional<std::string> raw = ReadFileIfPresent(path, kWordsReadLimit);
  return raw ? ParseSessionWords(*raw) : std::vector<Text>();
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

std::vector<Text> ParseDayRecords(std::string_view raw) {
  std::vector<Text> records;
  records.reserve(raw.size() / kDayRecordSize);
  for (size_t at = 0; at + kDayRecordSize <= raw.size(); at += kDayRecordSize) {
    records.push_back(DayRecord(raw.substr(at, kDayRecordSize)));
  }
  return records;
}

Text ParseWordOfTheDay(std::string_view raw) { return DayRecord(raw); }

Text ReadWordOfTheDay(int day) {
  Text path;
  FileHandle handle = OpenDayFile(WordFileName(day), path);
  const std::string record = ReadUpTo(handle.get(), path, kDayRecordSize);
  if (record.size() < kDayRecordSize) ThrowShort(path, "no whole word record");
  return ParseWordOfTheDay(record);
}

std::vector<Text> ReadAntonyms(int day) {
  Text path;
  FileHandle handle = OpenDayFile(AntonymFileName(day), path);
  std::vector<Text> records = ParseDayRecords(ReadAllFrom(handle.get(), path, kAntonymReadLimit));
  if (records.empty()) ThrowShort(path, "no whole antonym record");
  return records;
}

}  // namespace zm
