// The game's own access to the files of the door directory: descriptors
// opened under the door's file rules, whole and partial reads with their
// size limits, writes that are undone when they fail part way, whole-file
// locks and replacing a file whole. Every failure is a Failure for the
// error trap.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "door/session/kit.h"
#include "platform/files.h"

namespace zm::game_io {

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
inline constexpr files::Links kOwnFile = files::Links::kStayInside;
inline constexpr files::Links kInstalledFile = files::Links::kFollow;

// The descriptor, or nullopt when the name does not exist and `flags` do not
// create it; every other failure and every refusal goes to the error trap.
std::optional<int> OpenIfPresent(const Text& path, int flags, files::Links links);

int OpenOrFail(const Text& path, int flags, files::Links links = kOwnFile);

off_t FileSize(int fd, const Text& path);

// One read of up to `size` bytes at `offset`; 0 at the end of the file.
size_t ReadSome(int fd, const Text& path, char* buffer, size_t size, off_t offset);

// Fills `buffer` from `offset`; fewer bytes only at the end of the file.
size_t ReadInto(int fd, const Text& path, char* buffer, size_t size, off_t offset);

// The bytes from `offset`, at most `limit` of them.
std::string ReadUpTo(int fd, const Text& path, size_t limit, off_t offset = 0);

// The most a file read whole may hold, and the failure when it holds more.
struct ReadLimit {
  size_t bytes;
  int failure;
  std::string_view why;
};

[[noreturn]] void ThrowTooLong(const Text& path, off_t size, const ReadLimit& limit);

// The whole file, refused without reading it when it is longer than the
// limit (a file that grows meanwhile is caught by reading one byte more).
std::string ReadAllFrom(int fd, const Text& path, const ReadLimit& limit);

// Writes all of `data` at `offset` (or at the end, for a descriptor opened
// with O_APPEND). A write that fails part way is undone: the bytes it
// covered are put back and the file is cut to the length it had, so the
// file is left exactly as it was, then the failure goes to the error trap.
void WriteWhole(int fd, std::string_view data, off_t offset, const Text& path);

// A whole-file write lock. Held by another process: failure 70, which
// RetryLocked waits out.
void LockWholeFile(int fd, const Text& path);

void UnlockWholeFile(int fd);

// The whole of one of the game's own files; nullopt when it does not exist.
std::optional<std::string> ReadFileIfPresent(std::string_view name, const ReadLimit& limit);

[[noreturn]] void ThrowShort(const Text& path, std::string_view what);

}  // namespace zm::game_io

namespace zm {

// Replaces the file at `path` with `data` whole or not at all: written to
// a name of this process's beside it, synced, renamed into place. Failures
// go to the error trap; the old file then stays as it was.
void ReplaceFile(std::string_view path, std::string_view data);

}  // namespace zm
