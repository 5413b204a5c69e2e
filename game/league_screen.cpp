// The league table as the game's screen and as bulletins: the players of
// every board, highest total first, with their board's name, and the
// leading board.
#include <algorithm>

#include "door/input/door.h"
#include "door/output/draw.h"
#include "door/output/output.h"
#include "door/session/text.h"
#include "game/bulletin.h"
#include "game/coded_text.h"
#include "game/league.h"
#include "game/turn.h"
#include "platform/cp437.h"

namespace zm::league {

namespace {

constexpr size_t kScreenRows = 14;
constexpr std::string_view kHeading = "RANK  ALIAS                      BOARD                     TOTAL";

std::string RightAligned(std::string text, size_t width) {
  return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

std::string Row(const Ranked& r) {
  return RightAligned(std::to_string(r.rank), 4) + "  " + PadToWidth(r.player->alias, 25) + "  " +
         PadToWidth(std::string_view(r.board->name).substr(0, 24), 24) + RightAligned(std::to_string(r.player->total), 7);
}

std::string LeaderLine(const State& state) {
  const Board* lead = LeadingBoard(state);
  if (!lead) return "No board has sent its standings yet.";
  long sum = 0;
  for (const Player& p : lead->players) sum += p.total;
  return "Leading board: " + lead->name + " (" + std::to_string(sum) + " points)";
}

// The bulletin's lines, code page 437.
std::vector<std::string> BulletinLines(const State& state, std::string_view league_name,
                                       std::string_view now) {
  std::vector<std::string> lines{"ZORVO MERLA LEAGUE  -  " + std::string(league_name), "",
                                 LeaderLine(state), ""};
  const std::vector<Ranked> ranked = RankLeague(state);
  if (!ranked.empty()) {
    lines.push_back(std::string(kHeading) + "  TOWNS  LAST TURN");
    for (const Ranked& r : ranked) {
      lines.push_back(Row(r) + RightAligned(std::to_string(r.player->towns), 7) + "  " +
                      r.player->date);
    }
    lines.push_back("");
  }
  for (const Board& b : state.boards) {
    lines.push_back(b.name + " (" + b.address.Text() + "): standings of " + b.date + ", round " +
                    std::to_string(b.round) + ", last winner " +
                    (b.winner.empty() ? std::string("none yet") : b.winner));
  }
  lines.push_back("");
  lines.push_back("As of " + std::string(now));
  return lines;
}

}  // namespace

void WriteLeagueBulletins(const files::Directory& dir, const State& state,
                          std::string_view league_name, std::string_view now) {
  std::string ascii, ansi = "\x1b[0;1;33m", html;
  bool first = true;
  for (const std::string& line : BulletinLines(state, league_name, now)) {
    ascii += line + "\r\n";
    ansi += line + (first ? "\x1b[0;37m" : "") + "\r\n";
    html += HtmlEscaped(Cp437TextToUtf8(line)) + "\n";
    first = false;
  }
  ansi += "\x1b[0m";
  html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
         HtmlEscaped(Cp437TextToUtf8(league_name)) + "</title></head>\n<body><pre>\n" + html +
         "</pre></body></html>\n";
  const std::string* texts[] = {&ansi, &ascii, &html};
  for (size_t i = 0; i < 3; ++i) dir.ReplaceFile(kBulletinNames[i], *texts[i]);
}

void ShowLeague(Kit& kit) {
  State state;
  std::optional<std::string> raw = kit.directory().ReadWholeFile(kit.directory().Resolve(kStateName));
  try {
    state = ReadStateText(raw.value_or(""));
  } catch (const std::runtime_error&) {
    state = {};  // a damaged table shows as none until the next packets
  }
  ClearScreen(kit);
  SetColor(kit, 15, 1);
  DrawBox(kit, 6, 2, 74, 21, 4, 1);
  PrintCoded(kit, "ZORVO MERLA LEAGUE", 0, 3, 14, 1);
  PrintCoded(kit, LeaderLine(state), 0, 4, 15, 1);
  const std::vector<Ranked> ranked = RankLeague(state);
  PrintCoded(kit, kHeading, 8, 6, 15, 1);
  PrintCoded(kit, std::string(kHeading.size(), '='), 8, 7, 15, 1);
  for (size_t i = 0; i < std::min(ranked.size(), kScreenRows); ++i) {
    PrintCoded(kit, Row(ranked[i]), 8, 8 + int(i), 15, 1);
  }
  PressAnyKey(kit, 23, 28, "Press Any Key To Continue", false);
}

}  // namespace zm::league
