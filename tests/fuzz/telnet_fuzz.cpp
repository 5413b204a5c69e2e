// Fuzzes the telnet decoder: any input, any chunking, the same data and the
// same answers; and the door's encoded output always decodes back to what
// it sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/telnet.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk sizes; the rest is the caller's stream.
  const unsigned seed = data[0];
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  zm::telnet::Decoder whole;
  std::string once;
  whole.Feed(in, once);
  Check(once.size() <= in.size());

  zm::telnet::Decoder pieces;
  std::string chunked;
  unsigned step = seed;
  for (size_t at = 0; at < in.size();) {
    step = step * 1103515245u + 12345u;
    const size_t n = 1 + (step >> 16) % 9;
    pieces.Feed(in.substr(at, n), chunked);
    at += n;
  }
  Check(chunked == once);
  Check(pieces.state() == whole.state());
  // The answers to the client's commands do not depend on the chunking
  // either, and are never more than one per command.
  std::string replies_once, replies_chunked;
  whole.TakeReplies(replies_once);
  pieces.TakeReplies(replies_chunked);
  Check(replies_once == replies_chunked);
  Check(replies_once.size() <= in.size());

  // What the door sends, through a client that decodes as we do: only an
  // LF or NUL right after a CR disappears.
  std::string wire;
  zm::telnet::Encode(in, wire);
  zm::telnet::Decoder client;
  std::string back;
  client.Feed(wire, back);
  std::string expected;
  for (size_t i = 0; i < in.size(); ++i) {
    const bool after_cr = i > 0 && in[i - 1] == '\r';
    if (after_cr && (in[i] == '\n' || in[i] == '\0')) continue;
    expected.push_back(in[i]);
  }
  Check(back == expected);
  return 0;
}
