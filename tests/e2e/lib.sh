# What every scenario of the whole program shares: a fresh home with the seeded settings
# database, its own Xvfb, and the helpers that click, type, look and read the database.
# Sourced by a scenario script with its arguments: BIN_DIR SOURCE_DIR SHOTS_DIR.
# A scenario adds its own rows to "$db", runs its steps with ok/fail, and ends with `finish`.
set -uo pipefail
bin=$1 src=$2 shots=$3
# sleep as a shell builtin (Debian's bash-builtins): the scenarios poll every 0.1 to 0.5 s, and
# a fork and exec of sleep cost about 5 ms of CPU each on a small machine.
enable -f /usr/lib/bash/sleep sleep 2>/dev/null || echo "note: sleep is no builtin here (bash-builtins)"
source "$(dirname "${BASH_SOURCE[0]}")/needs.sh"
# jq and curl: the camera simulator's helpers below; pgrep: the programs left at the end.
needs Xvfb xdotool sqlite3 convert jq curl pgrep
# The Python the scenarios and their peers run: the system's own, which scripts/install-deps.sh
# installs with the modules the peers import. A python3 earlier on PATH, a version manager's,
# lacks them, and its stand-in script takes about 0.4 CPU-s to start.
python=/usr/bin/python3
[ -x "$python" ] || cannot_run "$python is not installed"
for program in trelo trelo-e2e-look; do
  [ -x "$bin/$program" ] || { echo "FAIL: $bin/$program is not built"; exit 1; }
done

