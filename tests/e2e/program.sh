#!/usr/bin/env bash
# The program a user meets, step by step:
#   1. a first start asks for the administrator's password; typed twice, the main window opens;
#   2. the layout buttons, full screen and Esc, the page switcher;
#   3. exit from the toolbar: the process ends with 0, no watchdog or lock is left, the log holds
#      the login and the logout;
#   4. a second start: a wrong password is refused, the right one logs in;
#   5. kill -9: the watchdog starts a new trelo that logs the same operator in by its token.
# Usage: program.sh BIN_DIR SOURCE_DIR SHOTS_DIR
set -uo pipefail
bin=$1 src=$2 shots=$3
for tool in Xvfb xdotool import sqlite3 convert; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
[ -x "$bin/trelo" ] || { echo "FAIL: $bin/trelo is not built"; exit 1; }

work=$(mktemp -d /tmp/trelo-e2e.XXXXXX)
rm -rf "$shots"; mkdir -p "$shots"
export HOME=$work/home TRELO_HOME=$work/data TRELO_REGISTRY_ROOT=$work/registry XDG_RUNTIME_DIR=$work/run
export TRELO_LANGUAGE=en TRELO_LOG_LEVEL=info QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$TRELO_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
cp -r "$(dirname "$bin")/registry" "$TRELO_REGISTRY_ROOT" 2>/dev/null || "$bin/trelo-regsvr" --root "$TRELO_REGISTRY_ROOT" "$bin"/*.so >/dev/null

db=$TRELO_HOME/TreloSys.db
storage=$work/Record
mkdir -p "$storage"
sqlite3 "$db" ".read $src/Com/Layout/kelGuiLayoutBasic/storage/seed/TreloSys.sql"
sqlite3 "$db" "insert into SysEnv (Name, Value) values ('StorageFolder', '$storage');
  insert into SysEnv (Name, Value) values ('VideoExportFolder', '$work/Export');
  insert into SysEnv (Name, Value) values ('SnapshotFolder', '$work/Snapshot');
  update SysEnv set Value = 1033 where Name = 'LanguageType';
  update SysEnv set Value = $((20000 + RANDOM % 20000)) where Name = 'WebServerPort';
  insert into Device (iIndDeviceGroup, sName, sIp, sPort) values (1, 'Gate', '127.0.0.1', '18081');
  insert into Device (iIndDeviceGroup, sName, sIp, sPort) values (1, 'Yard', '127.0.0.1', '18082');"

display=:$((60 + RANDOM % 200))
Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
trelo_pid=""
failures=0
cleanup() {
  [ -n "$trelo_pid" ] && kill -9 "$trelo_pid" 2>/dev/null
  for p in $(pgrep -u "$(id -u)" -x mtrelo); do
    grep -qz "TRELO_HOME=$TRELO_HOME" /proc/$p/environ 2>/dev/null && kill "$p"
  done
  for p in $(pgrep -u "$(id -u)" -x trelo); do
    grep -qz "TRELO_HOME=$TRELO_HOME" /proc/$p/environ 2>/dev/null && kill -9 "$p"
  done
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for i in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

shot() { import -display "$DISPLAY" -window root "$shots/$1.png" 2>/dev/null; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
sql() { sqlite3 "$db" "$1"; }
# The colour of a screen pixel as RRGGBB.
pixel() { import -display "$DISPLAY" -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-F]\{6\}' | head -1 | tr -d '#'; }
# Waits up to $2 seconds for a window whose name matches $1; prints its id.
window() { local until=$((SECONDS + $2)); while [ $SECONDS -lt $until ]; do
  local w; w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1); [ -n "$w" ] && { echo "$w"; return 0; }; sleep 0.2
done; return 1; }
gone() { local until=$((SECONDS + $2)); while [ $SECONDS -lt $until ]; do
  xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0; sleep 0.2; done; return 1; }
start() {
  ( cd "$bin" && exec ./trelo ) >>"$shots/trelo.log" 2>&1 &
  trelo_pid=$!
}
# Without a window manager the keyboard goes where the input focus is set.
focus() { xdotool windowfocus --sync "$1" 2>/dev/null; eval "$(xdotool getwindowgeometry --shell "$1")";
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 20)); sleep 0.3; }
click() { xdotool mousemove "$1" "$2" sleep 0.2 click 1; sleep 0.4; }
# Waits up to $2 seconds for the query $1 to answer $3.
sql_becomes() { local until=$((SECONDS + $2)); while [ $SECONDS -lt $until ]; do
  [ "$(sql "$1")" = "$3" ] && return 0; sleep 0.2; done; [ "$(sql "$1")" = "$3" ]; }
# Clicks a layout button and waits for its layout to be stored. The layout panel takes one
# click a second, counted when the click is handled: on a loaded machine two clicks sent
# 1.2 s apart can be handled closer, and the second is rightly ignored, so one more is sent.
layout_click() {  # x expected-index
  local q="select Value from SysEnv where Name = 'SelectedLayoutIndex';"
  for try in 1 2; do
    click "$1" 56
    sql_becomes "$q" 4 "$2" && return 0
    sleep 1.2
  done; return 1; }
# The toolbar: the exit button sits 360 - 286 px left of the right edge, the layout buttons
# in the panel from x 306, the full-screen button right of them.
W=1600
exit_x=$((W - 360 + 286 + 25)); tool_y=$((12 + 12 + 32))
layout_x() { echo $((306 + $1 + 25)); }

# ---- 1. first start
start
if login=$(window '^Trelo Login$' 30); then
  shot 1-first-start
  ok "the first start asks for the administrator's password"
  focus "$login"
  xdotool type --delay 30 'Secret123'; xdotool key Tab; xdotool type --delay 30 'Secret123'; xdotool key Return
  if gone '^Trelo Login$' 10 && window '^Trelo Lite$' 10 >/dev/null; then
    sleep 1.5; shot 1-main-window; ok "the main window appears"
  else fail "no main window after the first password"; shot 1-failed; fi
  case "$(sql "select sPassword from User where iInd = 1;")" in
    pbkdf2-sha256\$*) ok "the password is stored as a hash" ;;
    *) fail "the administrator's password is not a hash" ;;
  esac
  echo "SKIP: live tiles showing pictures (the live view is not hosted yet)"
else
  fail "no login window"; shot 1-failed
fi

# ---- 2. layouts, full screen, page switcher
layout_click "$(layout_x 228)" 103 && ok "the 9-tile button" || fail "the 9-tile button did not store its layout"
shot 2-layout-9
sleep 1.2  # the layout panel takes one click a second
layout_click "$(layout_x 100)" 102 && ok "the 4-tile button" || fail "the 4-tile button did not store its layout"
shot 2-layout-4
tree_colour=$(pixel 150 400)
click $((900 + 28 + 25)) 56; sleep 0.5; shot 2-full-screen
[ "$(pixel 150 400)" != "$tree_colour" ] && ok "full screen covers the device tree" || fail "full screen left the tree in place"
xdotool key Escape; sleep 0.8; shot 2-after-esc
[ "$(pixel 150 400)" = "$tree_colour" ] && ok "Esc returns from full screen" || fail "Esc did not return from full screen"
xdotool mousemove 900 500 sleep 0.3 mousemove 910 510; sleep 0.5; shot 2-page-switcher
pill_y=$((900 - 1 - 64 + 18)); pill_x=$((300 + (1600 - 301 - 200) / 2))
# Eight pages of four tiles: dot 2 is the second from the left of the centred row.
dot2_x=$((pill_x + 100 - 70 + 20))
click $dot2_x $pill_y; shot 2-page-2

# ---- 3. exit from the toolbar
click $exit_x $tool_y
if ask=$(window '^Trelo$' 5); then
  shot 3-exit-question
  focus "$ask"; xdotool key Return
  t0=$SECONDS; rc=""
  for i in $(seq 50); do kill -0 "$trelo_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$trelo_pid" 2>/dev/null; then fail "trelo still runs 5 s after the exit"; else
    wait "$trelo_pid"; rc=$?; [ "$rc" = 0 ] && ok "trelo ended with 0" || fail "trelo ended with $rc"; fi
  trelo_pid=""
  sleep 0.5
  left=$(for p in $(pgrep -u "$(id -u)" -x mtrelo); do grep -qz "TRELO_HOME=$TRELO_HOME" /proc/$p/environ 2>/dev/null && echo $p; done)
  [ -z "$left" ] && ok "no watchdog left" || fail "a watchdog is left: $left"
  lock=$(ls "$XDG_RUNTIME_DIR"/Corvane/*.lock 2>/dev/null | head -1)
  if [ -n "$lock" ] && ! flock -n "$lock" true; then fail "a lock is still held: $lock"; else ok "no lock held"; fi
  logins=$(sql "select count(*) from Log where iTypeID = 1000 and sUser = 'admin';")
  [ "$logins" -ge 2 ] && ok "the log holds the login and the logout ($logins rows)" || fail "login rows: $logins"
else
  fail "no exit confirmation"; shot 3-failed
fi

# ---- 4. second start: wrong, then right password
start
if login=$(window '^Trelo Login$' 30); then
  focus "$login"
  xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Wrong999'; xdotool key Return; sleep 0.8
  shot 4-wrong-password
  xdotool search --onlyvisible --name '^Trelo Login$' >/dev/null && ok "a wrong password is refused" || fail "a wrong password logged in"
  xdotool key ctrl+a BackSpace; xdotool type --delay 30 'Secret123'; xdotool key Return
  gone '^Trelo Login$' 10 && ok "the right password logs in" || fail "the right password was refused"
  sleep 1.5; shot 4-logged-in
else
  fail "no login window on the second start"; shot 4-failed
fi

# ---- 5. kill -9 while logged in: the watchdog's restart logs in by the one-time token
if [ -x "$bin/mtrelo" ] && [ -n "$trelo_pid" ]; then
  sleep 1
  old=$trelo_pid
  kill -9 "$old"; wait "$old" 2>/dev/null; trelo_pid=""
  new=""
  for i in $(seq 40); do
    new=$(for p in $(pgrep -u "$(id -u)" -x trelo); do [ "$p" != "$old" ] && grep -qz "TRELO_HOME=$TRELO_HOME" /proc/$p/environ 2>/dev/null && echo $p; done | head -1)
    [ -n "$new" ] && break; sleep 0.05
  done
  if [ -n "$new" ]; then
    ok "the watchdog started a new trelo within 2 s"
    if window '^Trelo Lite$' 20 >/dev/null && sleep 2 && ! xdotool search --onlyvisible --name '^Trelo Login$' >/dev/null; then
      ok "the new trelo logged in without the login dialog"
    else fail "the restarted trelo asks for a login"; fi
    shot 5-restarted
    auto=$(sql "select count(*) from Log where iTypeID = 1000 and sApp like '%*';")
    [ "$auto" -ge 1 ] && ok "the automatic login is logged" || fail "no automatic login row"
    [ ! -e "$TRELO_HOME/autologin.token" ] && ok "the token was used up" || fail "the token is still there"
    # The clean-up stops the watchdog before this trelo, so nothing restarts it.
  else
    fail "no new trelo within 2 s of kill -9"
  fi
else
  echo "SKIP: the watchdog restart (mtrelo is not built)"
fi

echo "screenshots: $shots"
[ $failures -eq 0 ] || { echo "$failures step(s) failed"; exit 1; }
