// Where a bench that drives the layout component runs: the build tree it was built in.
#pragma once

namespace bench {

// Points the environment at the build tree this bench was built in, leaving what the caller
// set: its programs (TRELO_BIN_DIR, TRELO_PROGRAM_DIR), its sources (TRELO_SOURCE_DIR: the seed
// database, the camera simulator), its registry of components (TRELO_REGISTRY_ROOT) and Qt's
// offscreen platform when none is named. The network search for cameras is always off: a
// bench sends nothing off the machine. Call before the first component or window is made.
void UseBuildTree();

}  // namespace bench
