#!/usr/bin/env bash
# Searches with libFuzzer for inputs that break a parser of outside input: builds the
# fuzz targets (cmake/TreloFuzz.cmake) with clang into build-fuzz/ and runs each target
# named (every target when none is) for a while. A target's working corpus is
# build-fuzz/corpus/<name>, grown from its seeds in the tree (which it never writes);
# whatever breaks it (crash, leak, time-out, memory) lands in build-fuzz/finds/<name>/.
# A find is mended with a test, and an input worth keeping is copied into the target's
# seeds, which every test run replays (ctest -L fuzzreplay).
#
#   scripts/fuzz.sh [-t SECONDS] [TARGET...]   run each target SECONDS (default 300)
#   scripts/fuzz.sh -l                         list the targets
# TRELO_JOBS limits the build's parallel jobs; TRELO_FUZZ_BUILD_DIR moves build-fuzz/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=300
list=0
while getopts "t:l" o; do
  case $o in
    t) seconds=$OPTARG ;;
    l) list=1 ;;
    *) sed -n '2,13p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${TRELO_FUZZ_BUILD_DIR:-$here/build-fuzz}
jobs=${TRELO_JOBS:-$(nproc)}
# shellcheck source=scripts/ccache-env.sh
. "$here/scripts/ccache-env.sh"
# Programs the build runs (seed generators) are instrumented too; their leaks are not the question here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTRELO_FUZZ=libfuzzer >/dev/null
catalog=$build/fuzz/targets.txt
if [ "$list" = 1 ]; then
  cut -d' ' -f1 "$catalog"
  exit 0
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(cut -d' ' -f1 "$catalog")
for t in "${targets[@]}"; do
  grep -q "^$t " "$catalog" || { echo "fuzz.sh: no target $t (scripts/fuzz.sh -l lists them)" >&2; exit 2; }
done
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

unset ASAN_OPTIONS
status=0
for t in "${targets[@]}"; do
  seeds=$(awk -v t="$t" '$1 == t { print $2 }' "$catalog")
  corpus=$build/corpus/$t
  finds=$build/finds/$t
  mkdir -p "$corpus" "$finds"
  dict=()
  [ -f "$seeds.dict" ] && dict=("-dict=$seeds.dict")
  echo "== $t: ${seconds} s, finds in $finds"
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$finds/" "${dict[@]}" "$corpus" "$seeds" || status=1
done
exit $status
