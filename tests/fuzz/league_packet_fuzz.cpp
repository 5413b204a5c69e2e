// Fuzzes the league packet reader past its signature: the input is a
// packet's body, signed here with the league key as a board would sign it,
// so every line and field check is reached. A packet that is accepted has
// only fields every caller and the HTML bulletin may see (no control byte,
// no markup), within the limits, and reads back the same once written out
// again; the same bytes with one signature byte changed are always refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/league.h"
#include "platform/digest.h"

namespace {

using namespace zm::league;

constexpr std::string_view kKey = "the fuzzer's league key";

std::string Signed(const std::string& body) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string mac;
  for (const char c : zm::digest::HmacSha256(kKey, body)) {
    const auto b = static_cast<unsigned char>(c);
    mac += {kDigits[b >> 4], kDigits[b & 15]};
  }
  return body + "mac " + mac + "\n";
}

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Seen(std::string_view field) {
  for (char c : field) {
    if (uint8_t(c) < 32 || uint8_t(c) == 127 || c == '<' || c == '>') return false;
  }
  return field.size() <= kMaxNameBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = Signed(std::string(reinterpret_cast<const char*>(data), size));
  const Checked checked = ReadPacket(bytes, kKey);
  std::string forged = bytes;
  forged[forged.size() - 2] ^= 1;
  Require(!ReadPacket(forged, kKey).packet);
  if (!checked.packet) return 0;
  const Packet& p = *checked.packet;
  Require(Seen(p.league) && p.boards.size() <= kMaxBoards);
  size_t players = 0;
  for (const Board& b : p.boards) {
    Require(Seen(b.name) && Seen(b.winner) && Seen(b.date));
    for (const Player& q : b.players) {
      Require(q.board == b.address && Seen(q.alias) && Seen(q.date));
      Require(q.total >= -32768 && q.total <= 32767 && q.towns >= 0 && q.towns <= 9);
      ++players;
    }
  }
  Require(players <= kMaxPacketPlayers);
  const Checked again = ReadPacket(SignedPacket(p, kKey), kKey);
  Require(again.packet.has_value() && SignedPacket(*again.packet, kKey) == SignedPacket(p, kKey));
  return 0;
}
