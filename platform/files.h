// DOS-style files on a case-sensitive file system: every path component
// resolves to an existing entry that matches ignoring ASCII case; wildcard
// searches match the same way; whole-file locks are fcntl write locks; errno
// maps to the failure numbers of the error trap.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure.h"

namespace zm::files {

// The errno table lives with Failure (platform/failure.h).
using zm::FailureForErrno;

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

// The door directory: opened once (O_DIRECTORY), and every name below is
// taken relative to it with openat and its kin, whatever the working
// directory of the process is or becomes. An absolute name is used as
// given. The platform opens it (the door at its working directory, the
// sysop's tools at the directory they are given) and hands it to the kit.
class Directory {
 public:
  // Opens the directory at `path`; a Failure of its errno when it cannot be
  // opened or is no directory.
  explicit Directory(const std::string& path);
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;

  // The descriptor every name is opened relative to.
  int fd() const { return fd_; }

  // The existing path that `path` names when each component is matched
  // without regard to ASCII case (an exact match is preferred). When a
  // component has no match, the rest of the path is kept as given, so a new
  // file is created with the name as written. A directory on the way that
  // had to be found by listing its parent is remembered for the object's
  // life (a start resolves the same drop-file path several times).
  std::string Resolve(std::string_view path) const;

  // Number of ordinary files matching `pattern` (directory part resolved as
  // Resolve does; the last component may hold * and ?; case ignored),
  // counting at most `limit`. An empty pattern stands for every file of the
  // directory. A path through a missing directory gives 0.
  int CountMatches(std::string_view pattern, int limit = 2) const;

  // The names of the directory's own entries other than "." and "..", in
  // directory order; none when it cannot be read.
  std::vector<std::string> List() const;

  // The whole content of the file at `path` (used as given: Resolve it
  // first), or nullopt with errno set when it cannot be opened or read.
  std::optional<std::string> ReadWholeFile(const std::string& path) const;

  // Opens a file of the door directory so that it can never block the door:
  // the open is non-blocking (a FIFO with no writer or reader does not hang)
  // and without a controlling terminal, and whatever is opened must be a
  // regular file: a FIFO, a directory or a device is closed again and
  // refused. With O_CREAT in `flags` a missing file is created with O_EXCL
  // (never through a link) and `created` says so. The descriptor is
  // close-on-exec.
  DoorFile OpenDoorFile(const std::string& path, int flags, Links links,
                        mode_t mode = 0644) const;

  // The functions below take paths as given (Resolve them first) and turn
  // every failure into a Failure naming the file.

  // OpenDoorFile's descriptor, or nullopt when the name does not exist and
  // `flags` do not create it; every other failure and every refusal throws.
  std::optional<int> OpenIfPresent(const std::string& path, int flags, Links links) const;

  // OpenDoorFile's descriptor; a missing name is failure 53 as well.
  int OpenOrFail(const std::string& path, int flags, Links links = Links::kStayInside) const;

  // Replaces the file that `path` names (case ignored) with `data` whole or
  // not at all: written to a NewFile beside it, synced, renamed into place.
  // On a failure the old file stays as it was.
  void ReplaceFile(std::string_view path, std::string_view data) const;

  // Removes the temporaries of NewFile (and the "<name>.<pid>.new" of
  // earlier versions) that a process killed while writing left in the
  // directory: regular files only, and only when the process named in the
  // name is gone. Run once at every start.
  void RemoveStaleTemporaries() const;

  // Appends all of `data` to the file at `path` (created when missing;
  // never through a link out of its directory, never into a FIFO or a
  // device), or nothing: a write that fails part way is cut back.
  void AppendWhole(const std::string& path, std::string_view data) const;

  // Removes the name `path` (not what a link names); false with errno set
  // when it cannot.
  bool Remove(const std::string& path) const;

  // Moves the file `path` of this directory into `to` under `name`, never
  // over anything already there (link, then unlink, so a name that is
  // taken is left alone); false with errno set when it cannot (EEXIST for
  // a taken name, EXDEV across file systems).
  bool MoveInto(const std::string& path, const Directory& to, const std::string& name) const;

  // Makes the directory `path` (mode 0700) unless something has that name;
  // a Failure when it cannot be made.
  void MakeDirectoryIfMissing(const std::string& path) const;

 private:
  int fd_ = -1;
  // Where the directory was when it was opened, for the rare system that
  // cannot say where an open descriptor is (no /proc).
  std::string where_;
  // Directory components Resolve found by listing: the path as tried, and
  // the path found.
  mutable std::vector<std::pair<std::string, std::string>> found_dirs_;
};

// Takes an fcntl write lock on the whole of `fd` (open for writing) without
// waiting. False when another process holds a lock on it (errno EAGAIN or
// EACCES) or the lock cannot be had (errno says why).
bool TryLockWhole(int fd);
// Releases the lock TryLockWhole took.
void UnlockWhole(int fd);

// Closes the descriptor when it goes out of scope (a session that ends while
// a lock is awaited unwinds through here).
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void Reset();

 private:
  int fd_ = -1;
};

// The functions below work on open descriptors and turn every failure into
// a Failure naming the file.

