// Fuzzes the decoder of what a UTF-8 caller types: any input, any chunking,
// the same code page 437 bytes; never more bytes out than in; and every
// glyph the door sends a UTF-8 caller decodes back to its byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/caller_charset.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned seed = data[0];
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  zm::Utf8Input whole;
  std::string once;
  whole.Decode(in, once);
  Check(once.size() <= in.size());

  zm::Utf8Input pieces;
  std::string chunked;
  unsigned step = seed;
  for (size_t at = 0; at < in.size();) {
    step = step * 1103515245u + 12345u;
    const size_t n = 1 + (step >> 16) % 7;
    pieces.Decode(in.substr(at, n), chunked);
    at += n;
  }
  Check(chunked == once);
  Check(pieces.pending() == whole.pending());

  // Text bytes 128-255 sent as UTF-8 come back as themselves.
  std::string text;
  for (char c : in) {
    if (uint8_t(c) >= 128) text += c;
  }
  zm::CallerOutput out(true, false);
  std::string wire;
  out.Encode(text, wire);
  zm::Utf8Input back;
  std::string decoded;
  back.Decode(wire, decoded);
  Check(decoded == text);
  return 0;
}
