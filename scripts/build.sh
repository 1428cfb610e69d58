#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $TRELO_BUILD_DIR).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELO_BUILD_DIR:-$here/build}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
# Depend mode takes a unit's headers from the compiler's own dependency output: without it, every
# unit the cache does not hold is preprocessed once more only to be hashed (6% of a compile's CPU
# measured, against 1% with it). CCACHE_NODEPEND=1 turns it off.
export CCACHE_DEPEND=${CCACHE_DEPEND:-true}
jobs=${TRELO_JOBS:-$(nproc)}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$jobs"
