/*
 * Sets the environment through setenv, whose last argument decides: 0 keeps a value the caller
 * set, 1 replaces it.
 */
#include "bench/common/build_tree.h"

#include <cstdlib>

namespace bench {

void UseBuildTree() {
  // An empty value counts as none, which a plain setenv with 0 would keep.
  if (const char* p = std::getenv("QT_QPA_PLATFORM"); !p || !*p) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("TRELO_UPNP_SEARCH", "off", 1);
  ::setenv("TRELO_SOURCE_DIR", TRELO_BENCH_SOURCE_DIR, 0);
  ::setenv("TRELO_BIN_DIR", TRELO_BENCH_BIN_DIR, 0);
  ::setenv("TRELO_PROGRAM_DIR", TRELO_BENCH_BIN_DIR, 0);
  ::setenv("TRELO_REGISTRY_ROOT", TRELO_BENCH_REGISTRY, 0);
}

}  // namespace bench
