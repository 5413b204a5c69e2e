// DOS-style files on a case-sensitive file system: every path component
// resolves to an existing entry that matches ignoring ASCII case; wildcard
// searches match the same way; whole-file locks are fcntl write locks; errno
// maps to the failure numbers of the error trap.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace zm::files {

// The errno table lives with Failure (platform/failure.h).
using zm::FailureForErrno;

// The existing path that `path` names when each component is matched without
// regard to ASCII case (an exact match is preferred). When a component has no
// match, the rest of the path is kept as given, so a new file is created with
// the name as written.
std::string Resolve(std::string_view path);

// Number of ordinary files matching `pattern` (directory part resolved as
// Resolve does; the last component may hold * and ?; case ignored), counting
// at most `limit`. An empty pattern stands for every file of the current
// directory. A path through a missing directory gives 0.
int CountMatches(std::string_view pattern, int limit = 2);

// The whole content of the file at `path` (used as given: Resolve it first),
// or nullopt with errno set when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// What OpenDoorFile does with a name that is a symbolic link.
enum class Links {
  // Followed wherever it leads: files the door only reads (display files,
  // day word files), which a sysop may well install as links.
  kFollow,
  // Files the door writes: the name is opened with O_NOFOLLOW; a link is
  // resolved once and followed only when its target lies in the directory
  // that holds the name (or below it), and the target itself must not be a
  // link. A link that leads elsewhere is refused, so a planted link cannot
  // make the door write into a file outside its directory.
  kStayInside,
};

// The outcome of OpenDoorFile.
struct DoorFile {
  int fd = -1;          // open descriptor of a regular file, or -1
  int error = 0;        // errno of a failed open; for a refusal the nearest one
  std::string refusal;  // why a name that exists was refused
  bool created = false; // this open made a new, empty file (O_CREAT)

  bool ok() const { return fd >= 0; }
  // A refusal is 75 (Path / File Access); a failed open maps its errno.
  int FailureNumber() const;
  // "<path>: <why>" for the sysop.
  std::string Describe(const std::string& path) const;
};

// Opens a file of the door directory so that it can never block the door:
// the open is non-blocking (a FIFO with no writer or reader does not hang)
// and without a controlling terminal, and whatever is opened must be a
// regular file: a FIFO, a directory or a device is closed again and
// refused. With O_CREAT in `flags` a missing file is created with O_EXCL
// (never through a link) and `created` says so. The descriptor is
// close-on-exec.
DoorFile OpenDoorFile(const std::string& path, int flags, Links links,
                      mode_t mode = 0644);

// Takes an fcntl write lock on the whole of `fd` (open for writing) without
// waiting. False when another process holds a lock on it (errno EAGAIN or
// EACCES) or the lock cannot be had (errno says why).
bool TryLockWhole(int fd);
// Releases the lock TryLockWhole took.
void UnlockWhole(int fd);

}  // namespace zm::files
