// DOS-style files on a case-sensitive file system: every path component
// resolves to an existing entry that matches ignoring ASCII case; wildcard
// searches match the same way; whole-file locks are fcntl write locks; errno
// maps to the failure numbers of the error trap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zm::files {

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

// The failure number for an errno value (ENOENT 53, ENOSPC 61, EMFILE 67,
// EIO 57, ENOTDIR 76, EAGAIN 70, EACCES 75, ...). Only a lock conflict
// (EAGAIN) is 70, the failure that is waited out: a permission the file
// system refuses does not go away by waiting.
int FailureForErrno(int err);

// The whole content of the file at `path` (used as given: Resolve it first),
// or nullopt with errno set when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Takes an fcntl write lock on the whole of `fd` (open for writing) without
// waiting. False when another process holds a lock on it (errno EAGAIN or
// EACCES) or the lock cannot be had (errno says why).
bool TryLockWhole(int fd);
// Releases the lock TryLockWhole took.
void UnlockWhole(int fd);

}  // namespace zm::files
