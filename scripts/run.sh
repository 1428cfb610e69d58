#!/usr/bin/env bash
# Installs what is needed, builds, registers the components and starts the client.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
bin=${TRELO_BUILD_DIR:-$here/build}/bin
if [ ! -x "$bin/trelo" ]; then
  echo "trelo is not built yet" >&2
  exit 1
fi
export TRELO_REGISTRY_ROOT=${TRELO_REGISTRY_ROOT:-$HOME/.config/Corvane/registry}
shopt -s nullglob
servers=("$bin"/*.so)
if [ ${#servers[@]} -gt 0 ]; then
  "$bin/trelo-regsvr" "${servers[@]}"
fi
exec "$bin/trelo" "$@"