work=$(mktemp -d /tmp/trelo-e2e.XXXXXX)
rm -rf "$shots"; mkdir -p "$shots"
export HOME=$work/home TRELO_HOME=$work/data TRELO_REGISTRY_ROOT=$work/registry XDG_RUNTIME_DIR=$work/run
# GStreamer (the camera peers) keeps its plug-in registry under HOME, new for every scenario:
# each would scan every plug-in again (about a CPU-second). One registry of the build's serves
# them all; GStreamer replaces the file whole when it writes it.
export GST_REGISTRY_1_0=${GST_REGISTRY_1_0:-$(dirname "$bin")/gstreamer-registry.bin}
export TRELO_LANGUAGE=en TRELO_LOG_LEVEL=info QT_QPA_PLATFORM=xcb
# No M-SEARCH leaves the machine from a scenario (docs/conventions.md, Tests).
export TRELO_UPNP_SEARCH=off
mkdir -p "$HOME" "$TRELO_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
cp -r "$(dirname "$bin")/registry" "$TRELO_REGISTRY_ROOT" 2>/dev/null || "$bin/trelo-regsvr" --root "$TRELO_REGISTRY_ROOT" "$bin"/*.so >/dev/null

db=$TRELO_HOME/TreloSys.db
storage=$work/Record
mkdir -p "$storage"
sqlite3 "$db" ".read $src/Com/Layout/kelGuiLayoutBasic/storage/seed/TreloSys.sql"
# The recording limit is 1 GB: a limit taken from the volume at the first start would be too
# large at a restart once other work on the machine has filled the volume meanwhile, and the
# start-up warning would stand where the login window is awaited.
sqlite3 "$db" "insert into SysEnv (Name, Value) values ('StorageFolder', '$storage');
  insert into SysEnv (Name, Value) values ('VideoExportFolder', '$work/Export');
  insert into SysEnv (Name, Value) values ('SnapshotFolder', '$work/Snapshot');
  update SysEnv set Value = 1033 where Name = 'LanguageType';
  update SysEnv set Value = 1 where Name = 'MaxRecSize';"

# A scenario may ask for more X screens (xvfb_screens, set before sourcing this file).
# Xvfb picks a free display itself and says which once it listens: a number chosen here could
# be one another scenario's server already holds, and the program would then open on that one.
# -noreset: by default the server resets itself when its last client leaves, and the program
# restarted at once (by its launcher, or by a step) then at times could not connect ("could not
# connect to display"), its first connection falling into the reset.
Xvfb -displayfd 3 ${xvfb_screens:--screen 0 1600x900x24} -nolisten tcp -noreset 3>"$work/display" >"$shots/xvfb.log" 2>&1 &
xvfb=$!
# It starts in a fraction of a second on an idle machine; at a load of 100 on six processors
# it took more than ten.
for i in $(seq 300); do [ -s "$work/display" ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
[ -s "$work/display" ] || {
  if kill -0 "$xvfb" 2>/dev/null; then echo "FAIL: Xvfb named no display within 30 s"; else echo "FAIL: Xvfb ended at its start"; fi
  sed 's/^/  xvfb: /' "$shots/xvfb.log"; kill "$xvfb" 2>/dev/null; exit 1; }
display=:$(head -1 "$work/display")
echo "display $display (Xvfb $xvfb)" >>"$shots/xvfb.log"
# Scenarios run side by side: the web server's port is one of a block of eight that belongs to
# the scenario's display, whose number no other running scenario holds, below the range the
# kernel hands out for port 0 and for outgoing connections. A port the kernel once handed out
# and that was let go could be handed to another scenario's camera peer meanwhile: the program
# then starts without its camera event listener (the cameras' events never arrive) and its
# error notice "Open the Web Server Failed." stands over the main window until clicked.
own_port() {
  local low n port
  low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null) || low=32768
  for n in 0 1 2 3 4 5 6 7; do
    port=$((low - 2048 + ${display#:} * 8 + n))
    "$python" -c 'import socket, sys; socket.socket().bind(("", int(sys.argv[1])))' "$port" 2>/dev/null && { echo "$port"; return; }
  done
  echo "$port"
}
sqlite3 "$db" "update SysEnv set Value = $(own_port) where Name = 'WebServerPort';"
export DISPLAY=$display
trelo_pid=""
failures=0
# The watchdog goes first and the program's processes are ended until none is left: a watchdog
# that sees the program die starts it again, and a program started after the scenario's end
# outlives it, opens on the next scenario's X server of the same display number and holds the
# web server port that belongs to that number (the next scenario's program then starts without
# its camera event listener, its error notice standing over the main window).
cleanup() {
  local p left i
  for i in $(seq 100); do
    left="$(own_processes mtrelo) $(own_processes trelo)"
    [ -z "${left// /}" ] && break
    for p in $(own_processes mtrelo); do kill -9 "$p" 2>/dev/null; done
    for p in $(own_processes trelo); do kill -9 "$p" 2>/dev/null; done
    sleep 0.1
  done
  [ -n "$trelo_pid" ] && kill -9 "$trelo_pid" 2>/dev/null
  [ -f "$work/peers" ] && while read -r p; do kill "$p" 2>/dev/null; done <"$work/peers"
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for i in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# What the screen shows: a screenshot, a pixel, an area's grey levels, two pictures compared
# (tests/e2e/look.cpp says how). Areas are WxH+X+Y.
onscreen() { "$bin/trelo-e2e-look" "$@"; }
# Every screenshot but a failure's own also asks the program whether a window's edge cuts one
# of its controls (a button half drawn, one drawn past a box's frame): such a control fails
# the step, named with where it is and its window.
shot() { onscreen shot "$shots/$1.png"; case $1 in *-failed) ;; *) whole "$1" ;; esac; }
whole() {  # name
  ask_probe outside
  case $probed in "error outside "*) fail "$1: cut by its window's edge: ${probed#error outside }" ;; esac
}
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
# A part of the scenario that cannot run here: a failure under CI=true (as cannot_run), else said.
part_not_run() { if [ "${CI:-}" = true ]; then fail "cannot run: $*"; else echo "SKIP (this part): $*"; fi; }
# The program writes the database while a scenario reads it: a read waits out its write lock
# instead of printing nothing.
sql() { sqlite3 -cmd ".timeout 30000" "$db" "$1"; }
# The colour of a screen pixel as RRGGBB.
pixel() { onscreen pixel "$1" "$2"; }
# Waits at least $2 seconds for a window whose name matches $1; prints its id. One search is cut
# off after 5 s: on a loaded machine xdotool's search at times hangs for minutes while the
# windows it walks come and go, and the next search finds the window at once. The answer is a
# search begun once the time was up, not one begun before and cut off (SECONDS counts whole
# seconds, so the time is counted from the next one).
window() { local until=$((SECONDS + $2 + 1)) late w; while :; do
  late=$((SECONDS >= until))
  w=$(timeout 5 xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1); [ -n "$w" ] && { echo "$w"; return 0; }
  [ $late = 1 ] && return 1; sleep 0.2
done; }
# Waits at least $2 seconds until no window whose name matches $1 shows, as `window` does.
gone() { local until=$((SECONDS + $2 + 1)) late; while :; do
  late=$((SECONDS >= until))
  timeout 5 xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; [ $? = 1 ] && return 0
  [ $late = 1 ] && return 1; sleep 0.2
done; }
# Every box of the program has its name as title, so a title does not tell one box from another
# (a failure's box would be answered as the question awaited). These find a window through the
# probe: the one holding a named control (a window's own objectName too: CdLogout, the exit
# question; playbackWindow), or the one whose label says the words; its id once it shows,
# waiting up to $2 seconds. `closed` waits up to $2 seconds until the named window is gone.
window_of() { probe_window "window $1" "$2"; }  # name seconds
box_saying() { probe_window "box $1" "$2"; }  # words seconds
probe_window() { local until=$((SECONDS + $2)); while :; do
  ask_probe "$1"; case $probed in "ok "*) echo "${probed#ok }"; return 0 ;; esac
  [ $SECONDS -ge $until ] && return 1; sleep 0.2; done; }
closed() { local until=$((SECONDS + $2)); while :; do  # name seconds
  ask_probe "window $1"; case $probed in "ok "*) ;; *) return 0 ;; esac
  [ $SECONDS -ge $until ] && return 1; sleep 0.2; done; }
# A text of the client's catalogue (res/strings.tsv) in a language (1033, 2052, 1028; the
# settings' default 1033) up to its first format specifier: what a box says of it.
says() {  # id [language]
  local column; case ${2:-1033} in 2052) column=4 ;; 1028) column=5 ;; *) column=3 ;; esac
  awk -F'\t' -v id="$1" -v c=$column '$1 == "kelGuiLayoutBasic" && $2 == id { t = $c; sub(/%.*/, "", t); print t; exit }' \
    "$src/res/strings.tsv"; }
