// SHA-256 and HMAC-SHA256, from the system's libcrypto. The library is
// loaded the first time one of them is asked for: only the league's
// commands sign or check anything, and a door that never does starts
// without mapping it (a few milliseconds of every caller's start).
#pragma once

#include <string>
#include <string_view>

namespace zm::digest {

// The 32 bytes of the digest. Throw std::runtime_error when libcrypto
// cannot be loaded or fails.
std::string Sha256(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);
// Equal contents, in a time that does not depend on where they differ.
bool EqualInConstantTime(std::string_view a, std::string_view b);

}  // namespace zm::digest
