#!/usr/bin/env bash
# What the operator sees of a camera's state, the device tree's drop, and how the program ends:
#   1. a camera that records: its tile's title strip shows the recording mark, the tree marks it online;
#   2. its RTSP camera stops: the mark goes and the tree marks it not reachable, within the renderer's
#      6 s without pictures (and the time the source takes to notice); the camera back: both back;
#   3. the tree: a camera carried with the mouse onto a camera of another group stays in its group
#      (sqlite3); carried onto that group, it moves there;
#   4. kill -TERM while recording: the program ends with 0, the clip under way is whole (ffprobe) and
#      indexed, and the watchdog starts nothing;
#   5. started again: kill -9 is a crash, and the watchdog starts the program again.
# Usage: controls.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/needs.sh"
needs ffprobe
source "$(dirname "$0")/lib.sh"
read -r gate_peer gate_url <<<"$(rtsp_peer_at h264 0)"
gate_port=${gate_url##*:}; gate_port=${gate_port%%/*}
gate=$(camera_sim "$gate_url") && shed=$(camera_sim "$(rtsp_peer h264)") ||
  { echo "FAIL: the camera peers did not start"; exit 1; }
add_camera Gate "$gate" 1
add_camera Shed "$shed" 2
sql "insert into DevGroup (iInd, sName) values (2, 'Yard');
     update Device set iIndDeviceGroup = 2 where sName = 'Shed';
     update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"
gate_id=$(sql "select iInd from Device where sName = 'Gate';")
# The Gate records all day, every day.
sql "insert into ScheduleRecord (UniqID, ScheduleString) values ($gate_id,
  '{\"SingleScheduleList\":null,\"WeeklyScheduleList\":[{\"Cookie\":65536,\"ERepeatSetting\":127,\"StartTime\":0,\"EndTime\":86399,\"RecordingState\":2}]}');"

# Where things are, found by name (tests/e2e/lib.sh): tile 1's title strip (liveTile1/liveTitle)
# holds the state icon (26 px) 40 px from its right end; the device tree (ctl201) its rows: the
# group Default, the Gate, the group Yard, the Shed (tree_mark reads a row's mark).
tree=ctl201
row() {  # text: sets row_x, row_y (the row's middle)
  local r x y w h
  r=$(probe "item $tree $1"); [ "${r%% *}" = ok ] || { echo "no row $1: $r" >&2; return 1; }
  read -r x y w h <<<"${r#ok }"
  row_x=$((x + w / 2)) row_y=$((y + h / 2))
}
mark_of_gate() { tree_mark Gate; }
part_files() { find "$storage" -name '*.part' | sort; }
clip_files() { find "$storage" -name '*.clp' | sort; }

start
first_login 'Secret123' || { fail "no main window after the first password"; shot 0-failed; finish; }
# The tiles' first pictures come from the camera peers: a moment for them before the picture.
sleep 2; shot 1-main-window

# ---- 1. recording: the tile's mark and the tree's
for i in $(seq 60); do [ -n "$(part_files)" ] && break; sleep 0.5; done
[ -n "$(part_files)" ] && ok "the Gate records" || fail "nothing is recorded"
becomes recording_mark 20 on >/dev/null && ok "the Gate's tile shows the recording mark" ||
  fail "no recording mark on the Gate's tile"
becomes mark_of_gate 20 green >/dev/null && ok "the tree marks the Gate online" || fail "the Gate is not marked online ($(mark_of_gate) at its row $(probe "item ctl201 Gate"))"
shot 1-recording

# ---- 2. the camera goes and comes back
kill "$gate_peer"
if took=$(becomes recording_mark 30 off); then ok "the recording mark goes ${took}s after the camera stopped"
else fail "the recording mark stays after the camera stopped"; fi
if took=$(becomes mark_of_gate 30 red); then ok "the tree marks the Gate not reachable ${took}s after it stopped"
  [ "$took" -le 12 ] || fail "the tree took ${took}s (more than the 6 s without pictures and the notice)"
else fail "the tree still marks the Gate online after it stopped"; fi
shot 2-camera-gone
read -r gate_peer gate_url <<<"$(rtsp_peer_at h264 "$gate_port")"
[ -n "$gate_peer" ] || fail "the camera did not start again on port $gate_port"
if took=$(becomes mark_of_gate 60 green); then ok "the tree marks the Gate online ${took}s after it came back"
else fail "the tree does not mark the Gate online after it came back"; fi
if took=$(becomes recording_mark 60 on); then ok "the recording mark is back ${took}s after the camera"
else fail "no recording mark after the camera came back"; fi
shot 2-camera-back

# ---- 3. the tree: carried with the mouse
group_of_gate() { sql "select iIndDeviceGroup from Device where iInd = $gate_id;"; }
carry() {  # from-row to-row [dy from the target row's middle]: press on the row, move in steps, let go
  local x y to
  row "$1" || { fail "no tree row $1"; return 1; }
  x=$row_x y=$row_y
  row "$2" || { fail "no tree row $2"; return 1; }
  to=$((row_y + ${3:-0}))
  xdotool mousemove $x $y sleep 0.3 mousedown 1 sleep 0.2 mousemove $((x + 5)) $((y + 6)) sleep 0.2 \
    mousemove $((x + 10)) $((y + 14)) sleep 0.2 mousemove $((x + 10)) $to sleep 0.3 mousemove $((x + 12)) $to \
    sleep 0.4 mouseup 1
  # The drop is written to the settings off the GUI thread; the checks after it read the table.
  sleep 1
}
carry Gate Shed; shot 3-onto-a-camera
[ "$(group_of_gate)" = 1 ] && ok "a camera carried onto a camera of another group stays in its group" ||
  fail "the camera moved to group $(group_of_gate) when carried onto a camera"