start() {
  local tries lines before i
  for tries in 1 2; do
    lines=$(cat "$shots/trelo.log" 2>/dev/null | wc -l)
    before=$(stat -c '%i %z' "$TRELO_E2E_PROBE" 2>/dev/null)
    ( cd "$bin" && exec ./trelo ) >>"$shots/trelo.log" 2>&1 &
    trelo_pid=$!
    # Should the program's first connection to this scenario's own X server still be refused
    # (see -noreset above), that start is made again, once, and said. Anything else the program
    # does at its start is the scenario's to judge.
    for i in $(seq 100); do
      [ -S "$TRELO_E2E_PROBE" ] && [ "$(stat -c '%i %z' "$TRELO_E2E_PROBE" 2>/dev/null)" != "$before" ] && return 0
      kill -0 "$trelo_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$trelo_pid" 2>/dev/null && return 0
    tail -n +$((lines + 1)) "$shots/trelo.log" | grep -q "could not connect to display" || return 0
    wait "$trelo_pid" 2>/dev/null
    echo "note: trelo could not connect to $DISPLAY at its start (try $tries)"
  done
}
# Without a window manager the keyboard goes where the input focus is set; the pointer's move
# over the window is handled before anything is typed.
focus() { xdotool windowfocus --sync "$1" 2>/dev/null; eval "$(xdotool getwindowgeometry --shell "$1")";
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 20)); settle 0.3; }
# Waits until the program has handled the input X has given it so far: the probe's "idle" (the
# pointer's move or click has reached its control, and what the control does at once is done).
# Without that answer (no program yet, or one that ended or stalls) it waits the fixed $1 s.
settle() { ask_probe idle; [ "$probed" = ok ] || sleep "$1"; }
# Waits until what the input so far opened or changed is on the screen, before a screenshot:
# the input handled (a window it opened is mapped, its first paint done on the expose), then a
# moment and the probe's "idle" once more: a change's repaint is queued by the handling and
# done on a later turn of the event loop (a posted event, or Qt's update timer of at most
# 5 ms), before the second mark comes back through the X server. Work the program does later
# on a worker (a camera's answer) is not waited for: the scenario waits for what shows it.
painted() {  # seconds-without-the-probe
  settle "${1:-0.8}"; sleep 0.05; settle "${1:-0.8}"; }
click() { xdotool mousemove "$1" "$2"; settle 0.2; xdotool click 1; settle 0.4; }
# The mean grey of a window (0 black, 1 white) and the share of its nearly white pixels, in %.
lightness() {  # window
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)"
  onscreen lightness "${WIDTH}x${HEIGHT}+$X+$Y"
}
# A dialog a named control opens (window title given), looked at and closed with Esc. Its
# screenshots are "$lang-<name>"; the look is `looked` unless a function is named, which is given
# the name without the language and the window.
esc_dialog() {  # name control title [look-function]
  local d
  click_named "$2" || return 1
  d=$(window "^$3\$" 10) || { fail "$lang: $2 opened no '$3'"; shot "$lang-$1-failed"; return 1; }
  painted
  if [ -n "${4:-}" ]; then "$4" "$1" "$d"; else looked "$lang-$1" "$d"; fi
  xdotool windowfocus --sync "$d" 2>/dev/null; xdotool key Escape
  gone "^$3\$" 5 || fail "$lang: Esc left '$3' open"
}
# Screenshots a window and says whether it is dark: mean grey under 0.3, under 5% nearly white,
# and its top 12 rows dark as well (a header band in the accent is a small share of a window but
# not the client's look).
looked() {  # name window
  local l mean white top
  shot "$1"
  l=$(lightness "$2"); read -r mean white <<<"$l"
  if [ -n "$mean" ] && awk -v m="$mean" -v w="$white" 'BEGIN { exit !(m < 0.3 && w < 5) }'; then
    ok "$1 is dark (mean $mean, $white% light)"
  else
    fail "$1 is light (mean ${mean:-?}, ${white:-?}% light)"
  fi
  eval "$(xdotool getwindowgeometry --shell "$2" 2>/dev/null)"
  top=$(onscreen lightness "${WIDTH:-0}x12+${X:-0}+${Y:-0}"); top=${top%% *}
  [ -n "$top" ] && awk -v m="$top" 'BEGIN { exit !(m < 0.3) }' || fail "$1 has a light band along its top (mean ${top:-?})"
}
# A point's colour: red, green or other.
colour() {  # x y
  local c; c=$(pixel "$1" "$2"); local r=$((16#${c:0:2})) g=$((16#${c:2:2}))
  if [ $g -gt $((r + 60)) ]; then echo green; elif [ $r -gt $((g + 60)) ]; then echo red; else echo other; fi; }
# The first tile's recording mark in its title strip: on or off.
recording_mark() {
  local r x y w h; r=$(probe "where liveTile1/liveTitle"); [ "${r%% *}" = ok ] || { echo off; return; }
  read -r x y w h <<<"${r#ok }"
  [ "$(colour $((x + w - 27)) $((y + h / 2)))" = red ] && echo on || echo off; }
# Waits up to $2 seconds for the command $1 to print $3; prints the seconds it took.
becomes() { local t0=$SECONDS until=$((SECONDS + $2)); while [ $SECONDS -lt $until ]; do
  [ "$($1)" = "$3" ] && { echo $((SECONDS - t0)); return 0; }; sleep 0.3; done; return 1; }
# Waits up to $2 seconds for the query $1 to answer $3.
sql_becomes() { local until=$((SECONDS + $2)); while [ $SECONDS -lt $until ]; do
  [ "$(sql "$1")" = "$3" ] && return 0; sleep 0.2; done; [ "$(sql "$1")" = "$3" ]; }
# Clicks a layout button and waits for its layout to be stored. The layout panel takes one
# click a second, counted when the click is handled: on a loaded machine two clicks sent
# 1.2 s apart can be handled closer, and the second is rightly ignored, so one more is sent.
layout_click() {  # x-or-name expected-index
  local q="select Value from SysEnv where Name = 'SelectedLayoutIndex';"
  for try in 1 2; do
    case $1 in *[!0-9]*) click_named "$1" ;; *) click "$1" 56 ;; esac
    sql_becomes "$q" 4 "$2" && return 0
    sleep 1.2
  done; return 1; }
