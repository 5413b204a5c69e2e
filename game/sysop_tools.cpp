#include "game/sysop_tools.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "door/session/text.h"
#include "game/bulletin.h"
#include "game/coded_text.h"
#include "game/league.h"
#include "game/round_file.h"
#include "game/score_file.h"
#include "game/score_record.h"
#include "game/sysop_check.h"
#include "game/sysop_files.h"

namespace zm {

namespace {

using sysop::DatedCopy;
using sysop::kUnchanged;
using sysop::LockedScoreFile;
using sysop::Refused;
using sysop::Refusing;
using sysop::Shown;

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

// The bulletins for the records a command leaves, written before the
// command changes anything: a disk too full for them, or the file-size
// limit, refuses the command while every file is as it was.
StagedBulletins StageBulletins(const files::Directory& dir,
                               const std::vector<ScoreRecord>& records,
                               const ToolRequest& request) {
  return Refusing([&] { return StagedBulletins(dir, records, request.now); }, kUnchanged);
}

void PlaceBulletins(StagedBulletins& bulletins, std::string& out) {
  Refusing([&] { bulletins.Place(); },
           "; the change itself was made (zorvo --bulletin writes them again)");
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
  StagedBulletins bulletins = StageBulletins(dir, records, request);
  file.Rewrite(records);
  PlaceBulletins(bulletins, out);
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
  StagedBulletins bulletins = StageBulletins(dir, records, request);
  file.Rewrite(records);
  out += "Deleted " + std::to_string(before - records.size()) + " record(s) of \"" + name +
         "\"; " + std::to_string(records.size()) + " player(s) left.\n";
  PlaceBulletins(bulletins, out);
  return kToolOk;
}

int Reset(const files::Directory& dir, const ToolRequest& request, std::string& out,
          std::string& err) {
  LockedScoreFile file(dir, request.lock_wait, err);
  const std::vector<ScoreRecord> records = file.Records();
  const std::string round = dir.Resolve(kRoundFileName);
  // The copies and the bulletins are written whole before anything is cut:
  // one that fails (a full disk, the file-size limit) leaves the round as
  // it was and no copy behind.
  std::optional<DatedCopy> score_copy, round_copy;
  Refusing(
      [&] {
        if (!records.empty()) score_copy.emplace(dir, file.path(), file.bytes(), request.today);
        if (std::optional<std::string> raw = dir.ReadWholeFile(round)) {
          round_copy.emplace(dir, round, *raw, request.today);
        }
      },
      kUnchanged);
  StagedBulletins bulletins = StageBulletins(dir, {}, request);
  if (score_copy) out += "Saved score.dat as " + score_copy->Keep() + ".\n";
  if (round_copy) out += "Saved round.dat as " + round_copy->Keep() + ".\n";
  if (file.exists()) file.Cut(0);
  for (std::optional<DatedCopy>* copy : {&score_copy, &round_copy}) {
    if (*copy) (*copy)->Commit();
  }
  out += "The round is over with no winner: " + std::to_string(records.size()) +
         " record(s) cleared; the last winner stays on the winner screen.\n";
  PlaceBulletins(bulletins, out);
  return kToolOk;
}

int Bulletin(const files::Directory& dir, const ToolRequest& request, std::string& out,
             std::string& err) {
  LockedScoreFile file(dir, request.lock_wait, err);
  StagedBulletins bulletins = StageBulletins(dir, file.Records(), request);
  PlaceBulletins(bulletins, out);
  return kToolOk;
}

int LeagueSend(const files::Directory& dir, const ToolRequest& request, std::string& out,
               std::string& err) {
  league::Send(dir, request.now, out, err);
  return kToolOk;
}

int LeagueReceive(const files::Directory& dir, const ToolRequest& request, std::string& out,
                  std::string& err) {
  league::Receive(dir, request.now, out, err);
  return kToolOk;
}

struct ToolEntry {
  const char* name;
  size_t words;
  int (*run)(const files::Directory&, const ToolRequest&, std::string&, std::string&);
};

constexpr ToolEntry kTools[] = {
    {"players", 0, Players}, {"rename", 2, Rename}, {"delete", 1, Delete},
    {"reset", 0, Reset},     {"check", 0, sysop::Check},   {"bulletin", 0, Bulletin},
    {"league-send", 0, LeagueSend}, {"league-receive", 0, LeagueReceive},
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
