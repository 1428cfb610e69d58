#!/usr/bin/env bash
# The X server goes away under a program that records, as when a desktop session ends:
#   1. an H.265 camera records all day; the operator logs in and a clip grows;
#   2. the X server is killed, then SIGTERM: the program ends in order with 0 (its trace says the
#      display went away), with no heap fault; no clip is left unfinished and the last one is
#      read by FFmpeg to its end without an error; its watchdog starts nothing and ends;
#   3. started again without the display, as the watchdog's restart after a crash starts it
#      (DISPLAY naming a server that does not answer, and no DISPLAY at all): it says why and
#      ends with 1;
#   4. the watchdog itself, told its host crashed: it starts the program once, which says why
#      and ends with 1, and the watchdog does not start it again in a loop.
# Under an AddressSanitizer build of the program (BIN_DIR of that tree) any heap fault fails it.
# Usage: display_gone.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/needs.sh"
needs ffprobe ffmpeg
source "$(dirname "$0")/lib.sh"
gate=$(camera_sim "$(rtsp_peer h265-pcmu)") || { echo "FAIL: the camera peers did not start"; exit 1; }
add_camera Gate "$gate" 1
gate_id=$(sql "select iInd from Device where sName = 'Gate';")
sql "insert into ScheduleRecord (UniqID, ScheduleString) values ($gate_id,
  '{\"SingleScheduleList\":null,\"WeeklyScheduleList\":[{\"Cookie\":65536,\"ERepeatSetting\":127,\"StartTime\":0,\"EndTime\":86399,\"RecordingState\":2}]}');"
part_files() { find "$storage" -name '*.part' | sort; }
clip_files() { find "$storage" -name '*.clp' | sort; }
# A heap fault or a sanitizer's report in the program's log, from a line on.
faults() { tail -n +"$1" "$shots/trelo.log" | grep -E 'AddressSanitizer|LeakSanitizer|runtime error:|malloc|double free|corrupted' | head -3; }
mark() { echo "-- $(cut -d' ' -f1 /proc/uptime) $*"; }

