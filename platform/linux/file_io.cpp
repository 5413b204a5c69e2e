// Reading and writing the door's files through open descriptors: every
// failure is a Failure naming the file.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/files.h"

namespace zm::files {

namespace {

// Moves bytes between open descriptors and memory, and throws when a system call fails, with the
// path passed along to name the file. Reads by offset all rest on one retrying pread step, so they
// leave the descriptor's own position alone. Reader advances that position instead, and LineReader
// pulls blocks from it to cut them into lines. The writers try to undo a failed write: they put
// back overwritten bytes, cut off a partial append, or drop a temporary before it is renamed.
constexpr char kCtrlZ = 26;  // end of a DOS text file

}  // namespace

void Descriptor::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Empty means only that the file is missing; a refusal or another error throws. With O_CREAT even
// ENOENT throws, since the file would have been made and something else, such as its directory,
// must be missing. The caller owns the returned descriptor.
std::optional<int> Directory::OpenIfPresent(const std::string& path, int flags,
                                            Links links) const {
  DoorFile file = OpenDoorFile(path, flags, links);
  if (file.ok()) return file.fd;
  if (file.refusal.empty() && file.error == ENOENT && !(flags & O_CREAT)) return std::nullopt;
  throw Failure(file.FailureNumber(), file.Describe(path));
}

int Directory::OpenOrFail(const std::string& path, int flags, Links links) const {
  std::optional<int> fd = OpenIfPresent(path, flags, links);
  if (!fd) ThrowErrno(path, ENOENT);
  return *fd;
}

off_t FileSize(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowErrno(path, errno);
  return st.st_size;
}

mode_t FileMode(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowErrno(path, errno);
  return st.st_mode & 07777;
}

size_t ReadSome(int fd, const std::string& path, char* buffer, size_t size, off_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, offset);
    if (n >= 0) return size_t(n);
    if (errno != EINTR) ThrowErrno(path, errno);
  }
}

// Keeps reading after short reads, so a result below size means the file ended there.
size_t ReadInto(int fd, const std::string& path, char* buffer, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    const size_t n = ReadSome(fd, path, buffer + got, size - got, offset + off_t(got));
    if (n == 0) break;
    got += n;
  }
  return got;
}

std::string ReadUpTo(int fd, const std::string& path, size_t limit, off_t offset) {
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

[[noreturn]] void ThrowTooLong(const std::string& path, off_t size, const ReadLimit& limit) {
  throw Failure(limit.failure, path + ": " + std::to_string(size) + " bytes, " + std::string(limit.why));
}

std::string ReadAllFrom(int fd, const std::string& path, const ReadLimit& limit) {
  const off_t size = FileSize(fd, path);
  if (size_t(size) > limit.bytes) ThrowTooLong(path, size, limit);
  // One byte past the limit is asked for, to catch a file that grew after its size was taken: with
  // a limit of 100, a file now 150 long yields 101 bytes and is rejected.
  std::string data = ReadUpTo(fd, path, limit.bytes + 1);
  if (data.size() > limit.bytes) ThrowTooLong(path, off_t(data.size()), limit);
  return data;
}

// Writes all of data or tries to restore the file before throwing. When offset lies below the
// current size, fd must be readable too, because the bytes about to be covered are saved first: 20
// bytes at offset 90 of a 100-byte file save the last 10.
void WriteWhole(int fd, std::string_view data, off_t offset, const std::string& path) {
  const off_t old_size = FileSize(fd, path);
  const bool append = (::fcntl(fd, F_GETFL) & O_APPEND) != 0;
  // Linux appends on such a descriptor whatever offset pwrite is given, so the start is the old
  // end and there are no old bytes to save.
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
      // A write that returns 0 sets no errno, so it is reported as a full disk instead of looping
      // forever.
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

void Truncate(int fd, off_t size, const std::string& path) {
  while (::ftruncate(fd, size) != 0) {
    if (errno != EINTR) ThrowErrno(path, errno);
  }
}

void Sync(int fd, const std::string& path) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) ThrowErrno(path, errno);
  }
}

