// The InterBBS league: boards that run the game share one league table over
// the FTN mail their sysops already run. Hub and spoke: each member sends
// its standings to the hub as one signed packet file attached in the
// mailer's outbound (BSO); the hub merges them with its own and sends the
// table back to every member the same way. Nothing here opens a socket: the
// mailer (binkd) carries the files.
//
// A packet is text, one field per tab-separated column, signed with
// HMAC-SHA256 over the league key:
//
//   ZORVO-LEAGUE 1
//   kind standings | table
//   league <league name>
//   from <zone:net/node>
//   to <zone:net/node>
//   seq <number, newer than any earlier packet of the sender>
//   B <address> <board name> <seq> <round> <last winner> <date sent>
//   P <address> <alias> <total> <towns> <date of last turn>
//   mac <64 hex digits>
//
// A standings packet holds its sender's one B line and its players; a
// table holds a B line for every board and their players.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/session/kit.h"
#include "game/score_record.h"
#include "platform/files.h"

namespace zm::league {

inline constexpr std::string_view kConfigName = "league.cfg";
inline constexpr std::string_view kStateName = "league.dat";
inline constexpr std::string_view kLogName = "league.log";
inline constexpr std::string_view kPacketExtension = ".zlp";
inline constexpr std::string_view kBadDirectory = "bad";

// Limits on what a packet may hold; a packet beyond any is refused unread.
inline constexpr size_t kMaxPacketBytes = size_t(4) << 20;
inline constexpr size_t kMaxPacketPlayers = kMaxScoreRecords;
inline constexpr size_t kMaxBoards = 64;
// The players of each board the table keeps (highest totals).
inline constexpr size_t kPlayersKept = 100;
inline constexpr size_t kMaxNameBytes = 40;
inline constexpr size_t kMinKeyBytes = 16;

// An FTN address, zone:net/node (points are not league boards).
struct Address {
  uint32_t zone = 0, net = 0, node = 0;
  std::string Text() const;
  bool operator==(const Address&) const = default;
  auto operator<=>(const Address&) const = default;
};
std::optional<Address> ParseAddress(std::string_view text);

struct Config {
  Address self;
  std::string board;   // this board's name
  std::string league;  // the league's name
  Address hub;
  std::vector<Address> members;  // the hub's list of member boards
  std::string outbound, inbound;  // the mailer's directories (absolute)
  std::string key;                // never logged or shown
  bool IsHub() const { return self == hub; }
  bool IsMember(const Address& a) const;
};

// The league file's lines ("Word value", '#' starts a comment). nullopt
// with *why when a line is wrong or a setting is missing.
std::optional<Config> ParseConfig(std::string_view text, std::string* why);
// Whether the door directory has a league file: without one there is no
// league and nothing of it is shown.
bool HasLeague(const files::Directory& dir);

struct Player {
  Address board;
  std::string alias;
  int total = 0;
  int towns = 0;
  std::string date;  // mm-dd-yyyy of the last turn
};

struct Board {
  Address address;
  std::string name;
  uint64_t seq = 0;    // of the packet these standings came in
  uint32_t round = 1;  // the board's round number
  std::string winner;  // its last round's winner
  std::string date;    // mm-dd-yyyy the standings were sent
  std::vector<Player> players;
};

struct Packet {
  std::string kind;  // "standings" or "table"
  std::string league;
  Address from, to;
  uint64_t seq = 0;
  std::vector<Board> boards;
};

// The packet's bytes, signed with `key`.
std::string SignedPacket(const Packet& packet, std::string_view key);

// A packet read from its bytes: the signature checked (in constant time)
// before anything else is read, then every line and field. On a refusal
// `packet` is empty and `refusal` says why, for the log.
struct Checked {
  std::optional<Packet> packet;
  std::string refusal;
};
Checked ReadPacket(std::string_view bytes, std::string_view key);

// What a board keeps of the league (league.dat).
struct State {
  uint64_t sent_seq = 0;    // of the last packet this board sent
  std::string sent_digest;  // of what it held, so an unchanged send is skipped
  uint64_t table_seq = 0;   // the hub's table: the one made / the last received
  uint32_t round = 1;       // this board's round, counted at each new winner
  std::string round_winner;
  std::vector<Board> boards;  // by address
};

// league.dat's text (empty: no table yet); a std::runtime_error when it is
// damaged.
State ReadStateText(std::string_view raw);

// Why this board must not apply `packet`, or empty when it may: another
// league, not addressed here, a sender outside the league, players claimed
// for another board, or not newer than the last seen from the sender.
std::string Refusal(const Config& config, const State& state, const Packet& packet);

// One player of the league table as the screen and the bulletins show it.
struct Ranked {
  size_t rank;  // equal totals share a rank
  const Player* player;
  const Board* board;
};
std::vector<Ranked> RankLeague(const State& state);
// The board whose kept players' totals add up highest; null for none.
const Board* LeadingBoard(const State& state);

// The sysop's commands. `now` is "mm-dd-yyyy hh:mm:ss". Reports go to
// `out`, refusals to `err`; every refusal and every packet applied is also
// a line of league.log. A Failure or std::runtime_error is thrown when the
// command cannot go on; files are then as they were.
void Send(const files::Directory& dir, std::string_view now, std::string& out,
          std::string& err);
void Receive(const files::Directory& dir, std::string_view now, std::string& out,
             std::string& err);

// The league bulletins beside the score bulletins.
inline constexpr std::string_view kBulletinNames[] = {"league.ans", "league.asc",
                                                      "league.html"};
void WriteLeagueBulletins(const files::Directory& dir, const State& state,
                          std::string_view league_name, std::string_view now);

// The league standings screen of the main menu.
void ShowLeague(Kit& kit);

}  // namespace zm::league