# ---- 1. recording
mark ". log in, a clip grows"
start
first_login 'Secret123' || { fail "no main window after the first password"; shot 1-failed; finish; }
grown=""
for i in $(seq 60); do
  a=$(part_files | xargs -r stat -c %s | head -1); sleep 1; b=$(part_files | xargs -r stat -c %s | head -1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$b" -gt "$a" ] && { grown=1; break; }
done
[ -n "$grown" ] && ok "a clip grows: $(part_files | head -1)" || { fail "no clip grows within 60 s"; shot 1-failed; finish; }
shot 1-recording
# The watchdog the program started, and the argument it was given (step 4 starts it so again).
watchdog_arg=""
for i in $(seq 100); do
  wd=$(own_processes mtrelo | head -1)
  [ -n "$wd" ] && watchdog_arg=$(tr '\0' '\n' <"/proc/$wd/cmdline" | sed -n 2p) && [ -n "$watchdog_arg" ] && break
  sleep 0.1
done
[ -n "$watchdog_arg" ] || part_not_run "no watchdog runs beside the program (mtrelo not built?)"

# ---- 2. the X server killed, then SIGTERM
mark ". the X server killed"
clips_before=$(clip_files | wc -l)
from_line=$(($(wc -l <"$shots/trelo.log") + 1))
kill "$xvfb"; wait "$xvfb" 2>/dev/null
for i in $(seq 100); do grep -qF 'the display went away' "$shots/trelo.log" && break; sleep 0.2; done
grep -qF 'the display went away: the program ends in order' "$shots/trelo.log" &&
  ok "the program says the display went away and ends in order" || fail "the program does not say the display went away"
mark ". SIGTERM"
kill -TERM "$trelo_pid" 2>/dev/null
for i in $(seq 300); do kill -0 "$trelo_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$trelo_pid" 2>/dev/null; then fail "trelo still runs 30 s after the display went and SIGTERM"; else
  wait "$trelo_pid"; rc=$?
  [ "$rc" = 0 ] && ok "trelo ended with 0" || fail "trelo ended with $rc"
fi
trelo_pid=""
bad=$(faults "$from_line")
[ -z "$bad" ] && ok "no heap fault at the end" || fail "a fault at the end: $bad"
[ -z "$(part_files)" ] && ok "no clip is left unfinished" || fail "clips left unfinished: $(part_files)"
[ "$(clip_files | wc -l)" -gt "$clips_before" ] && ok "the clip under way was closed" || fail "no clip was closed"
last=$(clip_files | tail -1)
if [ -n "$last" ]; then
  read -r codec packets <<<"$(ffprobe -v error -select_streams v:0 -count_packets \
    -show_entries stream=codec_name,nb_read_packets -of csv=p=0 "$last" | tr ',' ' ')"
  # Decoded whole: every picture it holds comes out, and FFmpeg has nothing to say.
  errors=$(ffmpeg -hide_banner -v error -i "$last" -map 0:v:0 -f framemd5 - 2>&1 >"$work/frames" | head -3)
  frames=$(grep -vc '^#' "$work/frames")
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$last")
  [ "$codec" = hevc ] && [ "${packets:-0}" -gt 25 ] && [ "$frames" = "$packets" ] && [ -z "$errors" ] &&
    ok "FFmpeg reads the last clip to its end: $packets H.265 pictures, all decoded, $duration s" ||
    fail "the last clip: codec '$codec', $packets pictures, $frames decoded, errors: $errors"
fi
indexed=$(sqlite3 -cmd ".timeout 30000" "$storage/master2.db" "select name from sqlite_master where type = 'table';" 2>/dev/null | grep -c .)
[ "$indexed" -gt 0 ] && ok "the recording index is readable" || fail "the recording index cannot be read"
# Nothing to wait for: a time in which the watchdog, had it missed the end, would start trelo again.
sleep 3
[ -z "$(own_processes trelo)" ] && ok "the watchdog started nothing" || fail "a trelo runs: $(own_processes trelo)"
[ -z "$(own_processes mtrelo)" ] && ok "no watchdog is left" || fail "a watchdog is left: $(own_processes mtrelo)"

# ---- 3. started again without a display
# The display the server that went had is named no longer: scenarios run side by side, and
# another one's X server takes the lowest free number at once. A display name no server can
# take stands for it: its socket's abstract name bound by this scenario and never listened on,
# so a connection to it is refused, as one to the server that went.
gone_display=""
for n in $(seq 900 999); do
  "$python" -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind("\0/tmp/.X11-unix/X" + sys.argv[1])
print("held", flush=True)
time.sleep(3600)' "$n" >"$work/held" 2>/dev/null &
  held=$!
  for i in $(seq 50); do [ -s "$work/held" ] && break; kill -0 $held 2>/dev/null || break; sleep 0.1; done
  if [ -s "$work/held" ]; then echo $held >>"$work/peers"; gone_display=:$n; break; fi
done
[ -n "$gone_display" ] || fail "no display name could be held"
for display_named in $gone_display ""; do
  mark ". started with DISPLAY='$display_named'"
  from_line=$(($(wc -l <"$shots/trelo.log") + 1))
  ( cd "$bin" && if [ -n "$display_named" ]; then export DISPLAY=$display_named; else unset DISPLAY; fi
    exec timeout 60 ./trelo ) >>"$shots/trelo.log" 2>&1
  rc=$?
  said=$(tail -n +"$from_line" "$shots/trelo.log")
  [ "$rc" = 1 ] && grep -qF 'no display to open the window on' <<<"$said" &&
    ok "without the display (DISPLAY='$display_named') it says so and ends with 1" ||
    fail "without the display (DISPLAY='$display_named'): code $rc, said: $(tail -3 <<<"$said")"
  bad=$(faults "$from_line"); [ -z "$bad" ] || fail "a fault: $bad"
done

# ---- 4. the watchdog's restart after a crash, without a display
if [ -n "$watchdog_arg" ]; then
  export DISPLAY=$gone_display
  mark ". the watchdog told its host crashed"
  # The host's crash as the watchdog sees it: the restart value still set, its host gone.
  "$python" - "$TRELO_REGISTRY_ROOT/HKEY_CURRENT_USER.json" <<'EOF' || fail "the restart value could not be set"
import json, sys
path = sys.argv[1]
hive = json.load(open(path))
node = hive["root"]
for part in r"SOFTWARE\Corvane\Trelo\Trelo-Lite".split("\\"):
    node = next(v for k, v in node["k"].items() if k.lower() == part.lower())
node["v"]["TreloRestarterProcessHandle"] = {"t": 4, "d": 1}
json.dump(hive, open(path, "w"))
EOF
  sleep 1000 &
  host=$!
  echo $host >>"$work/peers"
  arg=$("$python" -c 'import json, sys; a = json.loads(sys.argv[1]); a["Pid"] = int(sys.argv[2]); print(json.dumps(a))' \
    "$watchdog_arg" "$host")
  from_line=$(($(wc -l <"$shots/trelo.log") + 1))
  ( cd "$bin" && exec ./mtrelo "$arg" ) >>"$shots/trelo.log" 2>&1 &
  watchdog=$!
  echo $watchdog >>"$work/peers"
  # The watchdog takes up its watch before the process it watches ends.
  sleep 1
  kill "$host"; wait "$host" 2>/dev/null
  said=""
  for i in $(seq 300); do
    said=$(tail -n +"$from_line" "$shots/trelo.log")
    grep -qF 'no display to open the window on' <<<"$said" && break; sleep 0.1
  done
  grep -qF 'started' <<<"$said" && grep -qF 'no display to open the window on' <<<"$said" &&
    ok "the watchdog started the program again, which says there is no display" ||
    fail "the watchdog's restart: $(tail -5 <<<"$said")"
  # Nothing to wait for: a time in which a second restart would show.
  sleep 3
  said=$(tail -n +"$from_line" "$shots/trelo.log")
  starts=$(grep -c 'no display to open the window on' <<<"$said")
  [ "$starts" = 1 ] && ok "started once, not again in a loop" || fail "started $starts times"
  [ -z "$(own_processes trelo)" ] && ok "no program runs without the display" || fail "a trelo runs: $(own_processes trelo)"
  bad=$(faults "$from_line"); [ -z "$bad" ] && ok "no fault in the restart" || fail "a fault: $bad"
  kill "$watchdog" 2>/dev/null; wait "$watchdog" 2>/dev/null
fi
# No screen is left to look at: the stall gate reads the log all the same.
finish
