// Telnet on a socket the door speaks to directly: a pure, incremental codec
// with no descriptor of its own, so it can be fed any chunking and fuzzed.
//
// Input: IAC IAC is the data byte 255; IAC WILL/WONT/DO/DONT with their
// option byte, the other two-byte commands (NOP, GA, AYT, ...) and
// subnegotiations IAC SB ... IAC SE are dropped; CR LF and CR NUL become one
// CR. Options are never negotiated: what the client asks for is ignored.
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

  // Appends the data bytes of `in` to `out`.
  void Feed(std::string_view in, std::string& out);
  State state() const { return state_; }
  void Reset() { state_ = State::kData; }

 private:
  State state_ = State::kData;
};

// Appends `in` to `out` with every byte 255 doubled.
void Encode(std::string_view in, std::string& out);

// On every other link: CR LF and CR NUL, what telnet clients send for
// Enter and what a BBS passes on as it came, become one CR; a caller never
// needs a LF or NUL right after a CR as a key. `after_cr` carries the state
// from one chunk to the next.
void FoldEnter(std::string_view in, bool& after_cr, std::string& out);

}  // namespace zm::telnet
