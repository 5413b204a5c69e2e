// DOS-style files on Linux: names matched without regard to ASCII case,
// wildcard counts, whole-file fcntl locks, and errno mapped to the failure
// numbers of the error trap.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Closes a directory stream on every way out.
class DirStream {
 public:
  explicit DirStream(const std::string& path)
      : dir_(::opendir(path.empty() ? "." : path.c_str())) {}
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
  DIR* dir_;
};

// The entry of `dir` whose name equals `name` ignoring case; when several
// do (NAME and name side by side), the smallest by byte order, so the
// choice does not depend on directory order. Empty when none does.
std::string FindIgnoringCase(const std::string& dir, std::string_view name) {
  DirStream stream(dir);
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

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

std::string Resolve(std::string_view path) {
  if (path.empty()) return {};
  std::string out = path.front() == '/' ? "/" : "";
  const std::vector<std::string_view> parts = SplitComponents(path);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    std::string exact = Join(out, part);
    struct stat st;
    if (part == "." || part == ".." || ::lstat(exact.c_str(), &st) == 0) {
      out = std::move(exact);
      continue;
    }
    std::string found = FindIgnoringCase(out, part);
    if (found.empty()) {
      // Nothing matches: the rest stays as written, so a file created
      // through this path gets the name the caller gave.
      for (size_t j = i; j < parts.size(); ++j) out = Join(out, parts[j]);
      break;
    }
    out = Join(out, found);
  }
  if (path.size() > 1 && path.back() == '/' && out.back() != '/') out.push_back('/');
  return out;
}

int CountMatches(std::string_view pattern, int limit) {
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
    return IsRegularFile(Resolve(pattern)) ? 1 : 0;
  }
  const std::string dir = dir_part.empty() ? std::string() : Resolve(dir_part);
  DirStream stream(dir);
  if (!stream.ok()) return 0;
  int count = 0;
  while (const char* entry = stream.Next()) {
    if (!WildcardMatch(name, entry) || !IsRegularFile(Join(dir, entry))) continue;
    if (++count >= limit && limit > 0) break;
  }
  return count;
}

// errno to failure number. The numbers are the error trap's (the failure
// type texts are its table); where errno is finer than the table, the
// nearest meaning wins.
int FailureForErrno(int err) {
  switch (err) {
    case ENOENT:        return 53;  // File Not Found
    case ENOTDIR:                   // a component is not a directory
    case ELOOP:         return 76;  // Path Not Found
    case ENOSPC:
    case EDQUOT:
    case EFBIG:         return 61;  // Disk Full
    case EMFILE:
    case ENFILE:        return 67;  // Too Many Files
    case EEXIST:        return 58;  // File Already Exists
    case ENAMETOOLONG:
    case EILSEQ:        return 64;  // Bad File Name
    case EBADF:
    case EINVAL:        return 52;  // Bad Filename or Number
    case ENXIO:
    case ENODEV:        return 68;  // Device Unavailable
    case ETIMEDOUT:     return 24;  // Device Timeout
    case ENOMEM:        return 7;   // Out of Memory
    // A lock another process holds: the one failure that is waited out.
    case EAGAIN:        return 70;
    // Refusals that waiting does not cure are logged, not retried.
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:         return 75;  // Path / File Access
    case EIO:
    default:            return 57;  // Device I/O
  }
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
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
