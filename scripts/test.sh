#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build=${TRELO_BUILD_DIR:-$here/build}
cd "$build"
ctest --output-on-failure -j "${TRELO_JOBS:-$(nproc)}" "$@"
