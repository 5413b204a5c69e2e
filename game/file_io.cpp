#include "game/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "game/error_trap.h"

namespace zm::game_io {

std::optional<int> OpenIfPresent(const Text& path, int flags, files::Links links) {
  files::DoorFile file = files::OpenDoorFile(path, flags, links);
  if (file.ok()) return file.fd;
  if (file.refusal.empty() && file.error == ENOENT && !(flags & O_CREAT)) return std::nullopt;
  throw Failure(file.FailureNumber(), file.Describe(path));
}

int OpenOrFail(const Text& path, int flags, files::Links links) {
  std::optional<int> fd = OpenIfPresent(path, flags, links);
  if (!fd) ThrowErrno(path, ENOENT);
  return *fd;
}

off_t FileSize(int fd, const Text& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowErrno(path, errno);
  return st.st_size;
}

size_t ReadSome(int fd, const Text& path, char* buffer, size_t size, off_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, offset);
    if (n >= 0) return size_t(n);
    if (errno != EINTR) ThrowErrno(path, errno);
  }
}

size_t ReadInto(int fd, const Text& path, char* buffer, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    const size_t n = ReadSome(fd, path, buffer + got, size - got, offset + off_t(got));
    if (n == 0) break;
    got += n;
  }
  return got;
}

std::string ReadUpTo(int fd, const Text& path, size_t limit, off_t offset) {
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

[[noreturn]] void ThrowTooLong(const Text& path, off_t size, const ReadLimit& limit) {
  throw Failure(limit.failure, path + ": " + std::to_string(size) + " bytes, " + Text(limit.why));
}

std::string ReadAllFrom(int fd, const Text& path, const ReadLimit& limit) {
  const off_t size = FileSize(fd, path);
  if (size_t(size) > limit.bytes) ThrowTooLong(path, size, limit);
  std::string data = ReadUpTo(fd, path, limit.bytes + 1);
  if (data.size() > limit.bytes) ThrowTooLong(path, off_t(data.size()), limit);
  return data;
}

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

void LockWholeFile(int fd, const Text& path) {
  if (files::TryLockWhole(fd)) return;
  int err = errno;
  if (err == EAGAIN || err == EACCES) {
    throw Failure(kLockedFailure, path + " is locked by another node");
  }
  ThrowErrno(path, err);
}

void UnlockWholeFile(int fd) { files::UnlockWhole(fd); }

std::optional<std::string> ReadFileIfPresent(std::string_view name, const ReadLimit& limit) {
  Text path = files::Resolve(name);
  std::optional<int> fd = OpenIfPresent(path, O_RDONLY, kOwnFile);
  if (!fd) return std::nullopt;
  FileHandle handle(*fd);
  return ReadAllFrom(*fd, path, limit);
}

[[noreturn]] void ThrowShort(const Text& path, std::string_view what) {
  throw Failure(62, path + ": " + Text(what));
}

}  // namespace zm::game_io

namespace zm {

using namespace game_io;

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

}  // namespace zm
