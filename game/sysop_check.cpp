#include "game/sysop_check.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <vector>

#include "door/session/startup.h"
#include "door/session/text.h"
#include "game/day_words.h"
#include "game/file_io.h"
#include "game/round_file.h"
#include "game/score_record.h"
#include "game/sysop_files.h"

namespace zm::sysop {

namespace {

struct CheckReport {
  std::string out;
  int damaged = 0;  // damage left after the fixes
  void Ok(const std::string& line) { out += "ok       " + line + "\n"; }
  void Damaged(const std::string& line) {
    out += "DAMAGED  " + line + "\n";
    ++damaged;
  }
  void Fixed(const std::string& line) { out += "fixed    " + line + "\n"; }
  // Not damage, but what the file means for how the door must be started.
  void Note(const std::string& line) { out += "note     " + line + "\n"; }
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
  try {
    facts.size = files::FileSize(handle.get(), path);
  } catch (const Failure& f) {
    facts.problem = f.what();
  }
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
    const std::string bytes = files::ReadUpTo(file.fd, path, kRepairLimit + 1);
    if (bytes.size() > kRepairLimit) {
      // Only a part was read: saving and cutting that part would lose the rest.
      report.Damaged(name + ": not repaired: larger than " + std::to_string(kRepairLimit >> 20) +
                     " MB");
      return;
    }
    DatedCopy copy(dir, path, bytes, request.today);
    const std::string& saved = copy.Keep();
    files::Truncate(file.fd, off_t(bytes.size() - bytes.size() % record), path);
    files::Sync(file.fd, path);
    copy.Commit();
    report.Fixed(name + ": saved as " + saved + ", then cut to " +
                 std::to_string(bytes.size() / record) + " whole records");
  } catch (const std::runtime_error& e) {  // a refusal, or the platform's failure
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
  const std::optional<ScoreDamage> damage = ScoreDamageOf(file.size());
  if (!damage) {
    report.Ok("score.dat: " + std::to_string(file.size() / kScoreRecordSize) + " record(s)");
    return;
  }
  if (!damage->fixable || !request.fix) {
    report.Damaged("score.dat: " + damage->what + "; fix: " + damage->Fix());
    return;
  }
  const size_t whole = size_t(file.size()) - size_t(file.size()) % kScoreRecordSize;
  try {
    DatedCopy copy(dir, file.path(), file.bytes(), request.today);
    const std::string& saved = copy.Keep();
    file.Cut(whole);
    copy.Commit();
    report.Fixed("score.dat: " + damage->what + "; saved as " + saved + ", then cut to " +
                 std::to_string(whole / kScoreRecordSize) + " record(s)");
  } catch (const std::runtime_error& e) {  // a refusal, or the platform's failure
    report.Damaged("score.dat: " + damage->what + "; not repaired: " + e.what());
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
      raw = files::ReadUpTo(file.fd, name, 1 << 16);
    } catch (const Failure& e) {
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
      // Line 1 is what -D replaces: the file is whole, and fit for a BBS
      // that gives the drop file on the command line.
      report.Note(name + ": names no drop file: the BBS must give it with -D (zorvo -N <node> "
                  "-D <drop file>); started without -D, the door plays a local game at the "
                  "sysop's terminal");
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

}  // namespace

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


}  // namespace zm::sysop
