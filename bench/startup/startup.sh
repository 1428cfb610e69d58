#!/bin/bash
# How long the whole program takes to start: from its start on a fresh home (the e2e set-up:
# seeded settings, its own Xvfb) to its main window shown and to the login window shown, and
# the GUI-thread stalls written meanwhile. Optionally with busy processes beside it, one per
# processor the run may use, to show a loaded machine.
#
#   bench/startup/startup.sh BIN_DIR SOURCE_DIR [starts (3)] [idle|loaded]
#   taskset -c 2-7 bench/startup/startup.sh build/bin . 3 loaded
#
# Prints one line a start ("start N: main window X.XX s, login window Y.YY s, stalls S") and
# the medians. A window polled for every 0.2 s: the figures are good to about a quarter second.
# Ends with 1 when a start did not reach its main window or its login window.
set -u
bin=$1 src=$2 starts=${3:-3} mode=${4:-idle}
results=$(mktemp)
for n in $(seq "$starts"); do
  (
    # shellcheck source=../../tests/e2e/lib.sh
    source "$src/tests/e2e/lib.sh" "$bin" "$src" "$(mktemp -d)"
    load=()
    if [ "$mode" = loaded ]; then
      for c in $(seq "$(nproc)"); do (while :; do :; done) & load+=($!); done
    fi
    t0=$(date +%s.%N)
    start
    main=-1 login=-1
    probe_until "where CdMain" 120 >/dev/null 2>&1 && main=$(echo "$(date +%s.%N) - $t0" | bc)
    window '^Trelo Login$' 120 >/dev/null && login=$(echo "$(date +%s.%N) - $t0" | bc)
    for p in "${load[@]}"; do kill "$p"; done
    stalls=$(grep -c "GUI thread stalled" "$shots/trelo.log")
    printf 'start %d: main window %.2f s, login window %.2f s, stalls %d\n' "$n" "$main" "$login" "$stalls"
    grep -h "GUI thread stalled" "$shots/trelo.log" | cut -c1-400 | sed 's/^/    /' >&2
    echo "$main $login" >>"$results"
    rm -rf "$shots"
  )
done
failed=$(awk '$1 < 0 || $2 < 0' "$results" | wc -l)
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }
echo "median ($mode, $starts starts): main window $(awk '{print $1}' "$results" | median) s," \
  "login window $(awk '{print $2}' "$results" | median) s"
rm -f "$results"
[ "$failed" = 0 ] || { echo "FAIL: $failed of $starts starts did not reach the login window"; exit 1; }