carry Gate Shed -14; shot 3-onto-a-camera-edge
[ "$(group_of_gate)" = 1 ] && ok "nor onto the edge of that camera's row" ||
  fail "the camera moved to group $(group_of_gate) when carried onto the edge of a camera's row"
carry Gate Default
[ "$(group_of_gate)" = 1 ] && ok "nor onto its own group" || fail "the camera moved when carried onto its own group"
carry Gate Yard -9; shot 3-onto-a-group
sql_becomes "select iIndDeviceGroup from Device where iInd = $gate_id;" 5 2 &&
  ok "carried onto the other group, it moves there" || fail "the camera did not move onto the other group"

# ---- 4. kill -TERM while recording
for i in $(seq 60); do [ -n "$(part_files)" ] && break; sleep 0.5; done
under_way=$(part_files | head -1)
[ -n "$under_way" ] || fail "no clip under way before the signal"
clips_before=$(clip_files | wc -l)
kill -TERM "$trelo_pid"
for i in $(seq 300); do kill -0 "$trelo_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$trelo_pid" 2>/dev/null; then fail "trelo still runs 30 s after SIGTERM"; else
  wait "$trelo_pid"; rc=$?; [ "$rc" = 0 ] && ok "SIGTERM ends trelo with 0" || fail "SIGTERM: trelo ended with $rc"; fi
trelo_pid=""
[ -z "$(part_files)" ] && ok "no clip is left unfinished" || fail "clips left unfinished: $(part_files)"
last=$(clip_files | tail -1)
[ "$(clip_files | wc -l)" -gt "$clips_before" ] && ok "the clip under way was closed" || fail "no clip was closed"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$last" 2>/dev/null)
awk "BEGIN { exit !(\"$duration\" + 0 > 0.5) }" && ok "ffprobe reads the last clip ($duration s)" ||
  fail "ffprobe cannot read the last clip '$last' (duration '$duration')"
indexed=$(sqlite3 -cmd ".timeout 30000" "$storage/master2.db" "select name from sqlite_master where type = 'table';" 2>/dev/null | grep -c .)
[ "$indexed" -gt 0 ] && ok "the recording index is readable" || fail "the recording index cannot be read"
# Written behind the window's back, the operation log and the registry are whole after the end.
[ "$(sql "select count(*) from Log where sEvent = '@5168' and sUser <> '';")" -ge 1 ] &&
  ok "the logout is in the operation log" || fail "no logout row after SIGTERM"
login_value=$("$python" -c 'import json, sys
node = json.load(open(sys.argv[1]))["root"]
for part in r"SOFTWARE\Corvane\Trelo\Trelo-Lite".split("\\"):
    node = next(v for k, v in node["k"].items() if k.lower() == part.lower())
print(node["v"]["LoginUserDbIndex"]["d"])' "$TRELO_REGISTRY_ROOT/HKEY_CURRENT_USER.json" 2>&1)
[ "$login_value" = 0 ] &&
  ok "the registry says nobody is logged in" || fail "the registry still names a login: $login_value"
# Nothing to wait for: a time in which the watchdog, had it missed the end, would start trelo again.
sleep 4
[ -z "$(own_processes trelo)" ] && ok "the watchdog started nothing after SIGTERM" ||
  fail "a trelo runs after SIGTERM: $(own_processes trelo)"
[ -z "$(own_processes mtrelo)" ] && ok "no watchdog is left" || fail "a watchdog is left: $(own_processes mtrelo)"

# ---- 5. kill -9 is a crash: restarted
start
if login=$(window '^Trelo Login$' 30); then
  focus "$login"
  xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Secret123'; xdotool key Return
  gone '^Trelo Login$' 10 && window '^Trelo Lite$' 20 >/dev/null || fail "no main window on the second start"
else fail "no login window on the second start"; fi
if [ -x "$bin/mtrelo" ] && [ -n "$trelo_pid" ]; then
  for i in $(seq 100); do [ -n "$(own_processes mtrelo)" ] && break; sleep 0.1; done
  old=$trelo_pid
  kill -9 "$old"; wait "$old" 2>/dev/null; trelo_pid=""
  new=""
  for i in $(seq 300); do new=$(own_processes trelo | grep -vx "$old" | head -1); [ -n "$new" ] && break; sleep 0.1; done
  [ -n "$new" ] && ok "kill -9: the watchdog started trelo again" || fail "kill -9: no new trelo within 30 s"
  [ -n "$new" ] && window '^Trelo Lite$' 30 >/dev/null && shot 5-restarted
  # The clean-up stops the watchdog before this trelo, so nothing restarts it.
else
  part_not_run "the watchdog restart (mtrelo is not built)"
fi
finish
