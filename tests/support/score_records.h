// score.dat records as bytes, for tests that write a score file by hand:
// name and alias 25 bytes each, the total as " <n>" in 10, the date in 12,
// then the nine town flags.
#pragma once

#include <string>

namespace zm::testing {

// `s` cut or blank-padded to `width` bytes.
inline std::string Pad(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

inline std::string Record(const std::string& name, const std::string& alias, int total,
                          const std::string& date = "03-14-2026",
                          const std::string& flags = "YYNNNNNNN") {
  return Pad(name, 25) + Pad(alias, 25) + Pad(" " + std::to_string(total), 10) + Pad(date, 12) +
         flags;
}

}  // namespace zm::testing
