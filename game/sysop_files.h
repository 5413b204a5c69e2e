// What the sysop's commands share: their refusals, score.dat under a turn's
// lock, the damage a score file can have and what repairs it, and the dated
// copies saved before a file is cut. Every file is reached through
// platform/files.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/score_record.h"
#include "platform/files.h"

namespace zm::sysop {

// A command that cannot go on: one line for the sysop, exit 1.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs `step`; a failure of the platform (a full disk, the file-size limit)
// becomes a refusal with the same text and `then` after it.
template <class Step>
auto Refusing(Step step, std::string_view then = "") -> decltype(step()) {
  try {
    return step();
  } catch (const Failure& f) {
    throw Refused(f.what() + std::string(then));
  }
}

// For a step that changes nothing when it fails.
inline constexpr std::string_view kUnchanged = "; nothing was changed";

// For the sysop's terminal: control bytes as blanks, code page 437 as UTF-8.
std::string Shown(std::string_view cp437);

// What is wrong with a score file, and what to do about it.
struct ScoreDamage {
  std::string what;  // "<size> bytes ..."
  bool fixable;      // --check --fix repairs it
  // The advice every command gives, true to what --check --fix does.
  std::string Fix() const;
};
// The damage of a score file of `size` bytes, or none.
std::optional<ScoreDamage> ScoreDamageOf(off_t size);

// score.dat opened and locked as a turn locks it: a whole-file write lock,
// waited for while a node holds it. Everything the command does to the
// file goes through this one descriptor (closing any other descriptor of
// the file would drop the lock). A missing file is an empty round; a file
// too long to be a score file is measured, not read.
class LockedScoreFile {
 public:
  LockedScoreFile(const files::Directory& dir, std::chrono::milliseconds wait, std::string& err);
  ~LockedScoreFile();
  LockedScoreFile(const LockedScoreFile&) = delete;
  LockedScoreFile& operator=(const LockedScoreFile&) = delete;

  bool exists() const { return fd_.get() >= 0; }
  const std::string& path() const { return path_; }
  off_t size() const { return size_; }
  // The whole file; empty for one too long to be read.
  const std::string& bytes() const { return bytes_; }
  // The records; a damaged file is refused.
  std::vector<ScoreRecord> Records() const;
  // The file made to hold `records`: bytes from the first one that differs
  // are written in place (other nodes keep locking the same file), then the
  // file is cut to its new length. A write that fails is undone.
  void Rewrite(const std::vector<ScoreRecord>& records);
  void Cut(size_t length);

 private:
  std::string path_;
  files::Descriptor fd_;  // none for a missing file
  off_t size_ = 0;
  std::string bytes_;
};

// A copy of a file's bytes saved as `name`.<today> (or .<today>.2, .3, ...
// when that exists) before the file is cut: written whole to a temporary
// and synced first, so a full disk or the file-size limit leaves no partial
// copy; then given the first free dated name, never through a link. A copy
// that is not committed is removed again when it goes, so a command that
// fails after saving leaves no copy of a change it did not make.
class DatedCopy {
 public:
  DatedCopy(const files::Directory& dir, const std::string& name, std::string_view data,
            const std::string& today);
  ~DatedCopy();
  DatedCopy(const DatedCopy&) = delete;
  DatedCopy& operator=(const DatedCopy&) = delete;

  // Gives the copy its dated name and returns it.
  const std::string& Keep();
  // The change it was saved for is made: the copy stays.
  void Commit() { committed_ = true; }

 private:
  const files::Directory& dir_;
  std::string name_;
  std::string today_;
  files::NewFile file_;
  std::string kept_;
  bool committed_ = false;
};

}  // namespace zm::sysop
