// Telnet on a socket the door speaks to directly: a pure, incremental codec
// with no descriptor of its own, so it can be fed any chunking and fuzzed.
//
// Input: IAC IAC is the data byte 255; IAC WILL/WONT/DO/DONT with their
// option byte, the other two-byte commands (NOP, GA, AYT, ...) and
// subnegotiations IAC SB ... IAC SE are dropped; CR LF and CR NUL become one
// CR. A subnegotiation longer than kSubLimit bytes is given up and the bytes
// after it are data again, so a client that never sends IAC SE cannot
// swallow the session.
//
// Negotiation (RFC 854/855, with the states of RFC 1143 so that no answer
// loops): the door, as the server, offers to echo (RFC 857) and to suppress
// go-ahead (RFC 858), which puts a standard client in character mode; the
// client may suppress go-ahead on its side too. Every other option is
// refused. Open() gives the offer; answers to the client's commands gather
// until TakeReplies(). The door draws 80 x 25 whatever the window, so it
// does not ask for the window size; a NAWS subnegotiation is dropped.
// Output: byte 255 is doubled, nothing else changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zm::telnet {

// Command bytes (RFC 854).
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;

// Options (RFC 857, 858).
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;

// The most bytes a subnegotiation may hold before it is given up. The door
// asks for none; a terminal type or window size is far shorter.
inline constexpr size_t kSubLimit = 64;

// Decodes the client's byte stream. Partial sequences are kept between
// calls, so any split of the input gives the same output.
class Decoder {
 public:
  enum class State : uint8_t {
    kData,    // plain data
    kCr,      // a CR was passed on; LF or NUL right after it is dropped
    kIac,     // IAC seen: a command byte follows
    kOption,  // WILL/WONT/DO/DONT seen: the option byte follows
    kSub,     // inside IAC SB ...: everything is dropped
    kSubIac,  // IAC inside a subnegotiation: SE ends it, IAC is escaped 255
  };

  // Appends the server's opening offer (WILL ECHO, WILL SGA) to `wire`.
  void Open(std::string& wire);
  // Appends the data bytes of `in` to `out`.
  void Feed(std::string_view in, std::string& out);
  // Moves the answers owed to the client onto the end of `wire`; false
  // when there are none.
  bool TakeReplies(std::string& wire);
  State state() const { return state_; }
  // Whether the option is on, on the door's side or on the client's.
  bool ours(uint8_t option) const { return us_[option] == Q::kYes; }
  bool theirs(uint8_t option) const { return them_[option] == Q::kYes; }
  void Reset() { state_ = State::kData; }

 private:
  // One side of one option (RFC 1143): off, on, or asked for and not yet
  // answered.
  enum class Q : uint8_t { kNo, kYes, kWantYes };

  void Negotiate(uint8_t verb, uint8_t option);

  State state_ = State::kData;
  uint8_t verb_ = 0;        // the WILL/WONT/DO/DONT whose option byte comes next
  size_t sub_length_ = 0;   // bytes of the subnegotiation so far
  Q us_[256] = {};
  Q them_[256] = {};
  std::string replies_;
};

// Appends `in` to `out` with every byte 255 doubled.
void Encode(std::string_view in, std::string& out);

// On every other link: CR LF and CR NUL, what telnet clients send for
// Enter and what a BBS passes on as it came, become one CR; a caller never
// needs a LF or NUL right after a CR as a key. `after_cr` carries the state
// from one chunk to the next.
void FoldEnter(std::string_view in, bool& after_cr, std::string& out);

}  // namespace zm::telnet
