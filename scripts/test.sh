#!/usr/bin/env bash
# Installs what is needed, builds and runs every test once, in the strictest tree that can run
# it (scripts/trees.py): the tests of the address-sanitizer labels below in a sanitizer build of
# their own (build-asan), which checks at least what the plain one does; the rest (the
# whole-program scenarios, the fuzz searches, tests kept out of the sanitizer runs) in the plain
# build. The thread-sanitizer labels run again in build-tsan, a different check. Each tree builds
# only the test programs it runs (the plain one the whole program besides); the sanitizer builds
# run beside the plain build and tests.
set -uo pipefail

# ctest label names, separated by '|'; empty skips that build (and the plain tree runs
# everything). Add your label here.
TRELO_ASAN_LABELS=${TRELO_ASAN_LABELS-platform|hub|render|helpers|gui|camapi|storage|fuzzreplay|ssdp|discovery|audioplayer|appserver|rtsp|source|media|installer|hostile|config-pages|event-pages}
TRELO_TSAN_LABELS=${TRELO_TSAN_LABELS-hub|streamctl}

here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TRELO_JOBS:-$(nproc)}
# Tests mostly wait (on peers, displays, real-time streams), so more of them than there are cores
# may run at once where the machine is the run's own: TRELO_TEST_JOBS (default TRELO_JOBS).
test_jobs=${TRELO_TEST_JOBS:-$jobs}
"$here/scripts/install-deps.sh" || exit 1
# shellcheck source=scripts/ccache-env.sh
. "$here/scripts/ccache-env.sh"
# What the compiler cache answered during this run, for the run's last lines: a run's time
# means little without knowing whether its objects were compiled or taken from the cache.
cache_counts() {
  ccache --print-stats 2>/dev/null |
    awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" {h += $2} $1 == "cache_miss" {m += $2}
         END {print h + 0, m + 0}'
}
read -r hits_before misses_before < <(cache_counts)

