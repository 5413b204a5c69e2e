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

#include "door/session/kit.h"
#include "platform/files.h"

namespace zm::game_io {

// The platform's file access under the names the game uses.
using files::FileSize;
using files::ReadAllFrom;
using files::ReadInto;
using files::ReadLimit;
using files::ReadSome;
using files::ReadUpTo;
using files::ThrowTooLong;
using files::WriteWhole;

// The files the game writes (score, round, session words) are followed
// through a link only into the door directory; the installed files it only
// reads (day words) are followed anywhere. Either way a FIFO, a directory or
// a device is refused, never waited on.
inline constexpr files::Links kOwnFile = files::Links::kStayInside;
inline constexpr files::Links kInstalledFile = files::Links::kFollow;

// A whole-file write lock. Held by another process: failure 70, which
// RetryLocked waits out.
void LockWholeFile(int fd, const Text& path);

void UnlockWholeFile(int fd);

// The whole of one of the game's own files in `dir`; nullopt when it does
// not exist.
std::optional<std::string> ReadFileIfPresent(const files::Directory& dir, std::string_view name,
                                             const ReadLimit& limit);

[[noreturn]] void ThrowShort(const Text& path, std::string_view what);

}  // namespace zm::game_io
