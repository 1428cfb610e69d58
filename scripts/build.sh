#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $TRELO_BUILD_DIR).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELO_BUILD_DIR:-$here/build}
# shellcheck source=scripts/ccache-env.sh
. "$here/scripts/ccache-env.sh"
jobs=${TRELO_JOBS:-$(nproc)}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
"$here/scripts/unity-relative.sh" "$build" "$here"
cmake --build "$build" -j "$jobs"
