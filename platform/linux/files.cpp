// DOS-style files on Linux: names matched without regard to ASCII case,
// wildcard counts, whole-file fcntl locks, and errno mapped to the failure
// numbers of the error trap.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace zm::files {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

int OpenRetrying(int dirfd, const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dirfd, path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A directory stream of `path` (relative to `dirfd`; empty: `dirfd`
// itself), closed on every way out.
class DirStream {
 public:
  DirStream(int dirfd, const std::string& path) {
    const int fd = OpenRetrying(dirfd, path.empty() ? "." : path.c_str(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    dir_ = ::fdopendir(fd);
    if (dir_ == nullptr) ::close(fd);
  }
  ~DirStream() {
    if (dir_) ::closedir(dir_);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  bool ok() const { return dir_ != nullptr; }
  // The next entry's name other than "." and "..", or null at the end.
  const char* Next() {
    while (dirent* e = ::readdir(dir_)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) return e->d_name;
    }
    return nullptr;
  }

 private:
  DIR* dir_ = nullptr;
};

// The entry of `dir` whose name equals `name` ignoring case; when several
// do (NAME and name side by side), the smallest by byte order, so the
// choice does not depend on directory order. Empty when none does.
std::string FindIgnoringCase(int dirfd, const std::string& dir, std::string_view name) {
  DirStream stream(dirfd, dir);
  if (!stream.ok()) return {};
  std::string best;
  while (const char* entry = stream.Next()) {
    if (EqualIgnoringCase(entry, name) && (best.empty() || std::strcmp(entry, best.c_str()) < 0)) {
      best = entry;
    }
  }
  return best;
}

std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

bool IsRegularFile(int dirfd, const std::string& path) {
  struct stat st;
  return ::fstatat(dirfd, path.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

// `pattern` against `name`, ASCII case ignored: * any run of bytes, ? one.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// As DOS matches: besides the plain glob, a pattern ending in ".*" also takes
// a name without any dot ("*.*" is every file, "DOOR.*" finds DOOR).
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
         GlobMatch(pattern.substr(0, pattern.size() - 2), name);
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace

Directory::Directory(const std::string& path) {
  fd_ = OpenRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd_ < 0) ThrowErrno(path, errno);
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) != nullptr) where_ = buffer;
}

Directory::~Directory() {
  if (fd_ >= 0) ::close(fd_);
}

Directory::Directory(Directory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      where_(std::move(other.where_)),
      found_dirs_(std::move(other.found_dirs_)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    where_ = std::move(other.where_);
    found_dirs_ = std::move(other.found_dirs_);
  }
  return *this;
}

std::vector<std::string> Directory::List() const {
  std::vector<std::string> names;
  DirStream stream(fd_, std::string());
  if (!stream.ok()) return names;
  while (const char* entry = stream.Next()) names.emplace_back(entry);
  return names;
}

bool Directory::Remove(const std::string& path) const {
  return ::unlinkat(fd_, path.c_str(), 0) == 0;
}

bool Directory::MoveInto(const std::string& path, const Directory& to,
                         const std::string& name) const {
  if (::linkat(fd_, path.c_str(), to.fd_, name.c_str(), 0) != 0) return false;
  return ::unlinkat(fd_, path.c_str(), 0) == 0;
}

void Directory::MakeDirectoryIfMissing(const std::string& path) const {
  if (::mkdirat(fd_, path.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno(path, errno);
}

std::string Directory::Resolve(std::string_view path) const {
  if (path.empty()) return {};
  std::string out = path.front() == '/' ? "/" : "";
  const std::vector<std::string_view> parts = SplitComponents(path);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const bool directory = i + 1 < parts.size();
    std::string exact = Join(out, part);
    if (directory) {
      const auto known = std::find_if(found_dirs_.begin(), found_dirs_.end(),
                                      [&](const auto& f) { return f.first == exact; });
      if (known != found_dirs_.end()) {
        out = known->second;
        continue;
      }
    }
    struct stat st;
    if (part == "." || part == ".." ||
        ::fstatat(fd_, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      out = std::move(exact);
      continue;
    }
    std::string found = FindIgnoringCase(fd_, out, part);
    if (found.empty()) {
      // Nothing matches: the rest stays as written, so a file created
      // through this path gets the name the caller gave.
      for (size_t j = i; j < parts.size(); ++j) out = Join(out, parts[j]);
      break;
    }
    out = Join(out, found);
    // A handful is all a session meets; a hostile path of many parts does
    // not grow the list.
    if (directory && found_dirs_.size() < 16) found_dirs_.emplace_back(std::move(exact), out);
  }
  if (path.size() > 1 && path.back() == '/' && out.back() != '/') out.push_back('/');
  return out;
}

int Directory::CountMatches(std::string_view pattern, int limit) const {
  const size_t slash = pattern.rfind('/');
  std::string_view dir_part;
  std::string_view name = pattern;
  if (slash != std::string_view::npos) {
    dir_part = slash == 0 ? pattern.substr(0, 1) : pattern.substr(0, slash);
    name = pattern.substr(slash + 1);
  }
  // An empty name ("" or "dir/") stands for every file of the directory.
  if (name.empty()) name = "*";
  if (!HasWildcard(name)) {
    // A plain name is one file or none, even when the directory holds the
    // same name in two cases.
    return IsRegularFile(fd_, Resolve(pattern)) ? 1 : 0;
  }
  const std::string dir = dir_part.empty() ? std::string() : Resolve(dir_part);
  DirStream stream(fd_, dir);
  if (!stream.ok()) return 0;
  int count = 0;
  while (const char* entry = stream.Next()) {
    if (!WildcardMatch(name, entry) || !IsRegularFile(fd_, Join(dir, entry))) continue;
    if (++count >= limit && limit > 0) break;
  }
  return count;
}

namespace {

// "dir/name" split at its last slash: ("dir", "name"); a bare name is in ".".
std::pair<std::string, std::string> SplitLast(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The path an open directory descriptor stands for now (not what its name
// said when it was opened).
std::optional<std::string> PathOfDescriptor(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || size_t(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, size_t(n));
}

// The real path of the directory `dir` names relative to `root` (which was
// at `root_where` when it was opened): read from a descriptor of it where
// the system says, else resolved by name.
std::optional<std::string> RealPathOf(int root, const std::string& root_where,
                                      const std::string& dir) {
  const int fd = OpenRetrying(root, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> where = PathOfDescriptor(fd);
  ::close(fd);
  if (where) return where;
  const std::string named = dir.front() == '/' || root_where.empty() ? dir : root_where + "/" + dir;
  char buffer[PATH_MAX];
  if (::realpath(named.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

bool IsWithin(const std::string& path, const std::string& dir) {
  if (path == dir) return true;
  const std::string prefix = dir == "/" ? dir : dir + "/";
  return path.starts_with(prefix);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is not a regular file";
}

// Closes `fd` unless it is a regular file; false (with the refusal) then.
bool KeepRegular(DoorFile& out) {
  struct stat st;
  if (::fstat(out.fd, &st) != 0) {
    out.error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    out.refusal = KindOf(st.st_mode);
    out.error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  } else {
    return true;
  }
  ::close(out.fd);
  out.fd = -1;
  out.created = false;
  return false;
}

// Opens `name` in the directory `dirfd`, creating it (O_EXCL, so never
// through a link) when it is missing and `flags` ask for that.
void OpenOrCreateAt(DoorFile& out, int dirfd, const std::string& name, int flags, mode_t mode) {
  const bool create = (flags & O_CREAT) != 0;
  const int base = (flags & ~(O_CREAT | O_EXCL)) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // Twice at most: a file made by someone else between the two opens is
  // opened as it is found.
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.fd = OpenRetrying(dirfd, name.c_str(), base, 0);
    if (out.fd >= 0 || errno != ENOENT || !create) break;
    out.fd = OpenRetrying(dirfd, name.c_str(), base | O_CREAT | O_EXCL, mode);
    if (out.fd >= 0) {
      out.created = true;
      break;
    }
    if (errno != EEXIST) break;
  }
  if (out.fd >= 0) return;
  out.error = errno;
  // A FIFO opened for writing with no reader, a directory opened for
  // writing: refused for what they are, as one that opened would be.
  struct stat st;
  if ((out.error == ENXIO || out.error == EISDIR || out.error == ENODEV) &&
      ::fstatat(dirfd, name.c_str(), &st, (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
      !S_ISREG(st.st_mode)) {
    out.refusal = KindOf(st.st_mode);
  }
}

// `path` (relative to `root`, which was at `root_where`) is a link: its
// target, opened when it lies in the directory tree that holds `path`.
void OpenLinkInside(DoorFile& out, int root, const std::string& root_where,
                    const std::string& path, int flags, mode_t mode) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlinkat(root, path.c_str(), buffer, sizeof buffer);
  if (n <= 0 || size_t(n) >= sizeof buffer) {
    out.error = n < 0 ? errno : ENAMETOOLONG;
    return;
  }
  const std::string link(buffer, size_t(n));
  const auto [dir, name] = SplitLast(path);
  const std::string target = link.front() == '/' ? link : dir + "/" + link;
  const auto [target_dir, target_name] = SplitLast(target);
  const std::optional<std::string> home = RealPathOf(root, root_where, dir);
  if (!home) {
    out.error = errno;
    return;
  }
  if (target_name.empty() || target_name == "." || target_name == "..") {
    out.refusal = "is a link to a directory";
    out.error = EISDIR;
    return;
  }
  const int dirfd = OpenRetrying(root, target_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (dirfd < 0) {
    out.refusal = "is a link to a file outside the door directory";
    out.error = ELOOP;
    return;
  }
  // Where the target's directory really is, read from the open descriptor,
  // so a directory swapped after this check cannot redirect the open.
  std::optional<std::string> where = PathOfDescriptor(dirfd);
  if (!where) where = RealPathOf(root, root_where, target_dir);
  if (!where || !IsWithin(*where, *home)) {
    ::close(dirfd);
    out.refusal = "is a link to a file outside the door directory";
    out.error = ELOOP;
    return;
  }
  OpenOrCreateAt(out, dirfd, target_name, flags | O_NOFOLLOW, mode);
  ::close(dirfd);
  if (out.fd < 0 && out.error == ELOOP) out.refusal = "is a link to a link";
}

}  // namespace

int DoorFile::FailureNumber() const { return refusal.empty() ? FailureForErrno(error) : 75; }

std::string DoorFile::Describe(const std::string& path) const {
  return path + ": " + (refusal.empty() ? std::string(std::strerror(error)) : refusal);
}

DoorFile Directory::OpenDoorFile(const std::string& path, int flags, Links links,
                                 mode_t mode) const {
  DoorFile out;
  if (links == Links::kStayInside) flags |= O_NOFOLLOW;
  OpenOrCreateAt(out, fd_, path, flags, mode);
  if (out.fd < 0 && out.error == ELOOP && links == Links::kStayInside) {
    struct stat st;
    if (::fstatat(fd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      out.error = 0;
      OpenLinkInside(out, fd_, where_, path, flags, mode);
    }
  }
  if (out.fd >= 0) KeepRegular(out);
  return out;
}

std::optional<std::string> Directory::ReadWholeFile(const std::string& path) const {
  DoorFile file = OpenDoorFile(path, O_RDONLY, Links::kFollow);
  if (!file.ok()) {
    errno = file.error;
    return std::nullopt;
  }
  const int fd = file.fd;
  std::string content;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    content.reserve(size_t(st.st_size));
  }
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return std::nullopt;
    }
  }
  ::close(fd);
  return content;
}

namespace {
int SetWholeLock(int fd, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however it grows
  int r;
  do {
    r = ::fcntl(fd, F_SETLK, &lock);
  } while (r < 0 && errno == EINTR);
  return r;
}
}  // namespace

bool TryLockWhole(int fd) { return SetWholeLock(fd, F_WRLCK) == 0; }

void UnlockWhole(int fd) { SetWholeLock(fd, F_UNLCK); }

}  // namespace zm::files
