#include "game/league.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <stdexcept>

#include "door/session/text.h"
#include "game/score_file.h"
#include "game/coded_text.h"
#include "game/round_file.h"
#include "platform/digest.h"

namespace zm::league {

namespace {

constexpr std::string_view kMagic = "ZORVO-LEAGUE 1";
constexpr std::string_view kStateMagic = "ZORVO-LEAGUE-STATE 1";
constexpr std::string_view kMacWord = "mac ";
constexpr size_t kMaxConfigBytes = 64 * 1024;
constexpr size_t kMaxStateBytes = size_t(64) << 20;

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Mac(std::string_view body, std::string_view key) {
  return Hex(digest::HmacSha256(key, body));
}

std::string Digest(std::string_view data) { return Hex(digest::Sha256(data)); }

std::optional<uint64_t> Unsigned(std::string_view text, uint64_t max) {
  if (text.empty() || text.size() > 20 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<int> Total(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  std::optional<uint64_t> v = Unsigned(text, negative ? -int64_t(kMinTotal) : kMaxTotal);
  if (!v) return std::nullopt;
  return negative ? -int(*v) : int(*v);
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// A text field of a packet as every caller and the HTML bulletin may see
// it: no control bytes, no markup, within its width.
std::string FieldFault(std::string_view field, size_t width) {
  if (field.size() > width) return "a field longer than " + std::to_string(width) + " bytes";
  for (char c : field) {
    if (IsControlByte(c)) return "a field with a control byte";
    if (c == '<' || c == '>') return "a field with HTML markup";
  }
  return {};
}

// The same rule applied to this board's own records before they are sent:
// control bytes dropped, markup turned into brackets.
std::string Cleaned(std::string_view text, size_t width) {
  std::string out;
  for (char c : TrimBlanks(text)) {
    if (IsControlByte(c)) continue;
    out += c == '<' ? '(' : c == '>' ? ')' : c;
  }
  return out.substr(0, width);
}

bool IsDate(std::string_view text) {
  return text.size() <= 10 && text.find_first_not_of("0123456789-") == std::string_view::npos;
}

// ---- Lines ----

std::string BoardLine(const Board& b) {
  return "B\t" + b.address.Text() + "\t" + b.name + "\t" + std::to_string(b.seq) + "\t" +
         std::to_string(b.round) + "\t" + b.winner + "\t" + b.date + "\n";
}

std::string PlayerLine(const Player& p) {
  return "P\t" + p.board.Text() + "\t" + p.alias + "\t" + std::to_string(p.total) + "\t" +
         std::to_string(p.towns) + "\t" + p.date + "\n";
}

std::string BoardsText(const std::vector<Board>& boards) {
  std::string out;
  for (const Board& b : boards) {
    out += BoardLine(b);
    for (const Player& p : b.players) out += PlayerLine(p);
  }
  return out;
}

std::string PacketBody(const Packet& p) {
  return std::string(kMagic) + "\nkind " + p.kind + "\nleague " + p.league + "\nfrom " +
         p.from.Text() + "\nto " + p.to.Text() + "\nseq " + std::to_string(p.seq) + "\n" +
         BoardsText(p.boards);
}

// The header line "<word> <value>".
std::optional<std::string_view> Header(std::string_view line, std::string_view word) {
  if (!line.starts_with(word) || line.size() <= word.size() || line[word.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(word.size() + 1);
}

// The B and P lines: a fault for the log, or empty.
std::string ParseBoards(const std::vector<std::string_view>& lines, size_t first,
                        std::vector<Board>& boards) {
  size_t players = 0;
  for (size_t i = first; i < lines.size(); ++i) {
    const std::vector<std::string_view> f = Split(lines[i], '\t');
    if (f.size() != 7 && f.size() != 6) return "a malformed line";
    for (size_t k = 1; k < f.size(); ++k) {
      if (std::string fault = FieldFault(f[k], kMaxNameBytes); !fault.empty()) return fault;
    }
    std::optional<Address> a = ParseAddress(f[1]);
    if (!a) return "a malformed address";
    if (f[0] == "B" && f.size() == 7) {
      std::optional<uint64_t> seq = Unsigned(f[3], UINT64_MAX);
      std::optional<uint64_t> round = Unsigned(f[4], 999999999);
      if (!seq || !round || f[5].size() > kAliasField.width || !IsDate(f[6])) {
        return "a malformed board line";
      }
      if (boards.size() == kMaxBoards) return "more than " + std::to_string(kMaxBoards) + " boards";
      for (const Board& b : boards) {
        if (b.address == *a) return "a board listed twice";
      }
      boards.push_back({*a, std::string(f[2]), *seq, uint32_t(*round), std::string(f[5]),
                        std::string(f[6]), {}});
    } else if (f[0] == "P" && f.size() == 6) {
      std::optional<int> total = Total(f[3]);
      std::optional<uint64_t> towns = Unsigned(f[4], kTownCount);
      if (!total || !towns || f[2].size() > kAliasField.width || !IsDate(f[5])) {
        return "a malformed player line";
      }
      auto board = std::find_if(boards.begin(), boards.end(),
                                [&](const Board& b) { return b.address == *a; });
      if (board == boards.end()) return "a player of a board the packet does not list";
      if (++players > kMaxPacketPlayers) {
        return "more than " + std::to_string(kMaxPacketPlayers) + " players";
      }
      board->players.push_back({*a, std::string(f[2]), *total, int(*towns), std::string(f[5])});
    } else {
      return "a malformed line";
    }
  }
  return {};
}

// The lines of a text that must end with a line end; the last, empty
// piece is dropped.
std::optional<std::vector<std::string_view>> Lines(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  std::vector<std::string_view> lines = Split(text.substr(0, text.size() - 1), '\n');
  return lines;
}

std::string ParseBody(std::string_view body, Packet& p) {
  std::optional<std::vector<std::string_view>> lines = Lines(body);
  if (!lines || lines->size() < 6 || (*lines)[0] != kMagic) return "not a league packet";
  const std::vector<std::string_view>& l = *lines;
  std::optional<std::string_view> kind = Header(l[1], "kind"), name = Header(l[2], "league"),
                                  from = Header(l[3], "from"), to = Header(l[4], "to"),
                                  seq = Header(l[5], "seq");
  if (!kind || !name || !from || !to || !seq) return "a malformed header";
  if (std::string fault = FieldFault(*name, kMaxNameBytes); !fault.empty()) return fault;
  std::optional<Address> f = ParseAddress(*from), t = ParseAddress(*to);
  std::optional<uint64_t> n = Unsigned(*seq, UINT64_MAX);
  if (!f || !t || !n || (*kind != "standings" && *kind != "table")) return "a malformed header";
  p = {std::string(*kind), std::string(*name), *f, *t, *n, {}};
  return ParseBoards(l, 6, p.boards);
}

// Highest totals first; equal totals keep their order.
void KeepHighest(std::vector<Player>& players) {
  std::stable_sort(players.begin(), players.end(),
                   [](const Player& a, const Player& b) { return a.total > b.total; });
  if (players.size() > kPlayersKept) {
    players.resize(kPlayersKept);
    // A packet's 32,767 players must not stay reserved for each board.
    players.shrink_to_fit();
  }
}

void PutBoard(std::vector<Board>& boards, Board board) {
  KeepHighest(board.players);
  auto at = std::lower_bound(boards.begin(), boards.end(), board.address,
                             [](const Board& b, const Address& a) { return b.address < a; });
  if (at != boards.end() && at->address == board.address) {
    *at = std::move(board);
  } else {
    boards.insert(at, std::move(board));
  }
}

// ---- Files of the door directory ----

[[noreturn]] void Refuse(const std::string& why) { throw std::runtime_error(why); }

Config ReadConfig(const files::Directory& dir) {
  const std::string path = dir.Resolve(kConfigName);
  std::optional<int> fd = dir.OpenIfPresent(path, O_RDONLY, files::Links::kFollow);
  if (!fd) Refuse("no league file (league.cfg) in the door directory: this board is in no league");
  files::Descriptor file(*fd);
  // The file holds the league key: anyone who can read it can sign for
  // every board of the league.
  if (files::FileMode(file.get(), path) & 077) {
    Refuse("league.cfg may be read or written by others than its owner; it holds the league "
           "key: chmod 600 league.cfg");
  }
  std::string why;
  std::optional<Config> config = ParseConfig(
      files::ReadAllFrom(file.get(), path, {kMaxConfigBytes, 63, "a league file"}), &why);
  if (!config) Refuse("league.cfg: " + why);
  return *config;
}

State ReadState(const files::Directory& dir) {
  const std::string path = dir.Resolve(kStateName);
  std::optional<int> fd = dir.OpenIfPresent(path, O_RDONLY, files::Links::kStayInside);
  if (!fd) return {};
  files::Descriptor file(*fd);
  return ReadStateText(files::ReadAllFrom(file.get(), path, {kMaxStateBytes, 63, "a league table"}));
}

}  // namespace

State ReadStateText(std::string_view raw) {
  State s;
  if (raw.empty()) return s;
  std::optional<std::vector<std::string_view>> lines = Lines(raw);
  bool ok = lines && lines->size() >= 4 && (*lines)[0] == kStateMagic;
  if (ok) {
    const std::vector<std::string_view>& l = *lines;
    std::vector<std::string_view> sent = Split(l[1], ' '), table = Split(l[2], ' ');
    std::optional<std::string_view> winner = Header(l[3], "winner");
    ok = sent.size() == 3 && sent[0] == "sent" && table.size() == 3 && table[0] == "table" &&
         winner.has_value();
    std::optional<uint64_t> sent_seq, table_seq, round;
    if (ok) {
      sent_seq = Unsigned(sent[1], UINT64_MAX);
      table_seq = Unsigned(table[1], UINT64_MAX);
      round = Unsigned(table[2], 999999999);
      ok = sent_seq && table_seq && round && ParseBoards(l, 4, s.boards).empty();
    }
    if (ok) {
      s.sent_seq = *sent_seq;
      s.sent_digest = std::string(sent[2]);
      s.table_seq = *table_seq;
      s.round = uint32_t(*round);
      s.round_winner = std::string(*winner);
    }
  }
  if (!ok) Refuse("league.dat is damaged; remove it and the next packets build it again");
  std::sort(s.boards.begin(), s.boards.end(),
            [](const Board& a, const Board& b) { return a.address < b.address; });
  return s;
}

namespace {

std::string StateText(const State& s) {
  return std::string(kStateMagic) + "\nsent " + std::to_string(s.sent_seq) + " " +
         s.sent_digest + "\ntable " + std::to_string(s.table_seq) + " " +
         std::to_string(s.round) + "\nwinner " + s.round_winner + "\n" + BoardsText(s.boards);
}

void Log(const files::Directory& dir, std::string_view now, const std::string& line) {
  dir.AppendWhole(dir.Resolve(kLogName), std::string(now) + " " + line + "\n");
}

// "mm-dd-yyyy hh:mm:ss" as the number yyyymmddhhmmss: a sequence that
// stays newer than every earlier one even when league.dat is lost.
uint64_t ClockSeq(std::string_view now) {
  std::string digits;
  if (now.size() >= 19) {
    digits = std::string(now.substr(6, 4)) + std::string(now.substr(0, 2)) +
             std::string(now.substr(3, 2)) + std::string(now.substr(11, 2)) +
             std::string(now.substr(14, 2)) + std::string(now.substr(17, 2));
  }
  return Unsigned(digits, UINT64_MAX).value_or(0);
}

uint64_t NextSeq(uint64_t last, std::string_view now) {
  return std::max(last + 1, ClockSeq(now));
}

// This board's standings from its score file and round file; the round
// number counts each new winner seen.
Board OwnBoard(const files::Directory& dir, const Config& config, State& state,
               std::string_view now) {
  Board b{config.self, config.board, 0, state.round, {}, std::string(now.substr(0, 10)), {}};
  if (std::optional<RoundWinner> w = ReadRoundFile(dir)) {
    b.winner = Cleaned(w->alias, kAliasField.width);
  }
  if (b.winner != state.round_winner) {
    state.round_winner = b.winner;
    b.round = ++state.round;
  }
  for (const ScoreRecord& r : ReadScoreRecords(dir)) {
    int towns = 0;
    for (int t = 1; t <= kTownCount; ++t) towns += r.Captured(t);
    std::string date = Cleaned(r.Field(kDateField), 10);
    if (!IsDate(date)) date.clear();
    b.players.push_back({config.self, Cleaned(r.Field(kAliasField), kAliasField.width),
                         r.Score(), towns, date});
  }
  KeepHighest(b.players);
  return b;
}

// The standings without the date they were sent, for "has anything
// changed since the last send".
std::string Content(std::vector<Board> boards) {
  for (Board& b : boards) b.date.clear();
  return Digest(BoardsText(boards));
}

// The attach list of BSO for an address: the net and node in hex.
std::string FloName(const Address& a, std::string_view ext) {
  char name[16];
  std::snprintf(name, sizeof name, "%04x%04x", unsigned(a.net & 0xFFFF), unsigned(a.node & 0xFFFF));
  return std::string(name) + std::string(ext);
}

// Writes a packet into the outbound and lists it in the attach list for
// `to`, "^" so the mailer deletes it once sent. The address's .bsy file is
// taken for the while, as the mailers do: a session under way refuses the
// send, which the next run repeats.
void Attach(const Config& config, const Packet& packet) {
  const files::Directory out(config.outbound);
  const std::string bsy = FloName(packet.to, ".bsy");
  files::DoorFile busy =
      out.OpenDoorFile(bsy, O_WRONLY | O_CREAT | O_EXCL, files::Links::kStayInside);
  if (!busy.ok()) {
    Refuse("the outbound of " + packet.to.Text() + " is busy (" + bsy + "): " +
           busy.Describe(bsy) + "; the next send tries again");
  }
  files::Descriptor busy_fd(busy.fd);
  struct Release {
    const files::Directory& dir;
    const std::string& name;
    ~Release() { dir.Remove(name); }
  } release{out, bsy};
  char name[64];
  std::snprintf(name, sizeof name, "%04x%04x-%04x%04x-%llu", unsigned(packet.from.net & 0xFFFF),
                unsigned(packet.from.node & 0xFFFF), unsigned(packet.to.net & 0xFFFF),
                unsigned(packet.to.node & 0xFFFF), static_cast<unsigned long long>(packet.seq));
  const std::string file = std::string(name) + std::string(kPacketExtension);
  files::NewFile staged(out, file);
  staged.Write(SignedPacket(packet, config.key));
  if (!staged.LinkAs(file)) Refuse("the outbound already holds " + file);
  try {
    out.AppendWhole(out.Resolve(FloName(packet.to, ".flo")),
                    "^" + config.outbound + "/" + file + "\n");
  } catch (const Failure&) {
    out.Remove(file);  // a packet no attach list names would never leave
    throw;
  }
}

// The hub's table to every member, one attach each, when it changed since
// it was last sent.
bool SendTable(const Config& config, State& state, std::string_view now, std::string& out) {
  const std::string digest = Content(state.boards);
  if (digest == state.sent_digest) {
    out += "The league table is unchanged; nothing sent.\n";
    return false;
  }
  state.table_seq = NextSeq(state.table_seq, now);
  for (const Address& member : config.members) {
    if (member == config.self) continue;
    Attach(config, {"table", config.league, config.self, member, state.table_seq, state.boards});
    out += "League table " + std::to_string(state.table_seq) + " attached for " +
           member.Text() + ".\n";
  }
  state.sent_seq = state.table_seq;
  state.sent_digest = digest;
  return true;
}

void Apply(State& state, Packet& packet) {
  if (packet.kind == "table") {
    state.table_seq = packet.seq;
    state.boards.clear();
  }
  for (Board& b : packet.boards) PutBoard(state.boards, std::move(b));
}

// One league command at a time in a door directory (cron and the BBS's
// event may overlap): a whole-file lock on league.dat's lock file.
files::Descriptor LeagueLock(const files::Directory& dir) {
  const std::string path = dir.Resolve("league.lck");
  files::Descriptor fd(dir.OpenOrFail(path, O_RDWR | O_CREAT));
  if (!files::TryLockWhole(fd.get())) Refuse("another league command is running here; try later");
  return fd;
}

// league.dat and the bulletins, when the table is not what it was (or a
// bulletin is missing): a run that changes nothing writes nothing.
void Finish(const files::Directory& dir, const Config& config, const std::string& before,
            const State& state, std::string_view now) {
  const std::string text = StateText(state);
  bool bulletins_there = true;
  for (std::string_view name : kBulletinNames) bulletins_there &= dir.CountMatches(name, 1) > 0;
  if (text == before && bulletins_there) return;
  if (text != before) dir.ReplaceFile(kStateName, text);
  WriteLeagueBulletins(dir, state, config.league, now);
}

}  // namespace

// ---- Addresses and the league file ----

std::string Address::Text() const {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
}

std::optional<Address> ParseAddress(std::string_view text) {
  const size_t colon = text.find(':'), slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
    return std::nullopt;
  }
  std::optional<uint64_t> zone = Unsigned(text.substr(0, colon), 32767),
                          net = Unsigned(text.substr(colon + 1, slash - colon - 1), 32767),
                          node = Unsigned(text.substr(slash + 1), 32767);
  if (!zone || !net || !node || *zone == 0) return std::nullopt;
  return Address{uint32_t(*zone), uint32_t(*net), uint32_t(*node)};
}

bool Config::IsMember(const Address& a) const {
  return a == hub || std::find(members.begin(), members.end(), a) != members.end();
}

std::optional<Config> ParseConfig(std::string_view text, std::string* why) {
  Config c;
  std::map<std::string, std::string> seen;
  size_t number = 0;
  for (std::string_view line : Split(text, '\n')) {
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = TrimBlanks(line);
    if (line.empty() || line.starts_with('#')) continue;
    const size_t gap = line.find_first_of(" \t");
    const std::string word = UpperAscii(line.substr(0, gap));
    const std::string value(TrimBlanks(line.substr(std::min(gap, line.size()))));
    const std::string at = "line " + std::to_string(number) + ": ";
    if (word == "MEMBER") {
      std::optional<Address> a = ParseAddress(value);
      if (!a) return *why = at + "not an FTN address (zone:net/node)", std::nullopt;
      c.members.push_back(*a);
      continue;
    }
    static constexpr std::string_view kWords[] = {"ADDRESS", "BOARD", "LEAGUE",   "HUB",
                                                  "OUTBOUND", "INBOUND", "KEY"};
    if (std::find(std::begin(kWords), std::end(kWords), word) == std::end(kWords)) {
      return *why = at + "unknown setting", std::nullopt;
    }
    // The key's line is never echoed: a fault names the setting only.
    if (value.empty()) return *why = at + word + " has no value", std::nullopt;
    if (word != "KEY") {
      if (std::string fault = FieldFault(value, kMaxNameBytes * 4); !fault.empty()) {
        return *why = at + word + ": " + fault, std::nullopt;
      }
    }
    seen[word] = value;
  }
  for (std::string_view word : {"ADDRESS", "BOARD", "LEAGUE", "HUB", "OUTBOUND", "INBOUND", "KEY"}) {
    if (!seen.count(std::string(word))) {
      return *why = std::string(word) + " is missing", std::nullopt;
    }
  }
  std::optional<Address> self = ParseAddress(seen["ADDRESS"]), hub = ParseAddress(seen["HUB"]);
  if (!self || !hub) return *why = "ADDRESS and HUB must be FTN addresses (zone:net/node)", std::nullopt;
  c.self = *self;
  c.hub = *hub;
  c.board = seen["BOARD"];
  c.league = seen["LEAGUE"];
  for (const std::string* name : {&c.board, &c.league}) {
    if (name->size() > kMaxNameBytes) {
      return *why = "names are at most " + std::to_string(kMaxNameBytes) + " bytes", std::nullopt;
    }
  }
  c.outbound = seen["OUTBOUND"];
  c.inbound = seen["INBOUND"];
  if (!c.outbound.starts_with('/') || !c.inbound.starts_with('/')) {
    return *why = "OUTBOUND and INBOUND must be absolute paths", std::nullopt;
  }
  c.key = seen["KEY"];
  if (c.key.size() < kMinKeyBytes) {
    return *why = "KEY must be at least " + std::to_string(kMinKeyBytes) + " bytes", std::nullopt;
  }
  // The sample's placeholder is known to everyone who has the package.
  if (c.key.starts_with("replace-with")) {
    return *why = "KEY is still the sample's placeholder: use the league's own key", std::nullopt;
  }
  if (c.IsHub() && c.members.empty()) return *why = "the hub lists no MEMBER", std::nullopt;
  if (c.members.size() >= kMaxBoards) {
    return *why = "a league has at most " + std::to_string(kMaxBoards) + " boards", std::nullopt;
  }
  return c;
}

bool HasLeague(const files::Directory& dir) {
  return dir.CountMatches(kConfigName, 1) > 0;
}

// ---- Packets ----

std::string SignedPacket(const Packet& packet, std::string_view key) {
  const std::string body = PacketBody(packet);
  return body + std::string(kMacWord) + Mac(body, key) + "\n";
}

Checked ReadPacket(std::string_view bytes, std::string_view key) {
  if (bytes.size() > kMaxPacketBytes) {
    return {std::nullopt, "too large (" + std::to_string(bytes.size()) + " bytes)"};
  }
  constexpr size_t kMacLine = 4 + 64 + 1;
  const size_t at = bytes.size() >= kMacLine ? bytes.size() - kMacLine : 0;
  if (bytes.size() < kMacLine || !bytes.substr(at).starts_with(kMacWord) || !bytes.ends_with('\n')) {
    return {std::nullopt, "truncated: no signature line"};
  }
  const std::string_view body = bytes.substr(0, at);
  const std::string expected = Mac(body, key);
  if (!digest::EqualInConstantTime(expected, bytes.substr(at + kMacWord.size(), expected.size()))) {
    return {std::nullopt, "bad signature"};
  }
  Packet p;
  if (std::string fault = ParseBody(body, p); !fault.empty()) return {std::nullopt, fault};
  return {std::move(p), {}};
}

std::string Refusal(const Config& config, const State& state, const Packet& p) {
  if (p.league != config.league) return "a packet of another league";
  if (p.to != config.self) return "not addressed to this board";
  if (!config.IsMember(p.from) || p.from == config.self) {
    return "from " + p.from.Text() + ", not a board of this league";
  }
  uint64_t last = 0;
  if (p.kind == "table") {
    if (p.from != config.hub) return "a table not from the hub";
    last = state.table_seq;
  } else {
    if (!config.IsHub()) return "standings sent to a board that is not the hub";
    if (p.boards.size() != 1 || p.boards[0].address != p.from) {
      return "claims the players of another board";
    }
    for (const Board& b : state.boards) {
      if (b.address == p.from) last = b.seq;
    }
    if (p.boards[0].seq != p.seq) return "a board line of another packet";
  }
  if (p.seq <= last) {
    return "replayed or old: sequence " + std::to_string(p.seq) + ", last seen " +
           std::to_string(last);
  }
  return {};
}

// ---- Standings ----

std::vector<Ranked> RankLeague(const State& state) {
  std::vector<Ranked> all;
  for (const Board& b : state.boards) {
    for (const Player& p : b.players) all.push_back({0, &p, &b});
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Ranked& a, const Ranked& b) { return a.player->total > b.player->total; });
  for (size_t i = 0; i < all.size(); ++i) {
    all[i].rank = i > 0 && all[i].player->total == all[i - 1].player->total ? all[i - 1].rank : i + 1;
  }
  return all;
}

const Board* LeadingBoard(const State& state) {
  const Board* best = nullptr;
  long best_sum = 0;
  for (const Board& b : state.boards) {
    long sum = 0;
    for (const Player& p : b.players) sum += p.total;
    if (!best || sum > best_sum) best = &b, best_sum = sum;
  }
  return best;
}

// ---- Commands ----

void Send(const files::Directory& dir, std::string_view now, std::string& out, std::string&) {
  const Config config = ReadConfig(dir);
  const files::Descriptor lock = LeagueLock(dir);
  State state = ReadState(dir);
  const std::string before = StateText(state);
  Board own = OwnBoard(dir, config, state, now);
  if (config.IsHub()) {
    PutBoard(state.boards, std::move(own));
    if (!SendTable(config, state, now, out)) return;
  } else {
    const std::string digest = Content({own});
    if (digest == state.sent_digest) {
      out += "This board's standings are unchanged since the last send; nothing sent.\n";
      return;
    }
    own.seq = NextSeq(state.sent_seq, now);
    Attach(config, {"standings", config.league, config.self, config.hub, own.seq, {own}});
    out += "Standings " + std::to_string(own.seq) + " (" + std::to_string(own.players.size()) +
           " players) attached for the hub " + config.hub.Text() + ".\n";
    Log(dir, now, "sent standings " + std::to_string(own.seq) + " to " + config.hub.Text());
    state.sent_seq = own.seq;
    state.sent_digest = digest;
  }
  Finish(dir, config, before, state, now);
}

void Receive(const files::Directory& dir, std::string_view now, std::string& out,
             std::string& err) {
  const Config config = ReadConfig(dir);
  const files::Descriptor lock = LeagueLock(dir);
  State state = ReadState(dir);
  const std::string before = StateText(state);
  const files::Directory in(config.inbound);
  std::vector<std::string> names;
  for (const std::string& name : in.List()) {
    if (UpperAscii(name).ends_with(UpperAscii(kPacketExtension))) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> applied;
  for (const std::string& name : names) {
    const std::string shown = BlankControlBytes(name);
    std::string refusal;
    files::DoorFile file = in.OpenDoorFile(name, O_RDONLY, files::Links::kStayInside);
    if (!file.ok()) {
      refusal = file.Describe(shown);
    } else {
      files::Descriptor fd(file.fd);
      const off_t size = files::FileSize(fd.get(), name);
      Checked checked;
      if (size_t(size) > kMaxPacketBytes) {
        checked.refusal = "too large (" + std::to_string(size) + " bytes)";
      } else {
        checked = ReadPacket(files::ReadUpTo(fd.get(), name, kMaxPacketBytes + 1), config.key);
      }
      refusal = checked.packet ? Refusal(config, state, *checked.packet) : checked.refusal;
      if (refusal.empty()) {
        Packet& p = *checked.packet;
        const std::string line = "applied " + p.kind + " " + std::to_string(p.seq) + " from " +
                                 p.from.Text() + " (" + shown + ")";
        Apply(state, p);
        applied.push_back(name);
        out += line + "\n";
        Log(dir, now, line);
        continue;
      }
    }
    // Never applied: moved aside for the sysop, under a fresh name when
    // one of that name is there already.
    in.MakeDirectoryIfMissing(std::string(kBadDirectory));
    const files::Directory bad(config.inbound + "/" + std::string(kBadDirectory));
    std::string moved = name;
    bool gone = false;
    while (!(gone = in.MoveInto(name, bad, moved)) && errno == EEXIST) {
      char token[24];
      std::snprintf(token, sizeof token, ".%016llx",
                    static_cast<unsigned long long>(files::RandomToken()));
      moved = name + token;
    }
    const int move_error = errno;
    const std::string line = "refused " + shown + ": " + refusal +
                             (gone ? "; moved to " + std::string(kBadDirectory) + "/"
                                   : "; left in the inbound: " + std::string(std::strerror(move_error)));
    err += "zorvo: " + line + "\n";
    Log(dir, now, line);
  }
  if (config.IsHub()) {
    PutBoard(state.boards, OwnBoard(dir, config, state, now));
    SendTable(config, state, now, out);
  }
  Finish(dir, config, before, state, now);
  // The packets go once what they brought is kept: a run cut short here
  // finds them again and refuses them as seen.
  for (const std::string& name : applied) in.Remove(name);
  if (names.empty()) out += "No league packets in the inbound.\n";
}

}  // namespace zm::league
