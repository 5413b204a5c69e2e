#include "game/sysop_files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "game/coded_text.h"
#include "game/score_file.h"
#include "platform/cp437.h"

namespace zm::sysop {

namespace {

constexpr off_t kScoreLimit = off_t(kMaxScoreRecords) * kScoreRecordSize + kScoreRecordSize - 1;

}  // namespace

std::string Shown(std::string_view cp437) { return Cp437TextToUtf8(BlankControlBytes(cp437)); }

std::optional<ScoreDamage> ScoreDamageOf(off_t size) {
  const std::string bytes = std::to_string(size) + " bytes";
  if (size > kScoreLimit) {
    return ScoreDamage{bytes + ": more records than a score file holds (" +
                           std::to_string(kMaxScoreRecords) + ")",
                       false};
  }
  if (size % kScoreRecordSize != 0) {
    return ScoreDamage{bytes + " is not a whole number of 81-byte records (" +
                           std::to_string(size / kScoreRecordSize) + " records and " +
                           std::to_string(size % kScoreRecordSize) + " bytes more)",
                       true};
  }
  return std::nullopt;
}

std::string ScoreDamage::Fix() const {
  return fixable ? "zorvo --check --fix saves a copy and cuts the partial record"
                 : "zorvo --check --fix cannot repair it: restore score.dat from a copy "
                   "(score.dat.<date>), or move it aside to start a new round";
}

LockedScoreFile::LockedScoreFile(const files::Directory& dir, std::chrono::milliseconds wait,
                                 std::string& err)
    : path_(dir.Resolve(kScoreFileName)) {
  files::DoorFile file = dir.OpenDoorFile(path_, O_RDWR, files::Links::kStayInside);
  if (!file.ok()) {
    if (file.refusal.empty() && file.error == ENOENT) return;
    throw Refused(file.Describe(path_));
  }
  fd_ = files::Descriptor(file.fd);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool told = false;
  while (!files::TryLockWhole(fd_.get())) {
    if (errno != EAGAIN && errno != EACCES) {
      throw Refused(path_ + ": " + std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Refused(path_ + " stays locked by a node; nothing was changed");
    }
    if (!told) err += "waiting for a node's lock on " + path_ + "...\n";
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Refusing([&] {
    size_ = files::FileSize(fd_.get(), path_);
    if (size_ > kScoreLimit) return;  // damaged by its size alone
    // Under the lock no node writes; one byte more would still be seen.
    bytes_ = files::ReadUpTo(fd_.get(), path_, size_t(kScoreLimit) + 1);
    size_ = off_t(bytes_.size());
  });
}

LockedScoreFile::~LockedScoreFile() {
  if (exists()) files::UnlockWhole(fd_.get());
}

std::vector<ScoreRecord> LockedScoreFile::Records() const {
  if (const std::optional<ScoreDamage> damage = ScoreDamageOf(size_)) {
    throw Refused(path_ + " is damaged: " + damage->what + "; nothing was changed (" +
                  damage->Fix() + ")");
  }
  return ParseScoreRecords(bytes_);
}

void LockedScoreFile::Rewrite(const std::vector<ScoreRecord>& records) {
  std::string data;
  data.reserve(records.size() * kScoreRecordSize);
  for (const ScoreRecord& r : records) data += r.Bytes();
  size_t from = 0;
  while (from < data.size() && from < bytes_.size() && data[from] == bytes_[from]) ++from;
  from -= from % kScoreRecordSize;
  Refusing(
      [&] {
        if (from < data.size()) {
          files::WriteWhole(fd_.get(), std::string_view(data).substr(from), off_t(from), path_);
        }
        files::Truncate(fd_.get(), off_t(data.size()), path_);
        files::Sync(fd_.get(), path_);
      },
      kUnchanged);
  bytes_ = data;
  size_ = off_t(data.size());
}

void LockedScoreFile::Cut(size_t length) {
  Refusing([&] {
    files::Truncate(fd_.get(), off_t(length), path_);
    files::Sync(fd_.get(), path_);
  });
  bytes_.resize(length);
  size_ = off_t(length);
}

DatedCopy::DatedCopy(const files::Directory& dir, const std::string& name, std::string_view data,
                     const std::string& today)
    : dir_(dir), name_(name), today_(today), file_(dir, name + "." + today) {
  file_.Write(data);
  file_.Sync();
}

DatedCopy::~DatedCopy() {
  if (!kept_.empty() && !committed_) dir_.Remove(kept_);
}

const std::string& DatedCopy::Keep() {
  for (int n = 1; n < 1000; ++n) {
    std::string copy = name_ + "." + today_ + (n > 1 ? "." + std::to_string(n) : "");
    if (Refusing([&] { return file_.LinkAs(copy); }, kUnchanged)) {
      kept_ = std::move(copy);
      return kept_;
    }
  }
  throw Refused("no free name for a copy of " + name_ + std::string(kUnchanged));
}

}  // namespace zm::sysop
