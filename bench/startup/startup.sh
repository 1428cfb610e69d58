#!/bin/bash
# How long the whole program takes to start: from its start on a fresh home (the e2e set-up:
# seeded settings, its own Xvfb) to its main window shown and to the login window shown, and
# the GUI-thread stalls written meanwhile. Optionally with busy processes beside it, one per
# processor the run may use, to show a loaded machine; with CAMERAS cameras configured (rows of
# the camera simulator, streaming from one RTSP test peer, bound to the first tiles) and the
# operation log grown to LOG_ROWS entries, both made before the clock starts.
#
#   bench/startup/startup.sh BIN_DIR SOURCE_DIR [starts (3)] [idle|loaded] [CAMERAS (0)] [LOG_ROWS (0)]
#   taskset -c 2-7 bench/startup/startup.sh build/bin . 3 idle 16 1000000
#
# With TRELO_BENCH_KEEP set, each start's program log (its trace, at info level or at
# TRELO_BENCH_LOG_LEVEL) is kept.
# Prints one line a start ("start N: main window X.XX s, login window Y.YY s, stalls S") and
# the medians. A window polled for every 0.2 s: the figures are good to about a quarter second.
# The program's own trace (at debug level, the default here) times its steps to the millisecond:
# a second line a start gives, from the start, when the program's process was forked (to 10 ms)
# and the first line of main ran (the dynamic loader's work between them), the component
# libraries were loaded, the layout component was made, the main window was built and the login
# window had painted ("steps: ...").
# Ends with 1 when a start did not reach its main window or its login window.
set -u
bin=$1 src=$2 starts=${3:-3} mode=${4:-idle} cameras=${5:-0} log_rows=${6:-0}
results=$(mktemp)
for n in $(seq "$starts"); do
  (
    # shellcheck source=../../tests/e2e/lib.sh
    source "$src/tests/e2e/lib.sh" "$bin" "$src" "$(mktemp -d)"
    # The program's trace, at a level of its own (debug: the moments of its steps).
    export TRELO_LOG_LEVEL=${TRELO_BENCH_LOG_LEVEL:-debug}
    if [ "$cameras" -gt 0 ]; then
      url=$(rtsp_peer h264) && host=$(camera_sim "$url") || { echo "FAIL: the camera peers did not start"; exit 1; }
      for c in $(seq "$cameras"); do add_camera "Camera $c" "$host" "$c"; done
    fi
    # The log as the program writes it: every third entry a camera event.
    [ "$log_rows" -gt 0 ] && sql "with recursive i(n) as (select 1 union all select n + 1 from i where n < $log_rows)
      insert into Log (iTypeID, sEvent, iChl, sApp, sIp, sUser, sTime) select
      case when n % 3 = 0 then 3000 else 1000 end, case when n % 3 = 0 then '@10026' else '@5149' end,
      case when n % 3 = 0 then 3 else 0 end, 'Trelo Lite', '@5150', 'admin', '2026/03/29 10:00:00' from i;"
    load=()
    if [ "$mode" = loaded ]; then
      for c in $(seq "$(nproc)"); do (while :; do :; done) & load+=($!); done
    fi
    t0=$(date +%s.%N) t0_clock=$(cut -d' ' -f1 /proc/uptime)
    start
    main=-1 login=-1
    probe_until "where CdMain" 120 >/dev/null 2>&1 && main=$(echo "$(date +%s.%N) - $t0" | bc)
    window '^Trelo Login$' 120 >/dev/null && login=$(echo "$(date +%s.%N) - $t0" | bc)
    for p in "${load[@]}"; do kill "$p"; done
    stalls=$(grep -c "GUI thread stalled" "$shots/trelo.log")
    printf 'start %d: main window %.2f s, login window %.2f s, stalls %d\n' "$n" "$main" "$login" "$stalls"
    grep -h "GUI thread stalled" "$shots/trelo.log" | cut -c1-400 | sed 's/^/    /' >&2
    echo "$main $login" >>"$results"
    # Seconds from the start to a trace line's clock (milliseconds since boot, as /proc/uptime).
    step() { grep -m1 -- "$1" "$shots/trelo.log" | sed -n 's/^\[\([0-9.]*\) .*/\1/p' |
      awk -v t0="$t0_clock" '{ printf "%.2f", $1 - t0 } END { if (!NR) printf "-" }'; }
    # The program's process was forked at (its clock ticks since boot, 10 ms steps).
    forked=$(awk -v t0="$t0_clock" -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", $22 / hz - t0 }' "/proc/$trelo_pid/stat" 2>/dev/null)
    echo "    steps: forked ${forked:--}, main $(step '\[main\] the program starts'), libraries $(step 'component libraries loaded')," \
      "layout component $(step 'the layout component is made'), main window $(step 'the main window is built')," \
      "login painted $(step 'the cameras start') s"
    if [ -n "${TRELO_BENCH_KEEP:-}" ]; then echo "    its log: $shots/trelo.log, started at $t0_clock s of the trace's clock" >&2; else rm -rf "$shots"; fi
  )
done
failed=$(awk '$1 < 0 || $2 < 0' "$results" | wc -l)
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }
echo "median ($mode, $cameras cameras, $log_rows log entries, $starts starts, load $(cut -d' ' -f1 /proc/loadavg)): main window $(awk '{print $1}' "$results" | median) s," \
  "login window $(awk '{print $2}' "$results" | median) s"
rm -f "$results"
[ "$failed" = 0 ] || { echo "FAIL: $failed of $starts starts did not reach the login window"; exit 1; }
