#include "game/file_io.h"

#include <fcntl.h>

#include <cerrno>

#include "game/error_trap.h"

namespace zm::game_io {

void LockWholeFile(int fd, const Text& path) {
  if (files::TryLockWhole(fd)) return;
  int err = errno;
  if (err == EAGAIN || err == EACCES) {
    throw Failure(kLockedFailure, path + " is locked by another node");
  }
  ThrowErrno(path, err);
}

void UnlockWholeFile(int fd) { files::UnlockWhole(fd); }

std::optional<std::string> ReadFileIfPresent(const files::Directory& dir, std::string_view name,
                                             const ReadLimit& limit) {
  Text path = dir.Resolve(name);
  std::optional<int> fd = dir.OpenIfPresent(path, O_RDONLY, kOwnFile);
  if (!fd) return std::nullopt;
  files::Descriptor handle(*fd);
  return ReadAllFrom(*fd, path, limit);
}

[[noreturn]] void ThrowShort(const Text& path, std::string_view what) {
  throw Failure(62, path + ": " + Text(what));
}

}  // namespace zm::game_io

