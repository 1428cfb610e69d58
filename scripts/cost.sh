#!/usr/bin/env bash
# Where the build's and the tests' CPU time goes.
#   scripts/cost.sh build DIR [cmake arguments...]
#       Builds DIR from nothing with an empty compiler cache of its own, every compile and link
#       timed (user+sys CPU, which load on a shared machine barely changes), then prints the
#       table (scripts/cost.py build). TRELO_JOBS and TRELO_COST_TARGETS (ninja targets, all if
#       empty) as for a build.
#   scripts/cost.sh tests DIR
#       The time each test of DIR's last ctest run took, by label, and the longest tests.
#   scripts/cost.sh cpu DIR [ctest arguments...]
#       Runs DIR's tests (those the arguments select, e.g. -L e2e) one label set at a time and
#       prints the CPU each set took (user and system, the tests' children included). TRELO_TEST_JOBS
#       (else TRELO_JOBS, else the number of cores) tests run at once.
#   scripts/cost.sh each DIR [ctest arguments...]
#       Runs each of DIR's tests (those the arguments select) alone and prints the CPU each took,
#       its processes and what they left running included, user and system apart, the costliest
#       first. TRELO_TEST_JOBS tests at once (else half the cores), each lane on two processors of
#       its own when TRELO_COST_CPUS lists them (e.g. 2-7).
#   scripts/cost.sh --run COMMAND...
#       (The compile and link launcher the build above installs.)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
case ${1:-} in
  --run)
    shift
    out=-
    prev=
    for a in "$@"; do
      [ "$prev" = -o ] && out=$a
      prev=$a
    done
    t=$(mktemp) || exit 1
    /usr/bin/time -f "%U %S %e" -o "$t" "$@"
    rc=$?
    # One short line per command: appends of it from parallel jobs do not interleave.
    echo "$(tail -1 "$t") $out" >>"$TRELO_COST_LOG"
    rm -f "$t"
    exit $rc
    ;;
  build)
    dir=$(realpath -m "$2")
    shift 2
    rm -rf "$dir" && mkdir -p "$dir/cost-ccache" || exit 1
    export TRELO_COST_LOG=$dir/cost.log CCACHE_DIR=$dir/cost-ccache CCACHE_BASEDIR=$here CCACHE_SLOPPINESS=pch_defines,time_macros
    : >"$TRELO_COST_LOG"
    # ccache stays (an empty one costs what it costs on a fresh CI machine); the launcher times it.
    printf '#!/bin/sh\nexec "%s" --run ccache "$@"\n' "$here/scripts/cost.sh" >"$dir/cost-ccache/launch"
    chmod +x "$dir/cost-ccache/launch"
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCCACHE_PROGRAM="$dir/cost-ccache/launch" \
      -DCMAKE_CXX_LINKER_LAUNCHER="$here/scripts/cost.sh;--run" -DCMAKE_C_LINKER_LAUNCHER="$here/scripts/cost.sh;--run" \
      "$@" >/dev/null || exit 1
    # shellcheck disable=SC2086
    /usr/bin/time -f "%U %S %e" -o "$dir/cost.total" cmake --build "$dir" -j "${TRELO_JOBS:-$(nproc)}" ${TRELO_COST_TARGETS:+--target $TRELO_COST_TARGETS} || exit 1
    exec python3 "$here/scripts/cost.py" build "$dir"
    ;;
  tests)
    exec python3 "$here/scripts/cost.py" tests "$(realpath "$2")"
    ;;
  cpu | each)
    what=$1 dir=$(realpath "$2")
    shift 2
    exec python3 "$here/scripts/cost.py" "$what" "$dir" "$@"
    ;;
  *)
    sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
