#include "game/sysop_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "door/session/startup.h"
#include "game/bulletin.h"
#include "game/coded_text.h"
#include "door/session/text.h"
#include "game/score_record.h"
#include "game/score_file.h"
#include "game/round_file.h"
#include "game/day_words.h"
#include "game/file_io.h"
#include "platform/cp437.h"
#include "platform/files.h"

namespace zm {

namespace {

// A command that cannot go on: one line for the sysop, exit 1.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ErrnoText(const std::string& path, int err) {
  return path + ": " + std::strerror(err);
}

// For the sysop's terminal: control bytes as blanks, code page 437 as UTF-8.
std::string Shown(std::string_view cp437) { return Cp437TextToUtf8(BlankControlBytes(cp437)); }

// The platform's failures, as refusals of the command (same text).
template <class Step>
auto Refusing(Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const Failure& f) {
    throw Refused(f.what());
  }
}

// The bytes of an open file, at most `limit` of them (one more tells that
// there are more).
std::string ReadFd(int fd, const std::string& path, size_t limit) {
  return Refusing([&] {
    std::string data;
    char buffer[65536];
    while (data.size() <= limit) {
      const size_t n = files::ReadSome(fd, path, buffer, sizeof buffer, off_t(data.size()));
      if (n == 0) break;
      data.append(buffer, n);
    }
    return data;
  });
}

void WriteFd(int fd, std::string_view data, off_t at, const std::string& path) {
  Refusing([&] { files::WriteWhole(fd, data, at, path); });
}

void Sync(int fd, const std::string& path) {
  if (::fsync(fd) != 0) throw Refused(ErrnoText(path, errno));
}

void CutTo(int fd, off_t length, const std::string& path) {
  Refusing([&] { files::Truncate(fd, length, path); });
  Sync(fd, path);
}

constexpr size_t kScoreLimit = kMaxScoreRecords * kScoreRecordSize + kScoreRecordSize - 1;

// What is wrong with a score file of `size` bytes, or nothing.
std::string ScoreDamage(size_t size) {
  if (size > kScoreLimit) {
    return std::to_string(size) + " bytes: more records than a score file holds (" +
           std::to_string(kMaxScoreRecords) + ")";
  }
  if (size % kScoreRecordSize != 0) {
    return std::to_string(size) + " bytes is not a whole number of 81-byte records (" +
           std::to_string(size / kScoreRecordSize) + " records and " +
           std::to_string(size % kScoreRecordSize) + " bytes more)";
  }
  return {};
}