# The first start: the login asks for the administrator's password twice; the main window follows.
first_login() {  # password
  local login
  login=$(window '^Trelo Login$' 30) || return 1
  focus "$login"
  xdotool type --delay 30 "$1"; xdotool key Tab; xdotool type --delay 30 "$1"; xdotool key Return
  main_after_login 10 >/dev/null
}
# Types into the login window: on the first start the administrator's new password twice, later
# "admin" and that password.
type_login() {  # login-window first(1|0) password
  focus "$1"
  if [ "$2" = 1 ]; then
    xdotool type --delay 30 "$3"; xdotool key Tab; xdotool type --delay 30 "$3"; xdotool key Return
  else
    xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 "$3"; xdotool key Return
  fi
}
# Once the password is typed: waits up to $1 s each for the login window to go and the main
# window to show, and prints the main window's id. The main window stands behind the login from
# the start, so its title alone does not say the login is done; a click on it while the login
# still checks the password is swallowed by the login's modality.
main_after_login() {  # seconds
  gone '^Trelo Login$' "$1" && window '^Trelo Lite$' "$1"
}
# Ends the program through the toolbar's exit button (the watchdog then starts nothing again)
# and waits for it to be gone; a program that stays ends the scenario. The exit question may
# take seconds to show on a loaded machine; one that never shows is no step of this helper's.
exit_program() {  # [what, for the failure]
  click_named CdMain/obj305
  if ask=$(window_of CdLogout 15); then focus "$ask"; xdotool key Return; fi
  program_ended "$@"
}
# Waits up to 30 s for the program to end after its exit was confirmed (a program that stays
# ends the scenario), then for its watchdog, which ends once it has seen the program end in
# order: the next start comes after both. How long the end took is said: on a loaded machine
# it takes seconds, where an idle one takes a fraction of one.
program_ended() {  # [what, for the failure]
  local asked=${EPOCHREALTIME/./}
  for i in $(seq 300); do kill -0 "$trelo_pid" 2>/dev/null || break; sleep 0.1; done
  echo "note: ${1:+$1: }the program ended $(( (${EPOCHREALTIME/./} - asked) / 1000 )) ms after its exit was confirmed"
  kill -0 "$trelo_pid" 2>/dev/null && { fail "${1:+$1: }trelo did not end"; finish; }
  wait "$trelo_pid" 2>/dev/null; trelo_pid=""
  for i in $(seq 50); do [ -z "$(own_processes mtrelo)" ] && break; sleep 0.1; done
}
# Camera peers. An RTSP test peer ends by itself after a while, so that one a killed scenario
# left behind does not serve forever; by default after two minutes, which a scenario on a loaded
# machine outlives (its camera then refuses every connection, and the live tile stays dark).
# Here it lasts longer than any scenario's ctest time-out; the scenario's end stops it first.
peer_seconds=1000
# The port of a peer started with its output in $out (its errors in $out.err) once it says
# "ready": waited for as long as it runs, three minutes at most (a start that takes a fifth of a
# second alone took many seconds on a loaded machine). When it does not say it, why goes to the
# scenario's standard error, with what the peer wrote there.
peer_port() {  # pid out preset
  local i port
  for i in $(seq 1800); do
    grep -q '^ready' "$2" && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  port=$(awk '/^ready/ {print $2}' "$2")
  if [ -z "$port" ]; then
    if kill -0 "$1" 2>/dev/null; then echo "the RTSP test peer ($3) did not say ready in $((i / 10)) s" >&2
    else echo "the RTSP test peer ($3) ended before it said ready" >&2; fi
    echo "its standard error: $(cat "$2.err" 2>/dev/null)" >&2
    return 1
  fi
  echo "$port"
}
# An RTSP test peer with the given preset; prints its stream address.
rtsp_peer() {  # preset
  local out=$work/peer.$RANDOM port
  "$bin/trelo-rtsp-peer" --port 0 --preset "$1" --max-seconds "$peer_seconds" >"$out" 2>"$out.err" &
  echo $! >>"$work/peers"
  port=$(peer_port $! "$out" "$1") && echo "rtsp://127.0.0.1:$port/stream"
}
# A login manager stand-in (trelo-fake-logind) on a system bus of the scenario's own, for
# the program started afterwards: it follows session "1", which session_call locks,
# unlocks or switches away from as loginctl would (session_call 1 Lock; session_call 2 Activate).
login_manager() {
  local out=$work/bus.$RANDOM
  dbus-daemon --session --nofork --print-address --address="unix:path=$work/system_bus" >"$out" 2>/dev/null &
  echo $! >>"$work/peers"
  for i in $(seq 300); do [ -s "$out" ] && break; sleep 0.1; done
  DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$out")
  [ -n "$DBUS_SYSTEM_BUS_ADDRESS" ] || return 1
  export DBUS_SYSTEM_BUS_ADDRESS
  "$bin/trelo-fake-logind" >"$out.login" 2>/dev/null &
  echo $! >>"$work/peers"
  for i in $(seq 300); do grep -q '^ready' "$out.login" && return 0; sleep 0.1; done; return 1; }
