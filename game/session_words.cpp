#include "game/session_words.h"

#include <fcntl.h>

#include <string>

#include "game/error_trap.h"
#include "game/file_io.h"
#include "game/score_file.h"

namespace zm {

using namespace game_io;

// The session words of one run: at most a few hundred lines a turn.
constexpr ReadLimit kWordsReadLimit{1 << 20, 7, "more than the session's words can fill"};

// ---- Session word file ----

Text SessionWordFileName(std::string_view node_id) {
  Text name = "show";
  for (char c : node_id) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                 (c >= 'a' && c <= 'z') || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name + ".dat";
}

void EmptySessionWordFile(const files::Directory& dir, std::string_view path) {
  Text resolved = dir.Resolve(path);
  files::Descriptor handle(dir.OpenOrFail(resolved, O_WRONLY | O_CREAT | O_TRUNC));
}

Text SessionWordLine(std::string_view entry) {
  Text line = "\"";
  for (char c : entry) line += (c == '\r' || c == '\n') ? ' ' : c;
  line += '"';
  line += kLineEnd;
  return line;
}

bool AppendSessionWord(Kit& kit, std::string_view path, std::string_view entry) {
  SharingRule rule = SharingRuleFor(kit.lock_files);
  if (rule == SharingRule::kNoWrite) return false;
  const files::Directory& dir = kit.directory();
  Text resolved = dir.Resolve(path);
  files::Descriptor handle(dir.OpenOrFail(resolved, O_WRONLY | O_APPEND | O_CREAT));
  if (rule == SharingRule::kLockWholeFile) {
    RetryLocked(kit, [&] { LockWholeFile(handle.get(), resolved); });
  }
  WriteWhole(handle.get(), SessionWordLine(entry), 0, resolved);
  if (rule == SharingRule::kLockWholeFile) UnlockWholeFile(handle.get());
  return true;
}

std::vector<Text> ParseSessionWords(std::string_view raw) {
  std::vector<Text> words;
  while (!raw.empty()) {
    size_t end = raw.find('\n');
    std::string_view line = raw.substr(0, end);
    raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    size_t first = line.find('"');
    size_t last = line.rfind('"');
    if (first == std::string_view::npos) {
      words.emplace_back(line);
    } else if (last == first) {
      words.emplace_back(line.substr(first + 1));
    } else {
      words.emplace_back(line.substr(first + 1, last - first - 1));
    }
  }
  return words;
}

std::vector<Text> ReadSessionWords(const files::Directory& dir, std::string_view path) {
  std::optional<std::string> raw = ReadFileIfPresent(dir, path, kWordsReadLimit);
  return raw ? ParseSessionWords(*raw) : std::vector<Text>();
}

}  // namespace zm
