// Where a test finds the source tree and the build: ZM_SOURCE_DIR and
// ZM_BINARY_DIR from the environment (scripts/test.sh points them at copies
// another user can reach), else the ones the build was configured with.
#pragma once

#include <cstdlib>
#include <string>

namespace zm::testing {

inline std::string SourceDir() {
  if (const char* env = std::getenv("ZM_SOURCE_DIR")) return env;
#ifdef ZM_SOURCE_DIR
  return ZM_SOURCE_DIR;
#else
  return ".";
#endif
}

inline std::string BinaryDir() {
  if (const char* env = std::getenv("ZM_BINARY_DIR")) return env;
#ifdef ZM_BINARY_DIR
  return ZM_BINARY_DIR;
#else
  return "build";
#endif
}

}  // namespace zm::testing
