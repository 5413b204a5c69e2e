// Where a test finds the source tree and the build: ZM_SOURCE_DIR and
// ZM_BINARY_DIR from the environment (scripts/test.sh points them at copies
// another user can reach), else the ones the build was configured with.
#pragma once

#include <cstdlib>
#include <string>

#ifndef ZM_SOURCE_DIR
#define ZM_SOURCE_DIR "."
#endif
#ifndef ZM_BINARY_DIR
#define ZM_BINARY_DIR "build"
#endif

namespace zm::testing {

inline std::string FromEnvironment(const char* name, const char* configured) {
  const char* env = std::getenv(name);
  return env ? env : configured;
}

inline std::string SourceDir() { return FromEnvironment("ZM_SOURCE_DIR", ZM_SOURCE_DIR); }
inline std::string BinaryDir() { return FromEnvironment("ZM_BINARY_DIR", ZM_BINARY_DIR); }

}  // namespace zm::testing