off_t FileSize(int fd, const std::string& path);

// The permission bits of the open file (st_mode & 07777).
mode_t FileMode(int fd, const std::string& path);

// One read of up to `size` bytes at `offset`; 0 at the end of the file.
size_t ReadSome(int fd, const std::string& path, char* buffer, size_t size, off_t offset);

// Fills `buffer` from `offset`; fewer bytes only at the end of the file.
size_t ReadInto(int fd, const std::string& path, char* buffer, size_t size, off_t offset);

// The bytes from `offset`, at most `limit` of them.
std::string ReadUpTo(int fd, const std::string& path, size_t limit, off_t offset = 0);

// The most a file read whole may hold, and the failure when it holds more.
struct ReadLimit {
  size_t bytes;
  int failure;
  std::string_view why;
};

[[noreturn]] void ThrowTooLong(const std::string& path, off_t size, const ReadLimit& limit);

// The whole file, refused without reading it when it is longer than the
// limit (a file that grows meanwhile is caught by reading one byte more).
std::string ReadAllFrom(int fd, const std::string& path, const ReadLimit& limit);

// Writes all of `data` at `offset` (or at the end, for a descriptor opened
// with O_APPEND). A write that fails part way is undone: the bytes it
// covered are put back and the file is cut to the length it had, so the
// file is left exactly as it was, then the failure is thrown.
void WriteWhole(int fd, std::string_view data, off_t offset, const std::string& path);

// Cuts (or extends) the file to `size` bytes.
void Truncate(int fd, off_t size, const std::string& path);

// Flushes the file's data to the disk (fsync).
void Sync(int fd, const std::string& path);

// The unpredictable part of a temporary's name: random bits from the kernel.
uint64_t RandomToken();

// A file being made in a directory, under a temporary name beside the name
// it is for: "<name>.<pid>.<16 hex digits>.new", created with O_EXCL and
// O_NOFOLLOW, so whatever already stands at that name (a link, a FIFO,
// another process's file) is never opened, followed or waited on: another
// name is drawn. Until it is placed it is removed when it goes out of scope,
// so a failure leaves nothing behind; a process killed meanwhile leaves a
// name that RemoveStaleTemporaries takes away at the next start.
class NewFile {
 public:
  // Beside `path` (used as given: Resolve it first). Failures name `path`.
  // `token` draws the unpredictable part of the name.
  NewFile(const Directory& dir, const std::string& path,
          const std::function<uint64_t()>& token = RandomToken);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;

  // Appends all of `data` (the file is made whole before it is placed).
  void Write(std::string_view data);
  // Flushes what was written to the disk (done before placing in any case):
  // a failure of the disk shows here, before anything is placed.
  void Sync();
  // Synced, then renamed over `path`, whatever stood there.
  void ReplaceAt(const std::string& path);
  // Synced, then given the name `path` as well, only when nothing has that
  // name (never through a link); false when something has. The temporary
  // name stays until the NewFile goes, so it can try another name.
  bool LinkAs(const std::string& path);
  // The temporary name.
  const std::string& name() const { return name_; }

 private:
  const Directory* dir_;
  std::string for_;   // the name it is made for, for failures
  std::string name_;  // empty once renamed away
  Descriptor fd_;
  off_t size_ = 0;
  bool synced_ = false;
};

// A file read once from its start, in pieces, under OpenDoorFile's rules
// with links followed (non-blocking, regular files only).
class Reader {
 public:
  Reader() = default;
  // Opens `path` in `dir`; a name that cannot be opened is a Failure of
  // its errno, one that is not an ordinary file (a FIFO or a device would
  // block or never end) is 75.
  Reader(const Directory& dir, const std::string& path);
  // Opens `path` in `dir`; false when it does not exist or is not an
  // ordinary file (passed over like a missing one); other failures throw.
  bool OpenIfPresent(const Directory& dir, const std::string& path);
  // Up to `size` bytes, fewer only at the end of the file; 0 there.
  size_t Read(char* buffer, size_t size);

 private:
  Descriptor fd_;
  std::string path_;
};

// Text lines as DOS BASIC reads a sequential file: a line ends at CR, at
// LF, or at CR LF taken as one end, so no CR is ever left in a line and a
// file written with LF alone reads the same; Ctrl-Z ends the text; a last
// line without a line end still counts. A line that is only skipped is
// never stored, so a huge line costs time, not memory.
// With Ends::kLf a line ends only at LF or CR LF: a lone CR stays inside
// the line, so a record of numbered lines (a drop file) never shifts.
class LineReader {
 public:
  enum class Ends { kCrOrLf, kLf };
  explicit LineReader(Reader& file, Ends ends = Ends::kCrOrLf) : file_(file), ends_(ends) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line into *line, or skipped when line is null. False when the
  // file has no more lines.
  bool Next(std::string* line);

 private:
  bool Fill();

  Reader& file_;
  Ends ends_;
  std::array<char, 16 * 1024> buf_{};
  size_t pos_ = 0;
  size_t len_ = 0;
  bool after_cr_ = false;
  bool at_end_ = false;
};

}  // namespace zm::files
