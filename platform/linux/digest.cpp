#include "platform/digest.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace zm::digest {
namespace {

// The functions used, found in the library the build was made against.
struct Crypto {
  decltype(&::EVP_sha256) sha256 = nullptr;
  decltype(&::EVP_Digest) digest = nullptr;
  decltype(&::HMAC) hmac = nullptr;
  decltype(&::CRYPTO_memcmp) memcmp = nullptr;
  std::string error;
};

template <typename F>
void Find(void* library, const char* name, F& to, std::string& error) {
  to = reinterpret_cast<F>(dlsym(library, name));
  if (to == nullptr && error.empty()) error = std::string(ZM_LIBCRYPTO ": no ") + name;
}

const Crypto& Loaded() {
  static const Crypto crypto = [] {
    Crypto c;
    // Never unloaded: the functions stay valid for the process's life.
    void* library = dlopen(ZM_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      c.error = why ? why : ZM_LIBCRYPTO ": cannot be loaded";
      return c;
    }
    Find(library, "EVP_sha256", c.sha256, c.error);
    Find(library, "EVP_Digest", c.digest, c.error);
    Find(library, "HMAC", c.hmac, c.error);
    Find(library, "CRYPTO_memcmp", c.memcmp, c.error);
    return c;
  }();
  if (!crypto.error.empty()) throw std::runtime_error("SHA-256 is not available: " + crypto.error);
  return crypto;
}

}  // namespace

std::string Sha256(std::string_view data) {
  const Crypto& c = Loaded();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!c.digest(data.data(), data.size(), md, &size, c.sha256(), nullptr)) {
    throw std::runtime_error("SHA-256 is not available");
  }
  return std::string(reinterpret_cast<const char*>(md), size);
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  const Crypto& c = Loaded();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!c.hmac(c.sha256(), key.data(), int(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &size)) {
    throw std::runtime_error("HMAC-SHA256 is not available");
  }
  return std::string(reinterpret_cast<const char*>(md), size);
}

bool EqualInConstantTime(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Loaded().memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zm::digest