session_call() {  # session method [argument]
  dbus-send --bus="$DBUS_SYSTEM_BUS_ADDRESS" --print-reply --reply-timeout=5000 --dest=org.freedesktop.login1 \
    "/org/freedesktop/login1/session/_3$1" "org.freedesktop.login1.Session.$2" ${3:+"$3"} >/dev/null; }
# The camera simulator on a loopback address of its own (or on the address given), its first
# stream at the address given; prints the address the camera answers on (the JSON family's
# port 9090).
camera_sim() {  # stream-address [host]
  local dir=$work/sim.$RANDOM host
  mkdir -p "$dir"
  cat >"$dir/docs.json" <<EOF
{"GetVideoStreamsCapability": {"GetVideoStreamsCapabilityResult": "OK", "StreamInfos": {"StreamInfo": [
  {"StreamID": 1, "MaxFPS": 30, "MaxGOP": 120, "URL": "$1", "SupportCodec": ["H264"],
   "SupportResolution": ["640x480"], "SupportRateControl": ["CBR"], "SupportVbrQuality": ["Good"],
   "SupportCbrBitrate": ["1 Mbps"]}]}}}
EOF
  for try in 1 2 3 4 5; do
    host=${2:-127.$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))}
    rm -f "$dir/ready"
    "$python" -B "$src/tests/peers/camsim/camsim.py" --host "$host" --json-port 9090 --cgi-port 0 \
      --docs "$dir/docs.json" --ready-file "$dir/ready" --log "$dir/log" >/dev/null 2>>"$dir/stderr" &
    local pid=$!
    echo $pid >>"$work/peers"
    for i in $(seq 300); do
      [ -s "$dir/ready" ] && { echo "$host"; return 0; }
      kill -0 $pid 2>/dev/null || break; sleep 0.1
    done
  done; return 1; }
# The scenario's camera simulator (the first camera_sim started) reached through its control
# port: `sim_control HOST` sets $control (http://HOST:CGI-PORT); `docs JSON` sets documents it
# answers with, `state` prints what it holds and was sent.
sim_control() {  # host
  local ready
  ready=$(grep -l "" "$work"/sim.*/ready | head -1)
  control="http://$1:$(jq -r .cgi "$ready")"; }