uint64_t RandomToken() {
  uint64_t token = 0;
  if (::getrandom(&token, sizeof token, 0) == ssize_t(sizeof token)) return token;
  // No random source: the clock and the address space's layout still make
  // a name another process cannot count on; O_EXCL does the rest.
  return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
         (uint64_t(reinterpret_cast<uintptr_t>(&token)) << 16);
}

namespace {

std::string Hex16(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The pid in a temporary's name "<name>.<pid>.<16 hex>.new" or
// "<name>.<pid>.new"; 0 for any other name.
pid_t TemporaryOwner(std::string_view name) {
  static constexpr std::string_view kEnd = ".new";
  if (!name.ends_with(kEnd)) return 0;
  name.remove_suffix(kEnd.size());
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  std::string_view last = name.substr(dot + 1);
  const auto all = [](std::string_view s, const char* of) {
    return !s.empty() && s.find_first_not_of(of) == std::string_view::npos;
  };
  if (last.size() == 16 && all(last, "0123456789abcdef")) {
    name = name.substr(0, dot);
    const size_t pid_dot = name.rfind('.');
    if (pid_dot == std::string_view::npos) return 0;
    last = name.substr(pid_dot + 1);
  }
  if (!all(last, "0123456789") || last.size() > 9 || last.front() == '0') return 0;
  return pid_t(std::stol(std::string(last)));
}

}  // namespace

NewFile::NewFile(const Directory& dir, const std::string& path,
                 const std::function<uint64_t()>& token)
    : dir_(&dir), for_(path) {
  const std::string stem = path + "." + std::to_string(::getpid()) + ".";
  // O_EXCL with O_NOFOLLOW: a name that exists in any form (a link, a
  // FIFO, a file) is EEXIST at once, never opened; another name is drawn.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + Hex16(token()) + ".new";
    int fd;
    do {
      fd = ::openat(dir.fd(), name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      fd_ = Descriptor(fd);
      name_ = std::move(name);
      return;
    }
    if (errno != EEXIST) ThrowErrno(path, errno);
  }
  ThrowErrno(path, EEXIST);
}

NewFile::NewFile(NewFile&& other) noexcept
    : dir_(other.dir_),
      for_(std::move(other.for_)),
      name_(std::exchange(other.name_, std::string())),
      fd_(std::move(other.fd_)),
      size_(other.size_),
      synced_(other.synced_) {}

NewFile::~NewFile() {
  fd_.Reset();
  if (!name_.empty()) ::unlinkat(dir_->fd(), name_.c_str(), 0);
}

void NewFile::Write(std::string_view data) {
  WriteWhole(fd_.get(), data, size_, for_);
  size_ += off_t(data.size());
  synced_ = false;
}

void NewFile::Sync() {
  if (synced_) return;
  files::Sync(fd_.get(), for_);
  synced_ = true;
}

void NewFile::ReplaceAt(const std::string& path) {
  Sync();
  if (::renameat(dir_->fd(), name_.c_str(), dir_->fd(), path.c_str()) != 0) ThrowErrno(path, errno);
  name_.clear();
}

bool NewFile::LinkAs(const std::string& path) {
  Sync();
  // linkat never follows a link at the new name: anything there is EEXIST.
  if (::linkat(dir_->fd(), name_.c_str(), dir_->fd(), path.c_str(), 0) == 0) return true;
  if (errno == EEXIST) return false;
  ThrowErrno(path, errno);
}

void Directory::ReplaceFile(std::string_view path, std::string_view data) const {
  // Written beside it and renamed into place: a reader never sees a
  // half-written file, and nodes that replace the same file at once never
  // write into each other's temporary.
  const std::string resolved = Resolve(path);
  NewFile file(*this, resolved);
  file.Write(data);
  file.ReplaceAt(resolved);
}

void Directory::RemoveStaleTemporaries() const {
  for (const std::string& name : List()) {
    const pid_t owner = TemporaryOwner(name);
    if (owner <= 0 || owner == ::getpid()) continue;
    // A process that still runs (or one of another user: EPERM) keeps its file.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    ::unlinkat(fd_, name.c_str(), 0);
  }
}

void Directory::AppendWhole(const std::string& path, std::string_view data) const {
  DoorFile file = OpenDoorFile(path, O_WRONLY | O_APPEND | O_CREAT, Links::kStayInside);
  if (!file.ok()) throw Failure(file.FailureNumber(), file.Describe(path));
  Descriptor handle(file.fd);
  struct stat before {};
  int err = ::fstat(handle.get(), &before) == 0 ? 0 : errno;
  std::string_view rest = data;
  while (err == 0 && !rest.empty()) {
    const ssize_t n = ::write(handle.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    rest.remove_prefix(size_t(n));
  }
  if (err != 0) {
    // A torn piece would spoil everything appended after it: the file is
    // cut back to what it held, and a file this call made is removed
    // again, unless another process has appended meanwhile.
    struct stat now {};
    // The size must be exactly the old size plus what this call wrote: 100 bytes before and 30 of
    // 50 written means 130. Any other size leaves the file untouched.
    if (::fstat(handle.get(), &now) == 0 &&
        now.st_size == before.st_size + off_t(data.size() - rest.size())) {
      while (::ftruncate(handle.get(), before.st_size) != 0 && errno == EINTR) {
      }
      struct stat named {};
      // Device and inode are compared so that a different file now bearing this name is not
      // removed.
      if (file.created && before.st_size == 0 &&
          ::fstatat(fd_, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          named.st_ino == now.st_ino && named.st_dev == now.st_dev) {
        ::unlinkat(fd_, path.c_str(), 0);
      }
    }
    ThrowErrno(path, err);
  }
  // Ownership is released first, so the destructor does not close the number again and a late
  // write error reported by close still throws.
  if (::close(handle.release()) != 0) ThrowErrno(path, errno);
}

Reader::Reader(const Directory& dir, const std::string& path) : path_(path) {
  DoorFile file = dir.OpenDoorFile(path, O_RDONLY, Links::kFollow);
  if (!file.refusal.empty()) throw Failure(75, path + " is not an ordinary file");
  if (!file.ok()) throw Failure(FailureForErrno(file.error), "cannot open " + path);
  fd_ = Descriptor(file.fd);
}

bool Reader::OpenIfPresent(const Directory& dir, const std::string& path) {
  path_ = path;
  DoorFile file = dir.OpenDoorFile(path, O_RDONLY, Links::kFollow);
  fd_.Reset();
  if (file.ok()) {
    fd_ = Descriptor(file.fd);
    return true;
  }
  // Something that is not a regular file counts as absent here, whereas the constructor throws for
  // it.
  if (!file.refusal.empty() || file.error == ENOENT || file.error == ENOTDIR) return false;
  throw Failure(file.FailureNumber(), file.Describe(path));
}

size_t Reader::Read(char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd_.get(), buffer + got, size - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot read " + path_, errno);
    }
    got += size_t(n);
  }
  return got;
}

bool LineReader::Next(std::string* line) {
  if (line != nullptr) line->clear();
  bool started = false;
  for (;;) {
    if (pos_ == len_ && !Fill()) return started;
    if (after_cr_) {
      after_cr_ = false;
      if (buf_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    size_t end = pos_;
    const bool cr_ends = ends_ == Ends::kCrOrLf;
    while (end < len_ && (buf_[end] != '\r' || !cr_ends) && buf_[end] != '\n' &&
           buf_[end] != kCtrlZ) {
      ++end;
    }
    if (end > pos_) {
      started = true;
      if (line != nullptr) line->append(&buf_[pos_], end - pos_);
    }
    pos_ = end;
    if (end == len_) continue;
    const char c = buf_[pos_++];
    if (c == kCtrlZ) {
      at_end_ = true;
      pos_ = len_ = 0;
      return started;
    }
    after_cr_ = c == '\r';
    // LF alone ends a line here: the CR of a CR LF is the line's own last
    // byte, taken off.
    if (!cr_ends && line != nullptr && !line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }
}

// Overwrites the buffer from its start, so call it only once pos_ has reached len_.
bool LineReader::Fill() {
  if (at_end_) return false;
  pos_ = 0;
  len_ = file_.Read(buf_.data(), buf_.size());
  if (len_ == 0) at_end_ = true;
  return len_ > 0;
}

}  // namespace zm::files
