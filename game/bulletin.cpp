#include "game/bulletin.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "door/session/startup.h"
#include "door/session/text.h"
#include "game/coded_text.h"
#include "game/file_io.h"
#include "game/info_screens.h"
#include "game/score_file.h"
#include "platform/cp437.h"

namespace zm {

namespace {

// The frame: columns 4 to 77, as wide as the winner's line can be; the
// list inside it in the in-game list's columns, a rank before them.
constexpr int kLeftColumn = 4;
constexpr int kInner = 72;
constexpr int kTableWidth = 52;  // "  1. " and the 47 bytes of a list line
constexpr std::string_view kHeading = "  #  NAME                     SCORE      DATE      ";
constexpr std::string_view kTitle = "ZORVO MERLA  -  SCORES OF THE CURRENT ROUND";
constexpr std::string_view kNoScores = "Sorry, No Scores Available At This Time......";

struct Frame {
  char top_left, horizontal, top_right, vertical, bottom_left, bottom_right;
};
// The in-game boxes' double frame (code page 437), and its plain-text form.
constexpr Frame kDoubleFrame{'\xC9', '\xCD', '\xBB', '\xBA', '\xC8', '\xBC'};
constexpr Frame kPlainFrame{'+', '=', '+', '|', '+', '+'};

// One line inside the frame: a text centred in the frame, or a row of the
// table, whose code characters colour it as in the game's list.
struct BoxLine {
  Text text;
  bool table_row = false;
};

Text RankText(size_t rank) {
  Text number = NumberText(long(rank)) + ".";
  return Text(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + " ";
}

std::vector<BoxLine> BoxLines(const BulletinData& data) {
  std::vector<BoxLine> lines;
  lines.push_back({Text(kTitle)});
  lines.push_back({""});
  if (data.players.empty()) {
    lines.push_back({Text(kNoScores)});
  } else {
    lines.push_back({Text(kHeading), true});
    lines.push_back({"===== " + Text(kTableWidth - 6, '='), true});
    const size_t shown = std::min(data.players.size(), kBulletinPlayers);
    for (size_t i = 0; i < shown; ++i) {
      const RankedPlayer& p = data.players[i];
      lines.push_back({RankText(p.rank) + ScoreListLine(p.record), true});
    }
    const size_t more = data.players.size() - shown + data.unlisted;
    if (more > 0) {
      lines.push_back({""});
      lines.push_back({"... and " + NumberText(long(more)) + " more players"});
    }
  }
  lines.push_back({""});
  Text winner = WinnerLine(data.winner);
  lines.push_back({Text(TrimTrailingBlanks(winner))});
  lines.push_back({""});
  lines.push_back({"As of " + BlankControlBytes(data.written_at)});
  return lines;
}

// The line's bytes for the frame and how many columns they fill: a table
// row is placed at the table's left edge, with its code characters turned
// into `ansi`'s sequences; other lines are centred and shown as they are.
struct Placed {
  Text bytes;
  int visible;
};

Placed Place(const BoxLine& line, const AnsiCodes& ansi, std::string_view prefix) {
  if (!line.table_row) {
    Text centred = CenterInField(line.text, kInner);
    return {centred, int(centred.size())};
  }
  const int left = (kInner - kTableWidth) / 2;
  // Without colours (the plain forms) a code character is simply left out.
  CodedText coded =
      ConvertCoded(ansi, line.text, prefix, prefix.empty() ? Text() : BaseColor(prefix));
  Text bytes(size_t(left), ' ');
  bytes += coded.text;
  // A colour the line switched on ends with it.
  if (!ansi.Reset.empty()) bytes += ansi.Reset + Text(prefix);
  return {bytes, left + coded.visible};
}

Text PadTo(Placed placed) {
  if (placed.visible < kInner) placed.bytes.append(size_t(kInner - placed.visible), ' ');
  return placed.bytes;
}

// The frame and its lines, each ended by CR LF; `indent` before each line,
// `after` after each right edge (the shadow), `last` below the frame.
Text Framed(const std::vector<BoxLine>& lines, const Frame& f, const AnsiCodes& ansi,
            std::string_view prefix, std::string_view indent, std::string_view after,
            std::string_view last) {
  const Text crlf(kLineEnd);
  Text out;
  out += Text(indent) + Text(prefix) + f.top_left + Text(kInner, f.horizontal) + f.top_right +
         Text(after) + crlf;
  for (const BoxLine& line : lines) {
    out += Text(indent) + Text(prefix) + f.vertical + PadTo(Place(line, ansi, prefix)) +
           f.vertical + Text(after) + crlf;
  }
  out += Text(indent) + Text(prefix) + f.bottom_left + Text(kInner, f.horizontal) +
         f.bottom_right + Text(after) + crlf;
  out += last;
  return out;
}

}  // namespace

std::string HtmlEscaped(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<RankedPlayer> RankPlayers(std::vector<ScoreRecord> records) {
  SortByScore(records);
  std::vector<RankedPlayer> ranked;
  ranked.reserve(records.size());
  for (size_t i = records.size(); i-- > 0;) {
    size_t rank = ranked.size() + 1;
    if (!ranked.empty() && ranked.back().record.Score() == records[i].Score()) {
      rank = ranked.back().rank;
    }
    ranked.push_back({rank, std::move(records[i])});
  }
  return ranked;
}

TopPlayers ReadTopPlayers(ScoreReader& file, size_t count) {
  const std::vector<uint32_t> order = ScoreListOrder(file);
  TopPlayers top;
  const size_t listed = std::min(count, order.size());
  top.unlisted = order.size() - listed;
  top.players.reserve(listed);
  // Highest first: from the end of the order, ranks as RankPlayers gives them.
  for (size_t k = 0; k < listed; ++k) {
    std::optional<ScoreRecord> record = file.Read(order[order.size() - 1 - k] + 1);
    if (!record) continue;
    size_t rank = k + 1;
    if (!top.players.empty() && top.players.back().record.Score() == record->Score()) {
      rank = top.players.back().rank;
    }
    top.players.push_back({rank, std::move(*record)});
  }
  return top;
}

Text BulletinAnsi(const BulletinData& data) {
  const AnsiCodes ansi = AnsiTable(true);
  const Text prefix = ColorPrefix(15, 1);
  const Text shadow = ColorPrefix(8, 0) + "\xDB\xDB" + ansi.Reset;
  const Text indent = "\x1b[" + NumberText(kLeftColumn - 1) + "C";
  const Text below = "\x1b[" + NumberText(kLeftColumn + 1) + "C" + ColorPrefix(8, 0) +
                     Text(size_t(kInner + 2), '\xDB') + ansi.Reset + Text(kLineEnd);
  return ansi.Reset + "\x1b[2J" + Text(kLineEnd) +
         Framed(BoxLines(data), kDoubleFrame, ansi, prefix, indent, shadow, below);
}

Text BulletinAscii(const BulletinData& data) {
  return Text(kLineEnd) + Framed(BoxLines(data), kPlainFrame, AnsiTable(false), "",
                                 Text(size_t(kLeftColumn - 1), ' '), "", "");
}

std::string BulletinHtml(const BulletinData& data) {
  // The frame of the ANSI bulletin without its colour codes, in UTF-8.
  const Text art = Framed(BoxLines(data), kDoubleFrame, AnsiTable(false), "", "", "", "");
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>Zorvo Merla: scores of the current round</title>\n"
      "<style>\n"
      "body { background: #000; margin: 2em; }\n"
      "pre { display: inline-block; margin: 0; padding: 0;\n"
      "      font: 16px/1.15 \"DejaVu Sans Mono\", \"Liberation Mono\", monospace;\n"
      "      color: #fff; background: #0000aa; box-shadow: 1.2em 1.15em 0 #555; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<pre>";
  page += HtmlEscaped(Cp437TextToUtf8(art));
  page += "</pre>\n</body>\n</html>\n";
  return page;
}

void WriteBulletins(const files::Directory& dir, std::string_view written_at) {
  TopPlayers top;
  {
    ScoreReader file(dir);
    top = ReadTopPlayers(file, kBulletinPlayers);
  }
  StagedBulletins(dir, std::move(top), written_at).Place();
}

void WriteBulletins(const files::Directory& dir, const std::vector<ScoreRecord>& records,
                    std::string_view written_at) {
  StagedBulletins(dir, records, written_at).Place();
}

StagedBulletins::StagedBulletins(const files::Directory& dir,
                                 const std::vector<ScoreRecord>& records,
                                 std::string_view written_at)
    : StagedBulletins(dir, TopPlayers{RankPlayers(records), 0}, written_at) {}

StagedBulletins::StagedBulletins(const files::Directory& dir, TopPlayers top,
                                 std::string_view written_at) {
  BulletinData data;
  data.players = std::move(top.players);
  data.unlisted = top.unlisted;
  data.winner = ReadRoundFile(dir);
  data.written_at = Text(written_at);
  const std::pair<std::string_view, std::string> bulletins[] = {
      {kBulletinAnsiName, BulletinAnsi(data)},
      {kBulletinAsciiName, BulletinAscii(data)},
      {kBulletinHtmlName, BulletinHtml(data)},
  };
  staged_.reserve(std::size(bulletins));
  for (const auto& [name, bytes] : bulletins) {
    std::string resolved = dir.Resolve(name);
    files::NewFile file(dir, resolved);
    file.Write(bytes);
    file.Sync();
    staged_.push_back({std::move(resolved), std::move(file)});
  }
}

void StagedBulletins::Place() {
  for (Staged& s : staged_) s.file.ReplaceAt(s.name);
}

}  // namespace zm