# What each failed test said of its failure, from ctest's log: a CI page keeps a run's head and
# tail only, and a test that talks a lot pushes its own failure out of both. Kept: a test's
# assertion and the lines after it, a sanitizer's report head, a scenario's "FAIL:" lines; a
# test that said none of these (an exit status, a scenario cut off in a step), or that ctest
# ended itself (a time-out, a crash), shows its last 40 lines too, which say where it stood. Each is headed with how ctest
# saw it end (Failed, Timeout, SEGFAULT...) and, for a time-out, the limit it hit and the time
# it ran. The first eight failed tests: the run's own last lines must stay on the page.
failure_lines() {  # LastTest.log ctest-output dir
  [ -f "$1" ] || return 0
  local limits log
  limits=$(mktemp) && log=$(mktemp) || return 0
  # A copy: ctest's listing below writes a new log over it.
  cp "$1" "$log"
  # Each test's own TIMEOUT property (none: ctest's default applies).
  (cd "$3" && ctest --show-only=json-v1 2>/dev/null) | /usr/bin/python3 -c '
import json, sys
try:
    for t in json.load(sys.stdin)["tests"]:
        p = {x["name"]: x["value"] for x in t.get("properties", [])}
        print(t["name"], p.get("TIMEOUT", "-"))
except ValueError:
    pass' >"$limits" 2>/dev/null
  awk '
    FILENAME == ARGV[1] { limit[$1] = $2; next }
    FILENAME == ARGV[2] {
      if (/^The following tests FAILED:/) summary = 1
      else if (summary && match($0, /^[ \t]*[0-9]+ - [^ ]+ \(.*\)$/)) {
        how = $0; sub(/^[ \t]*[0-9]+ - /, "", how); name = how; sub(/ .*/, "", name)
        sub(/^[^ ]+ \(/, "", how); sub(/\)$/, "", how); ended[name] = how
      }
      next
    }
    /^[0-9]+\/[0-9]+ Testing: / { name = $3; n = 0; delete keep; after = 0; lines = 0; took = ""; next }
    /^<end of output>$/ { inside = 0; next }
    /^Output:$/ { inside = 1; getline; next }
    inside {
      tail[lines++ % 40] = $0
      if (/: Failure$/ || /^\[  FAILED  \]/ || /Sanitizer/ || /^SUMMARY: / || /^FAIL: /) after = 5
      if (/^FAIL: /) after = 1
      if (after > 0 && n < 24) { keep[++n] = $0; after-- }
      next
    }
    /^Test time = / { took = $4 }
    (/^Test Failed\.$/ || /^Test (Not Run|Timeout)/) && ++shown <= 8 {
      how = (name in ended) ? ended[name] : "failed"
      if (how == "Timeout")
        how = how " after " took " s, its limit " ((name in limit && limit[name] != "-") ? limit[name] " s" : "ctest'"'"'s default")
      print "== " name " (" how ") said:"
      for (i = 1; i <= n; i++) print "  " keep[i]
      if (n == 0 || how !~ /^Failed/) {
        print "  (" (n == 0 ? "no assertion, sanitizer report or FAIL line; " : "") "its last lines:)"
        for (i = (lines > 40 ? lines - 40 : 0); i < lines; i++) print "  | " tail[i % 40]
      }
    }
  ' "$limits" "$2" "$log"
  rm -f "$limits" "$log"
}
# Under CI (CI=true, set by .ci/run) a skipped test counts as a failure: a machine that could
# not make a test's namespace or peer must not come out green having tested nothing. The
# reasons the tests gave are printed from ctest's log. Locally a skip stays a skip.
run_ctest() {  # dir ctest-arguments...
  local dir=$1 out
  shift
  out=$(mktemp) || return 1
  (cd "$dir" && ctest "$@") | tee "$out"
  local rc=${PIPESTATUS[0]}
  if [ "${CI:-}" = true ] && grep -qE '\((Skipped|Not Run)\)$' "$out"; then
    echo "== CI: skipped tests count as failures:"
    grep -E '\((Skipped|Not Run)\)$' "$out"
    echo "== their reasons:"
    awk '/^[0-9]+\/[0-9]+ Testing: /{name=$3} /: Skipped$/{getline why; print "  " name ": " why}' \
      "$dir/Testing/Temporary/LastTest.log"
    rc=1
  fi
  # A long run's last lines are what a CI page shows: the failures are repeated there.
  if [ "$rc" != 0 ]; then
    {
      echo "== failed in $dir:"
      sed -n '/The following tests FAILED:/,$p' "$out"
      failure_lines "$dir/Testing/Temporary/LastTest.log" "$out" "$dir"
    } >>"$logs/failed"
  fi
  rm -f "$out"
  return "$rc"
}
# The sanitizer trees build beside the plain build and tests: those tests mostly wait (on peers,
# displays, real-time streams), so the cores are free, and the builds run at the lowest priority
# so that neither the plain build nor a test that compares against the clock is starved. What
# the builds print is shown after the plain tests' own report, whose output and status stay as they were.
# The targets that build the test programs of these labels, into the array targets.
label_targets() {  # labels
  local names l
  targets=()
  IFS='|' read -ra names <<<"$1"
  for l in "${names[@]}"; do targets+=("trelo_label_$l"); done
}
sanitizer_build() {  # kind labels dir
  local kind=$1 labels=$2 dir=$3 targets
  [ -n "$labels" ] || return 0
  label_targets "$labels"
  # Tests that create components by class id read the build's registry. Making it with
  # trelo_register_components would build every component server; the ones these labels'
  # programs depend on are built already, and those are what gets registered.
  targets+=(trelo-regsvr)
  # The libFuzzer searches (label fuzz) build sanitized programs of their own with clang and
  # ran in the plain build already; in a sanitizer build they would only run again. The
  # whole-program scenarios (label e2e) need the whole program, which these builds leave out.
  echo "== $kind sanitizer build: labels $labels"
  local started=$SECONDS
  # Servers an earlier build of this tree made for other labels may be out of date: only the
  # ones this build makes (again) are registered.
  rm -f "$dir"/bin/*.so
  # The thread tree compiles at -O1, as the sanitizers' own documents advise: its tests ran
  # slower with unoptimised test code, for little gain. The address tree compiles nothing
  # optimised, test code nor what ships: GCC's address and undefined-behaviour instrumentation
  # doubles an optimised compile, the build is the longest step on a small machine, and the
  # tests spend their time waiting on peers, streams and FFmpeg's own (unsanitised) code. This
  # tree gates no warnings in what ships (the plain one does, where optimisation lets GCC see
  # more). Measured, from an empty cache: the tree's compiles 1,630 CPU-s at -O0, what ships
  # among them a third less than the same units at -O1 (the test code the same); its 941 tests
  # 500 CPU-s, all passing.
  local optimize=-O1 test_optimize=-O1
  [ "$kind" = address ] && optimize=-O0 test_optimize=-O0
  # The address tree builds test programs the plain tree leaves to it: a warning in their code
  # fails this build (TRELO_TEST_WERROR), as it would fail the plain one.
  local test_werror=OFF
  [ "$kind" = address ] && test_werror=ON
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELO_SANITIZE="$kind" \
    -DTRELO_TEST_OPTIMIZE="$test_optimize" -DTRELO_TEST_WERROR="$test_werror" \
    -DTRELO_DEBUG_INFO=lines -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimize -g -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimize -g -DNDEBUG" >/dev/null &&
    "$here/scripts/unity-relative.sh" "$dir" "$here" &&
    nice -n 19 cmake --build "$dir" -j "$jobs" --target "${targets[@]}" &&
    register_built "$dir" || return 1
  echo "== $kind sanitizer build: $((SECONDS - started)) s (at low priority, beside the plain build and tests)"
}
# The tests of a run, as ctest's -I argument (scripts/trees.py says which run holds which).
trees() { /usr/bin/python3 "$here/scripts/trees.py" "$@"; }
sanitizer_tests() {  # kind labels dir
  local kind=$1 labels=$2 dir=$3 started=$SECONDS rc places
  [ -n "$labels" ] || return 0
  places=$(trees sanitizer "$dir" "$labels") || return 1
  [ -n "$places" ] || { echo "== $kind sanitizer tests: none"; return 0; }
  run_env "$kind" run_ctest "$dir" --output-on-failure -j "$test_jobs" -I "$places"
  rc=$?
  echo "== $kind sanitizer tests: $((SECONDS - started)) s"
  return $rc
}
# Waits for one sanitizer build of the background job below; prints what it printed.
sanitizer_built() {  # kind
  while [ ! -e "$logs/$1.rc" ]; do
    kill -0 "$builder" 2>/dev/null || { echo "== $1 sanitizer build: did not finish"; return 1; }
    sleep 1
  done
  cat "$logs/$1.log"
  return "$(cat "$logs/$1.rc")"
}
# A process and everything it started, by id (the builds' cmake, ninja and compilers).
# shellcheck disable=SC2317  # called from the trap below
stop_tree() {  # pid
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do stop_tree "$child"; done
  kill "$1" 2>/dev/null
}
# The component servers a sanitizer build made (bin/*.so), registered into its registry.
register_built() {  # dir
  local dir=$1 servers
  servers=("$dir"/bin/*.so)
  rm -rf "$dir/registry" && mkdir -p "$dir/registry" || return 1
  [ -e "${servers[0]}" ] || return 0
  "$dir/bin/trelo-regsvr" --root "$dir/registry" "${servers[@]}" >/dev/null
}
# The sanitizers' suppressions (leaks wholly inside SDL or system libraries; Qt's
# hand-over of posted events, which its uninstrumented build hides) apply to the
# sanitizer runs only.
run_env() {  # kind command...
  local kind=$1
  shift
  if [ "$kind" = address ]; then
    LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/scripts/lsan.supp" "$@"
  else
    TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$here/scripts/tsan.supp" "$@"
  fi
}
# The sanitizer trees' environment; the plain tests run without it, as they always did.
sanitizer_env() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
}
# The sanitizer builds start with the plain build, at the lowest priority: it takes what the
# plain build leaves idle (its configure, its links and last steps, one core each) and then the
# cores the plain tests leave while they wait.
logs=$(mktemp -d) || exit 1
(
  sanitizer_env
  sanitizer_build address "$TRELO_ASAN_LABELS" "$here/build-asan" >"$logs/address.log" 2>&1
  echo $? >"$logs/address.rc"
  sanitizer_build thread "$TRELO_TSAN_LABELS" "$here/build-tsan" >"$logs/thread.log" 2>&1
  echo $? >"$logs/thread.rc"
) &
builder=$!
trap 'stop_tree "$builder"; rm -rf "$logs"; exit 130' INT TERM
# A warning in our code fails the build (CMake option TRELO_WERROR). TRELO_DEBUG_INFO=lines (CI)
# builds the plain tree with line tables only (CMake option of that name); the sanitizer trees
# always are (sanitizer_build).
# The test programs only the address tree runs are left out of the plain build
# (TRELO_LEAVE_OUT_LABELS, scripts/build.sh): built here, they would be compiled for nothing.
TRELO_LEAVE_OUT_LABELS=$TRELO_ASAN_LABELS \
  "$here/scripts/build.sh" -DTRELO_WERROR=ON ${TRELO_DEBUG_INFO:+-DTRELO_DEBUG_INFO=$TRELO_DEBUG_INFO} ||
  { stop_tree "$builder"; rm -rf "$logs"; exit 1; }
echo "== plain build: ${SECONDS} s"
build=${TRELO_BUILD_DIR:-$here/build}
status=0
started=$SECONDS
# The arguments (ctest's) choose among the plain tree's tests; those the address tree runs are left to it.
if places=$(trees plain "$build" "$TRELO_ASAN_LABELS" "$@"); then
  if [ -n "$places" ]; then
    run_ctest "$build" --output-on-failure -j "$test_jobs" "$@" -I "$places" || status=1
  fi
else
  echo "== the plain tree's tests could not be listed"
  status=1
fi
echo "== plain tests: $((SECONDS - started)) s"
sanitizer_env
asan=-
if sanitizer_built address; then
  sanitizer_tests address "$TRELO_ASAN_LABELS" "$here/build-asan" || status=1
  asan=$here/build-asan
else
  status=1
  # The plain build left these labels' programs to the address tree: with no address tree,
  # they are built here, so that the plain tree runs their tests after all.
  label_targets "$TRELO_ASAN_LABELS"
  echo "== plain build of the address tree's labels"
  cmake --build "$build" -j "$jobs" --target "${targets[@]}" || status=1
fi
# A test left to the address tree that its run did not hold (one its build leaves out, or all of
# them when it did not build) runs in the plain tree after all: no test goes unrun.
if places=$(trees rest "$build" "$asan" "$TRELO_ASAN_LABELS" "$@"); then
  if [ -n "$places" ]; then
    echo "== plain tests the address tree did not run:"
    run_ctest "$build" --output-on-failure -j "$test_jobs" "$@" -I "$places" || status=1
  fi
else
  status=1
fi
if sanitizer_built thread; then
  sanitizer_tests thread "$TRELO_TSAN_LABELS" "$here/build-tsan" || status=1
else
  status=1
fi
wait "$builder"
[ -s "$logs/failed" ] && cat "$logs/failed"
rm -rf "$logs"
read -r hits misses < <(cache_counts)
echo "== $(nproc) processors; compiler cache: $((hits - hits_before)) objects taken, $((misses - misses_before)) compiled"
echo "== scripts/test.sh: ${SECONDS} s"
exit $status