// score.dat opened and locked as a turn locks it: a whole-file write lock,
// waited for while a node holds it. Everything the command does to the
// file goes through this one descriptor (closing any other descriptor of
// the file would drop the lock). A missing file is an empty round.
class LockedScoreFile {
 public:
  LockedScoreFile(const files::Directory& dir, std::chrono::milliseconds wait, std::string& err)
      : path_(dir.Resolve(kScoreFileName)) {
    files::DoorFile file = dir.OpenDoorFile(path_, O_RDWR, files::Links::kStayInside);
    if (!file.ok()) {
      if (file.refusal.empty() && file.error == ENOENT) return;
      throw Refused(file.Describe(path_));
    }
    handle_ = files::Descriptor(file.fd);
    fd_ = file.fd;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool told = false;
    while (!files::TryLockWhole(fd_)) {
      if (errno != EAGAIN && errno != EACCES) throw Refused(ErrnoText(path_, errno));
      if (std::chrono::steady_clock::now() >= deadline) {
        throw Refused(path_ + " stays locked by a node; nothing was changed");
      }
      if (!told) err += "waiting for a node's lock on " + path_ + "...\n";
      told = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bytes_ = ReadFd(fd_, path_, kScoreLimit);
  }
  ~LockedScoreFile() {
    if (fd_ < 0) return;
    files::UnlockWhole(fd_);
  }
  LockedScoreFile(const LockedScoreFile&) = delete;
  LockedScoreFile& operator=(const LockedScoreFile&) = delete;

  bool exists() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  const std::string& bytes() const { return bytes_; }
  // The records; a damaged file is refused.
  std::vector<ScoreRecord> Records() const {
    const std::string damage = ScoreDamage(bytes_.size());
    if (!damage.empty()) {
      throw Refused(path_ + " is damaged: " + damage +
                    "; nothing was changed (zorvo --check --fix repairs it)");
    }
    return ParseScoreRecords(bytes_);
  }
  // The file made to hold `records`: bytes from the first one that differs
  // are written in place (other nodes keep locking the same file), then the
  // file is cut to its new length.
  void Rewrite(const std::vector<ScoreRecord>& records) {
    std::string data;
    data.reserve(records.size() * kScoreRecordSize);
    for (const ScoreRecord& r : records) data += r.Bytes();
    size_t from = 0;
    while (from < data.size() && from < bytes_.size() && data[from] == bytes_[from]) ++from;
    from -= from % kScoreRecordSize;
    if (from < data.size()) WriteFd(fd_, std::string_view(data).substr(from), off_t(from), path_);
    CutTo(fd_, off_t(data.size()), path_);
    bytes_ = data;
  }
  void Cut(size_t length) {
    CutTo(fd_, off_t(length), path_);
    bytes_.resize(length);
  }

 private:
  std::string path_;
  files::Descriptor handle_;
  int fd_ = -1;  // handle_'s descriptor, -1 for a missing file
  std::string bytes_;
};

// Saves `data` as `name`.<today> (or .<today>.2, .3, ... when that exists),
// synced; returns the name. The file is made new, never written through a
// link.
std::string SaveCopy(const files::Directory& dir, const std::string& name, std::string_view data,
                     const std::string& today) {
  for (int n = 1; n < 1000; ++n) {
    std::string copy = name + "." + today + (n > 1 ? "." + std::to_string(n) : "");
    files::DoorFile file = dir.OpenDoorFile(copy, O_WRONLY | O_CREAT, files::Links::kStayInside);
    if (!file.ok()) {
      if (!file.refusal.empty() || file.error == EEXIST) continue;
      throw Refused(file.Describe(copy) + "; nothing was changed");
    }
    files::Descriptor handle(file.fd);
    if (!file.created) continue;
    try {
      WriteFd(handle.get(), data, 0, copy);
      Sync(handle.get(), copy);
    } catch (...) {
      handle.Reset();
      dir.Remove(copy);
      throw;
    }
    return copy;
  }
  throw Refused("no free name for a copy of " + name);
}

bool SameName(const ScoreRecord& r, std::string_view name) {
  return UpperAscii(TrimBlanks(r.Field(kPlayerNameField))) == UpperAscii(TrimBlanks(name));
}

int Towns(const ScoreRecord& r) {
  int towns = 0;
  for (int town = 1; town <= kTownCount; ++town) towns += r.Field(kTownFlagsField)[size_t(town - 1)] == 'Y';
  return towns;
}

Text RightAligned(std::string_view text, size_t width) {
  return Text(text.size() < width ? width - text.size() : 0, ' ') + Text(text);
}

std::string PlayersTable(const std::vector<ScoreRecord>& records) {
  if (records.empty()) return "No player has a record in this round.\n";
  std::string out =
      "RANK  NAME                       ALIAS                       TOTAL  TOWNS  LAST TURN\n";
  for (const RankedPlayer& p : RankPlayers(records)) {
    const ScoreRecord& r = p.record;
    Text line = RightAligned(NumberText(long(p.rank)), 4) + "  " +
                PadToWidth(TrimBlanks(r.Field(kPlayerNameField)), 25) + "  " +
                PadToWidth(TrimBlanks(r.Field(kAliasField)), 25) + "  " +
                RightAligned(NumberText(r.Score()), 6) + "  " +
                RightAligned(NumberText(Towns(r)), 5) + "  " +
                Text(TrimBlanks(BlankControlBytes(r.Field(kDateField))));
    out += Shown(TrimTrailingBlanks(line)) + "\n";
  }
  return out;
}

void Bulletins(const files::Directory& dir, const std::vector<ScoreRecord>& records,
               const ToolRequest& request, std::string& out) {
  WriteBulletins(dir, records, request.now);
  out += "Bulletins written: scores.ans, scores.asc, scores.html.\n";
}

// ---- The commands ----

int Players(const files::Directory& dir, const ToolRequest& request, std::string& out,
            std::string& err) {
  LockedScoreFile file(dir, request.lock_wait, err);
  out += PlayersTable(file.Records());
  return kToolOk;
}

int Rename(const files::Directory& dir, const ToolRequest& request, std::string& out,
           std::string& err) {
  const std::string& name = request.args[0];
  const Text alias = CleanAlias(request.args[1]);
  if (TrimBlanks(alias).empty()) throw Refused("the new alias is empty");
  LockedScoreFile file(dir, request.lock_wait, err);
  std::vector<ScoreRecord> records = file.Records();
  int renamed = 0;
  for (ScoreRecord& r : records) {
    if (!SameName(r, name)) continue;
    out += "\"" + Shown(TrimBlanks(r.Field(kPlayerNameField))) + "\": alias \"" +
           Shown(TrimBlanks(r.Field(kAliasField))) + "\" becomes \"" + Shown(alias) + "\".\n";
    r.SetField(kAliasField, alias);
    ++renamed;
  }
  if (renamed == 0) throw Refused("no player named \"" + name + "\" in score.dat");
  file.Rewrite(records);
  Bulletins(dir, records, request, out);
  return kToolOk;
}

int Delete(const files::Directory& dir, const ToolRequest& request, std::string& out,
           std::string& err) {
  const std::string& name = request.args[0];
  LockedScoreFile file(dir, request.lock_wait, err);
  std::vector<ScoreRecord> records = file.Records();
  const size_t before = records.size();
  std::erase_if(records, [&](const ScoreRecord& r) { return SameName(r, name); });
  if (records.size() == before) throw Refused("no player named \"" + name + "\" in score.dat");
  file.Rewrite(records);
  out += "Deleted " + std::to_string(before - records.size()) + " record(s) of \"" + name +
         "\"; " + std::to_string(records.size()) + " player(s) left.\n";
  Bulletins(dir, records, request, out);
  return kToolOk;
}

int Reset(const files::Directory& dir, const ToolRequest& request, std::string& out,
          std::string& err) {
  LockedScoreFile file(dir, request.lock_wait, err);
  const std::vector<ScoreRecord> records = file.Records();
  // Both copies are made before anything is cut: a copy that fails leaves
  // the round as it was.
  if (!records.empty()) {
    out += "Saved score.dat as " + SaveCopy(dir, file.path(), file.bytes(), request.today) + ".\n";
  }
  const std::string round = dir.Resolve(kRoundFileName);
  if (std::optional<std::string> raw = dir.ReadWholeFile(round)) {
    out += "Saved round.dat as " + SaveCopy(dir, round, *raw, request.today) + ".\n";
  }
  if (file.exists()) file.Cut(0);
  out += "The round is over with no winner: " + std::to_string(records.size()) +
         " record(s) cleared; the last winner stays on the winner screen.\n";
  Bulletins(dir, {}, request, out);
  return kToolOk;
}

int Bulletin(const files::Directory& dir, const ToolRequest& request, std::string& out,
             std::string& err) {
  LockedScoreFile file(dir, request.lock_wait, err);
  Bulletins(dir, file.Records(), request, out);
  return kToolOk;
}

// ---- --check ----

struct CheckReport {
  std::string out;
  int damaged = 0;  // damage left after the fixes
  void Ok(const std::string& line) { out += "ok       " + line + "\n"; }
  void Damaged(const std::string& line) {
    out += "DAMAGED  " + line + "\n";
    ++damaged;
  }
  void Fixed(const std::string& line) { out += "fixed    " + line + "\n"; }
};

struct FileFacts {
  bool exists = false;
  std::string problem;  // refused or unreadable
  off_t size = 0;
};

FileFacts Look(const files::Directory& dir, const std::string& name) {
  FileFacts facts;
  const std::string path = dir.Resolve(name);
  files::DoorFile file = dir.OpenDoorFile(path, O_RDONLY, files::Links::kFollow);
  if (!file.ok()) {
    if (file.refusal.empty() && file.error == ENOENT) return facts;
    facts.exists = true;
    facts.problem = file.Describe(path);
    return facts;
  }
  files::Descriptor handle(file.fd);
  facts.exists = true;
  struct stat st {};
  if (::fstat(handle.get(), &st) == 0) facts.size = st.st_size;
  return facts;
}

// Cuts the partial record at the end of a file of `record`-byte records,
// after saving the whole file beside it.
void CutPartialRecord(const files::Directory& dir, const std::string& name, size_t record,
                      const ToolRequest& request, CheckReport& report) {
  const std::string path = dir.Resolve(name);
  files::DoorFile file = dir.OpenDoorFile(path, O_RDWR, files::Links::kStayInside);
  if (!file.ok()) {
    report.Damaged(name + ": cannot be repaired here: " + file.Describe(path));
    return;
  }
  files::Descriptor handle(file.fd);
  try {
    constexpr size_t kRepairLimit = 64u << 20;
    const std::string bytes = ReadFd(file.fd, path, kRepairLimit);
    if (bytes.size() > kRepairLimit) {
      // Only a part was read: saving and cutting that part would lose the rest.
      report.Damaged(name + ": not repaired: larger than " + std::to_string(kRepairLimit >> 20) +
                     " MB");
      return;
    }
    const std::string copy = SaveCopy(dir, path, bytes, request.today);
    CutTo(file.fd, off_t(bytes.size() - bytes.size() % record), path);
    report.Fixed(name + ": saved as " + copy + ", then cut to " +
                 std::to_string(bytes.size() / record) + " whole records");
  } catch (const Refused& e) {
    report.Damaged(name + ": not repaired: " + e.what());
  }
}

void CheckScoreFile(const files::Directory& dir, const ToolRequest& request, CheckReport& report,
                    std::string& err) {
  LockedScoreFile file(dir, request.lock_wait, err);
  if (!file.exists()) {
    report.Ok("score.dat: none yet (the round has no player)");
    return;
  }
  const size_t size = file.bytes().size();
  const std::string damage = ScoreDamage(size);
  if (damage.empty()) {
    report.Ok("score.dat: " + std::to_string(size / kScoreRecordSize) + " record(s)");
    return;
  }
  if (size > kScoreLimit || !request.fix) {
    report.Damaged("score.dat: " + damage +
                   (size > kScoreLimit ? "; restore it from a copy"
                                       : "; fix: zorvo --check --fix saves a copy and cuts the "
                                         "partial record"));
    return;
  }
  try {
    const std::string copy = SaveCopy(dir, file.path(), file.bytes(), request.today);
    file.Cut(size - size % kScoreRecordSize);
    report.Fixed("score.dat: " + damage + "; saved as " + copy + ", then cut to " +
                 std::to_string(size / kScoreRecordSize) + " record(s)");
  } catch (const Refused& e) {
    report.Damaged("score.dat: " + damage + "; not repaired: " + e.what());
  }
}

void CheckRoundFile(const files::Directory& dir, CheckReport& report) {
  const FileFacts facts = Look(dir, std::string(kRoundFileName));
  if (!facts.exists) {
    report.Ok("round.dat: none yet (no round has been won)");
    return;
  }
  try {
    if (ReadRoundFile(dir)) {
      report.Ok("round.dat: the last winner reads back");
    } else if (facts.size > 0) {
      report.Damaged("round.dat: holds no winner that can be read; fix: delete it (the winner "
                     "screen then says no round has been won yet)");
    } else {
      report.Ok("round.dat: empty (no winner to show)");
    }
  } catch (const std::exception& e) {
    report.Damaged(std::string("round.dat: ") + e.what());
  }
}

void CheckDayFiles(const files::Directory& dir, const ToolRequest& request,
                   CheckReport& report) {
  int whole = 0;
  for (int day = 1; day <= 31; ++day) {
    for (const Text& name : {WordFileName(day), AntonymFileName(day)}) {
      const FileFacts facts = Look(dir, name);
      if (!facts.exists) {
        report.Damaged(name + ": missing; fix: mkwords words.txt (in the door directory)");
      } else if (!facts.problem.empty()) {
        report.Damaged(facts.problem);
      } else if (size_t(facts.size) < kDayRecordSize) {
        report.Damaged(name + ": no whole 24-byte record; fix: mkwords words.txt");
      } else if (facts.size % kDayRecordSize != 0) {
        if (request.fix) {
          CutPartialRecord(dir, name, kDayRecordSize, request, report);
        } else {
          report.Damaged(name + ": ends in a partial record (" +
                         std::to_string(facts.size % kDayRecordSize) +
                         " bytes); fix: zorvo --check --fix, or mkwords words.txt");
        }
      } else {
        ++whole;
      }
    }
  }
  if (whole == 62) report.Ok("day word files: all 62 present and whole");
}

void CheckDisplayFiles(const files::Directory& dir, CheckReport& report) {
  int present = 0;
  for (const char* name : {"ZORVO.ANS", "ZORVO.ASC", "MAIN.ANS", "MAIN.ASC", "map.ANS",
                           "map.ASC", "help.txt"}) {
    const FileFacts facts = Look(dir, name);
    if (!facts.exists) {
      report.Damaged(std::string(name) +
                     ": missing; fix: install the door again (edited files are kept)");
    } else if (!facts.problem.empty()) {
      report.Damaged(facts.problem);
    } else {
      ++present;
    }
  }
  if (present == 7) report.Ok("display files and help.txt: all present");
}

// The lines of a small text file, CR LF or LF.
std::vector<std::string> TextLines(const std::string& raw) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < raw.size()) {
    size_t end = raw.find('\n', at);
    std::string line = raw.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

void CheckNodeConfigs(const files::Directory& dir, CheckReport& report) {
  std::vector<std::string> names;
  for (const std::string& name : dir.List()) {
    const Text upper = UpperAscii(name);
    if (upper.size() > 9 && upper.starts_with("ZORVO") && upper.ends_with(".CFG")) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    report.Ok("node configurations: none (the BBS gives the drop file with -D)");
    return;
  }
  for (const std::string& name : names) {
    files::DoorFile file = dir.OpenDoorFile(name, O_RDONLY, files::Links::kFollow);
    if (!file.ok()) {
      report.Damaged(file.Describe(name));
      continue;
    }
    files::Descriptor handle(file.fd);
    std::string raw;
    try {
      raw = ReadFd(file.fd, name, 1 << 16);
    } catch (const Refused& e) {
      report.Damaged(e.what());
      continue;  // the one report for this file
    }
    handle.Reset();
    const std::vector<std::string> lines = TextLines(raw);
    const std::string drop = lines.empty() ? "" : std::string(TrimBlanks(lines[0]));
    if (lines.size() < 6) {
      report.Damaged(name + ": holds " + std::to_string(lines.size()) +
                     " line(s), fewer than the six the door reads; fix: start from "
                     "zorvo.cfg.sample");
    } else if (drop.empty()) {
      report.Damaged(name + ": names no drop file, so the door plays a local game at the "
                     "sysop's terminal; fix: put the drop file's path on line 1, or remove "
                     "the file and give the drop file with -D");
    } else if (!FileExists(dir, drop)) {
      report.Damaged(name + ": its drop file " + Shown(drop) +
                     " is missing; fix: correct line 1 (the BBS writes that file before it "
                     "starts the door)");
    } else {
      report.Ok(name + ": drop file " + Shown(drop));
    }
  }
}

void CheckErrorLog(const files::Directory& dir, CheckReport& report) {
  // Read in chunks: the log only grows, and counting its entries needs no
  // more than a chunk and the few bytes of an entry's mark cut by its end.
  static constexpr std::string_view kMark = "Err #:";
  size_t failures = 0;
  try {
    files::Reader file;
    if (!file.OpenIfPresent(dir, dir.Resolve("ZORVO.Err"))) return;
    std::string window;
    char chunk[16 * 1024];
    for (size_t n; (n = file.Read(chunk, sizeof chunk)) > 0;) {
      window.append(chunk, n);
      for (size_t at = window.find(kMark); at != std::string::npos;
           at = window.find(kMark, at + 1)) {
        ++failures;
      }
      // What could still be the start of a mark stays for the next chunk.
      window.erase(0, window.size() - std::min(window.size(), kMark.size() - 1));
    }
  } catch (const Failure&) {
    return;  // an unreadable log is passed over, as a missing one
  }
  report.Ok("ZORVO.Err: " + std::to_string(failures) + " failure(s) logged");
}

int Check(const files::Directory& dir, const ToolRequest& request, std::string& out,
          std::string& err) {
  CheckReport report;
  CheckScoreFile(dir, request, report, err);
  CheckRoundFile(dir, report);
  CheckDayFiles(dir, request, report);
  CheckDisplayFiles(dir, report);
  CheckNodeConfigs(dir, report);
  CheckErrorLog(dir, report);
  out += report.out;
  out += report.damaged == 0 ? "No damage found.\n"
                             : std::to_string(report.damaged) + " problem(s) found.\n";
  return report.damaged == 0 ? kToolOk : kToolDamage;
}

struct ToolEntry {
  const char* name;
  size_t words;
  int (*run)(const files::Directory&, const ToolRequest&, std::string&, std::string&);
};

constexpr ToolEntry kTools[] = {
    {"players", 0, Players}, {"rename", 2, Rename}, {"delete", 1, Delete},
    {"reset", 0, Reset},     {"check", 0, Check},   {"bulletin", 0, Bulletin},
};

const ToolEntry* FindTool(const std::string& name) {
  for (const ToolEntry& t : kTools) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

}  // namespace

bool IsSysopTool(const std::string& name, size_t* words) {
  const ToolEntry* tool = FindTool(name);
  if (tool && words) *words = tool->words;
  return tool != nullptr;
}

int RunSysopTool(const files::Directory& dir, const ToolRequest& request, std::string& out,
                 std::string& err) {
  const ToolEntry* tool = FindTool(request.name);
  if (!tool || request.args.size() != tool->words || (request.fix && request.name != "check")) {
    // The door directory given behind the command, as --attach takes it,
    // is the likeliest slip: say where it goes.
    const bool dir_behind = std::any_of(request.args.begin(), request.args.end(),
                                        [](const std::string& a) {
                                          return a == "-d" || a.starts_with("--dir");
                                        });
    err += "zorvo: --" + request.name + ": wrong words (zorvo --help lists the forms)" +
           (dir_behind ? "; -d DIR goes in front: zorvo -d DIR --" + request.name : "") + "\n";
    return kToolUsage;
  }
  try {
    return tool->run(dir, request, out, err);
  } catch (const Refused& e) {
    err += std::string("zorvo: ") + e.what() + "\n";
  } catch (const std::exception& e) {
    // A file the game's own code refused (a link out of the directory, a
    // disk that is full): nothing further was changed.
    err += std::string("zorvo: ") + e.what() + "\n";
  }
  return kToolDamage;
}

}  // namespace zm
