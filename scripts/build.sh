#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $TRELO_BUILD_DIR).
# TRELO_LEAVE_OUT_LABELS (ctest labels separated by '|') leaves out the test programs whose tests
# another tree runs (CMake option of that name): scripts/test.sh's plain tree leaves out those of
# the address-sanitizer labels. Empty (the default) builds every test program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELO_BUILD_DIR:-$here/build}
# shellcheck source=scripts/ccache-env.sh
. "$here/scripts/ccache-env.sh"
jobs=${TRELO_JOBS:-$(nproc)}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRELO_LEAVE_OUT_LABELS="${TRELO_LEAVE_OUT_LABELS:-}" "$@" >/dev/null
"$here/scripts/unity-relative.sh" "$build" "$here"
cmake --build "$build" -j "$jobs"