docs() { curl -s -X POST --data-binary "$1" "$control/__sim/docs" >/dev/null; }
# The scenario's camera made a fish-eye camera (its details window has a Display page) whose two
# streams both play the peer at $1.
fisheye_camera() {  # stream-address
  docs '{"GetIPCameraCapability":{"FishEyeSupport":1},"GetVideoStreamsCapability":{"StreamInfos":{"StreamInfo":[
  {"StreamID":1,"MaxFPS":30,"MaxGOP":120,"URL":"'"$1"'","SupportCodec":["H264"],"SupportResolution":["640x480"],
   "SupportRateControl":["CBR"],"SupportVbrQuality":["Good"],"SupportCbrBitrate":["1 Mbps"]},
  {"StreamID":2,"MaxFPS":30,"MaxGOP":120,"URL":"'"$1"'","SupportCodec":["H264"],"SupportResolution":["640x480"],
   "SupportRateControl":["CBR"],"SupportVbrQuality":["Good"],"SupportCbrBitrate":["1 Mbps"]}]}}}'
}
state() { curl -s "$control/__sim/state"; }
# A camera that takes the connection and never answers: its address.
silent_camera() {
  local host=127.$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
  "$python" -c "import socket, time
s = socket.socket(); s.bind(('$host', 9090)); s.listen(64); time.sleep(3600)" >/dev/null 2>&1 &
  echo $! >>"$work/peers"
  echo "$host"
}
# A camera row of the JSON family at an address, bound to live tile $3.
add_camera() {  # name address tile
  sql "insert into Device (iIndDeviceGroup, sName, sIp, sPort, sLoginAcct, sLoginPwd, iIndHttpApiType, iChlId)
         values (1, '$1', '$2', '80', 'admin', 'admin', 2, $3);
       update LiveChl set iIndDevice = last_insert_rowid() where iInd = $3;"
}
# What the threads of these processes have waited for a processor so far, in ms, summed (the
# kernel's /proc/<pid>/task/<id>/schedstat, second field). A time a scenario judges on a loaded
# machine takes off what the program and its peers waited meanwhile, as the unit tests' watches do
# (tests/support/processor_wait.h): that wait says nothing of the program. A thread that ends in
# between takes its waits along, which errs on the strict side.
processor_wait_ms() {  # pid...
  local p
  for p in "$@"; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{ns += $2} END {printf "%d\n", ns / 1e6}'
}
# How many pixels of a screen rectangle changed between two looks $2 seconds apart.
changed_pixels() {  # WxH+X+Y seconds
  onscreen shot "$work/look1.png" "$1"
  sleep "$2"
  onscreen shot "$work/look2.png" "$1"
  onscreen differ "$work/look1.png" "$work/look2.png" 10%
}
# Whether a screen rectangle shows moving pictures within about 30 s (a stream may take a
# moment to start or start again, several on a loaded machine); it answers at the first change.
moving() {  # WxH+X+Y
  local i
  for i in $(seq 30); do
    [ "$(changed_pixels "$1" 0.5)" -gt 100 ] && return 0
    sleep 0.5
  done
  return 1
}
# The camera details window of the camera "Gate" of the Camera page, as an operator reaches it
# in the language $1 (1033, 2052, 1028): the program started and logged in ($2 = 1: the first
# start, which sets the password), Configuration, the Camera page, the camera edited (a double
# click on its row), "Advanced", each found by its name. Sets dlg (the camera dialog) and win (the details window) and
# the window titles config, edit, advanced; a step that fails ends the scenario.
camera_details_open() {  # language round
  local lang=$1 login
  case $lang in
    1033) config=Configuration edit='Edit Camera' advanced='Advanced settings' ;;
    2052) config=设置 edit=编辑摄像机 advanced=高级设置 ;;
    *) config=設定 edit=編輯攝影機 advanced=進階設定 ;;
  esac
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
  start
  if [ "$2" = 1 ]; then
    first_login 'Secret123' || { fail "no main window ($lang)"; shot "$lang-failed"; finish; }
  else
    login=$(window '^Trelo Login$' 30) || { fail "no login window ($lang)"; finish; }
    focus "$login"; xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Secret123'; xdotool key Return
    gone '^Trelo Login$' 10 || { fail "no login ($lang)"; shot "$lang-failed"; finish; }
  fi
  # The toolbar's Configuration; the configuration window's Camera entry, the camera's row (each
  # waited for through the probe).
  click_named CdMain/obj303
  window "^$config\$" 10 >/dev/null || { fail "$lang: no configuration window"; shot "$lang-failed"; finish; }
  click_named CdConfig/obj305
  click_item page110/ctl209 Gate 2
  if ! dlg=$(window "^$edit\$" 10); then
    fail "$lang: a double click did not open the camera dialog"; shot "$lang-failed"; finish
  fi
  # It reads the camera first (its controls disabled from its start until the answer), then
  # takes "Advanced".
  wait_named CdDevice/ctl235 30
  shot "$lang-0-edit-camera"
  click_named CdDevice/ctl235
  if ! win=$(window "^$advanced\$" 5); then
    fail "$lang: Advanced did not open the details window"; shot "$lang-failed"; finish
  fi
  ok "$lang: Configuration, Camera, Edit, Advanced open the details window"
  painted
}
# Stalls the gate lets pass until they are mended, each "pattern :: cause": the pattern (grep -E)
# matches the stall line, which names what held the GUI thread. Every other stall fails.
known_stalls=(
  "CdMain::CdMain|CdMain::Make|building the main window :: the main window and its live tiles are built on the GUI thread in one go"
  "Paint event to playback::CPlaybackWindow :: the playback window paints its whole area in one paint"
  "QPixmapIconEngine :: Qt scales a tree's icons at their first paint"
  "FT_Load_Glyph|hb_shape :: a window's first texts are shaped and their glyphs rasterised"
  "FcInitLoadConfigAndFonts|populateFontDatabase|QFontconfigDatabase :: fontconfig reads its configuration and sets up a font at its first lookup"
)
finish() {
  echo "screenshots: $shots"
  # The GUI thread should never stand still for more than 200 ms (platform/win/stall_watch.h):
  # each stall is listed, and one not on the known list fails the scenario (TRELO_E2E_STALL_GATE=0
  # only lists them). A lateness the machine's load explains (the thread waiting for a processor,
  # or a short stall while every processor was busy with other tests and builds) is the watch's
  # info line, not a stall.
  local line k known new=0
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    known=
    for k in "${known_stalls[@]}"; do
      if grep -qE -- "${k%% :: *}" <<<"$line"; then known=${k#* :: }; break; fi
    done
    if [ -n "$known" ]; then echo "  known stall ($known): $line"; else echo "  $line"; new=$((new + 1)); fi
  done < <(grep -h "GUI thread stalled" "$shots/trelo.log" 2>/dev/null)
  if [ $new -gt 0 ]; then
    if [ "${TRELO_E2E_STALL_GATE:-1}" = 1 ]; then fail "the GUI thread stalled"; else echo "warning: the GUI thread stalled (above)"; fi
  fi
  # A failure that follows from a port another program held (see own_port) is told as such.
  grep -h "camera event web server did not start" "$shots/trelo.log" 2>/dev/null | head -1 | sed 's/^/  note: /'
  [ $failures -eq 0 ] || { echo "$failures step(s) failed"; exit 1; }
  exit 0
}
# The playback window's snapshot of its selected screen, taken as an operator does when the
# settings ask where to save it (the default): the save dialog offers the snapshot folder's name,
# which the operator takes. Sets snap to the file written (empty: none).
playback_snapshot() {  # shot-name
  local sv
  click_named playbackWindow/ctl256
  if sv=$(window '^Save' 10); then
    painted; shot "$1"
    focus "$sv"; xdotool key Return
    gone '^Save' 5 || fail "the save dialog stays"
  else
    fail "the snapshot button asked for no file name"; shot "$1-failed"
  fi
  # The file is written once the dialog has handed back its name, a moment after it closed.
  for _ in $(seq 50); do
    snap=$(ls "$work/Snapshot"/*.jpg 2>/dev/null | head -1)
    [ -n "$snap" ] && break
    sleep 0.1
  done
}
# An RTSP test peer on the port given (0: a free one); prints "<process id> <stream address>",
# so that a scenario can stop the camera and start it again at the same address.
rtsp_peer_at() {  # preset port
  local out=$work/peer.$RANDOM
  "$bin/trelo-rtsp-peer" --port "$2" --preset "$1" --max-seconds "$peer_seconds" >"$out" 2>"$out.err" &
  local pid=$! port
  echo $pid >>"$work/peers"
  port=$(peer_port $pid "$out" "$1") && echo "$pid rtsp://127.0.0.1:$port/stream"
}
# The notice box a page shows after Apply or Test, a window named after the program ("trelo"):
# its id, when one shows. xdotool's own name search does not find it; the visible windows are
# asked for their names one by one.
notice_window() {
  local w
  for w in $(timeout 5 xdotool search --onlyvisible --name '' 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = trelo ] && { echo "$w"; return 0; }
  done; return 1; }
# The processes named $1 (trelo, mtrelo) of this scenario's home, one id a line.
own_processes() {
  local p
  for p in $(pgrep -u "$(id -u)" -x "$1"); do
    grep -qz "TRELO_HOME=$TRELO_HOME" /proc/$p/environ 2>/dev/null && echo "$p"
  done
}
# ---- Controls by name. The program answers where a named control is through its test probe
# (platform/gui/e2e_probe.h): a widget's objectName or accessible name, "obj<id>" for what a
# window draws itself (its tool buttons, menu entries), "A/B" for B inside A. The clicks stay
# real X input; a control that is missing, hidden or disabled fails the step with the reason.
export TRELO_E2E_PROBE=$work/probe/socket
mkdir -p "$work/probe" && chmod 700 "$work/probe"
# One request to the probe; prints its answer line ("ok X Y W H" or "error <why> <what>").
# What asks the probe: one connection per request (its answer may wait, e.g. `idle`), at most
# 10 s for each step of it.
probe_ask='import socket
def ask(path, request):
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(10)
    try:
        s.connect(path); s.sendall(request.encode() + b"\n"); a = b""
        while not a.endswith(b"\n"):
            b = s.recv(65536)
            if not b: break
            a += b
        return a.decode().strip() or "error no-answer"
    except OSError as e:
        return "error no-probe (%s)" % e
    finally:
        s.close()
'
# A scenario asks hundreds of times: the requests go through one helper process of its own,
# over two pipes, instead of an interpreter started for each (a fifth of a second on a loaded
# machine, most of what a click cost). The scenario's shell asks one request at a time (a
# command substitution waits for its answer; no helper asks from a background job); a helper that is gone or gave no answer in 60 s is stopped,
# and this request and each after it start an interpreter of their own as before.
mkfifo "$work/probe/requests" "$work/probe/answers"
"$python" -c "$probe_ask"'
import sys
with open(sys.argv[2], "r") as requests, open(sys.argv[3], "w") as answers:
    for line in iter(requests.readline, ""):
        answers.write(ask(sys.argv[1], line.rstrip("\n")) + "\n"); answers.flush()' \
  "$TRELO_E2E_PROBE" "$work/probe/requests" "$work/probe/answers" </dev/null >/dev/null 2>&1 &
probe_helper=$!
echo $probe_helper >>"$work/peers"
# Both pipes opened for reading and writing: the opens never wait for the helper, and a write
# after it has gone fills the pipe instead of ending the scenario with SIGPIPE.
exec {probe_to}<>"$work/probe/requests" {probe_from}<>"$work/probe/answers"
# ask_probe leaves the answer in `probed` instead of printing it: the helpers that ask most
# (settle, locate) then need no command substitution, whose fork costs a few milliseconds of
# CPU each on a small machine, and a scenario asks thousands of times.
ask_probe() {  # request
  probed=""
  if kill -0 "$probe_helper" 2>/dev/null; then
    printf '%s\n' "$1" >&"$probe_to"
    IFS= read -r -t 60 probed <&"$probe_from" || { kill "$probe_helper" 2>/dev/null; probed=""; }
  fi
  [ -n "$probed" ] || probed=$("$python" -c "$probe_ask"'
import sys
print(ask(sys.argv[1], sys.argv[2]))' "$TRELO_E2E_PROBE" "$1")
}
probe() { ask_probe "$1"; echo "$probed"; }  # request
# Waits up to $2 seconds (10) for the request $1 to be answered "ok ..."; leaves the rectangle
# "X Y W H" in `probed` (probe_until prints it), or prints the last error line on standard error.
probe_wait() {  # request [seconds]
  local until=$((SECONDS + ${2:-10}))
  while :; do
    ask_probe "$1"
    case $probed in "ok "*) probed=${probed#ok }; return 0 ;; esac
    [ $SECONDS -ge $until ] && { echo "$probed" >&2; return 1; }
    sleep 0.2
  done
}
probe_until() { probe_wait "$@" && echo "$probed"; }  # request [seconds]
# Finds a named control once it is visible and enabled (waiting up to $2 seconds, 10): sets
# named_x, named_y, named_w, named_h; a control not there fails the step (in this shell: call
# it outside a command substitution, or use rect_named there and check what it returns).
locate() {  # name [seconds]
  probe_wait "where $1" "${2:-10}" 2>"$work/probe/why" ||
    { fail "no control '$1' to use: $(sed 's/^error //' "$work/probe/why")"; return 1; }
  read -r named_x named_y named_w named_h <<<"$probed"
}
wait_named() { locate "$@"; }
# Prints "X Y W H" of a named control; in a command substitution the caller counts a failure.
rect_named() {  # name [seconds]
  locate "$@" >&2 || return 1
  echo "$named_x $named_y $named_w $named_h"
}
# A point inside a named control: offsets from its left and top edge, a negative one from its
# right or bottom edge, "c" its middle. Sets point_x and point_y.
point_in() {  # name dx dy
  locate "$1" || return 1
  case $2 in c) point_x=$((named_x + named_w / 2)) ;; -*) point_x=$((named_x + named_w + $2)) ;; *) point_x=$((named_x + $2)) ;; esac
  case $3 in c) point_y=$((named_y + named_h / 2)) ;; -*) point_y=$((named_y + named_h + $3)) ;; *) point_y=$((named_y + $3)) ;; esac
}
# Clicks a named control in its middle, or at a point inside it (point_in's offsets).
# Steps a section of a date or time picker with a key, as the operator does with the wheel: the
# click gives the picker the keyboard, Home takes its first section and each Tab the next one
# ("yyyy/MM/dd": 2 is the day; "HH:mm:ss": 0 the hours, 1 the minutes), wherever the font puts them.
step_picker() {  # window picker section key times
  local i
  xdotool windowfocus --sync "$1" 2>/dev/null
  click_named "$2" || return 1
  xdotool key Home
  for i in $(seq "$3"); do xdotool key Tab; done
  # Keys a tenth of a second apart, as a person presses them.
  for i in $(seq "$5"); do xdotool key "$4"; sleep 0.1; done; }
click_named() {  # name [dx dy]
  point_in "$1" "${2:-c}" "${3:-c}" || return 1
  click "$point_x" "$point_y"
}
# Clicks the row of an item view (a tree, list or table) that shows the text; $3 clicks (1).
click_item() {  # view text [clicks]
  local x y w h
  probe_wait "item $1 $2" 10 2>"$work/probe/why" ||
    { fail "no row '$2' in '$1': $(sed 's/^error //' "$work/probe/why")"; return 1; }
  read -r x y w h <<<"$probed"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)); settle 0.2
  xdotool click --repeat "${3:-1}" --delay 80 1; settle 0.4
}
# The colour of the device tree's mark (ctl201) on the row showing the text: green, red, other
# or none (no such row). The mark is the badge at the lower right of the camera's icon, 28 px
# into the row's rectangle and 9 px above its bottom.
tree_mark() {  # text
  local r x y w h c
  r=$(probe "item ctl201 $1"); [ "${r%% *}" = ok ] || { echo none; return 1; }
  read -r x y w h <<<"${r#ok }"
  c=$(pixel $((x + 28)) $((y + h - 9))); local red=$((16#${c:0:2})) green=$((16#${c:2:2}))
  if [ $green -gt $((red + 60)) ]; then echo green; elif [ $red -gt $((green + 60)) ]; then echo red; else echo other; fi
}
