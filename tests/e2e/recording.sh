#!/usr/bin/env bash
# Recording set up from the configuration window, as an operator does it:
#   1. log in; Configuration, Recording: the camera's detectors are asked, its week is empty;
#   2. "continuous" painted over the current hour (and the next), Motion ticked, Save: the camera
#      is told to push motion to this computer, the schedule is stored, and within 15 s a clip
#      grows in the storage folder (ffprobe reads its video);
#   3. the playback window shows the channel's recording of the last minute and plays it;
#   4. the recording folder removed mid-clip: the tile's recording mark goes and the folder is not
#      made again by the program; made again by the operator: the mark comes back with a new clip
#      that ffprobe reads, in a new index;
#   5. the cells turned to "none", Save: within 15 s the clip stops growing;
#   6. the Recording and Video pages in Simplified and Traditional Chinese;
#   7. the Video page: a folder that cannot be written is refused; a good one holding a file of
#      the operator's is asked about (where the recordings made so far stay, the file named): No
#      keeps the folder in use, Yes stores it and the program restarts through the launcher into it.
# Usage: recording.sh BIN_DIR SOURCE_DIR SHOTS_DIR
# The camera must be told an address of this computer that reaches it (never a loopback one):
# the scenario runs in a network of its own where the simulator answers on 10.77.0.3.
source "$(dirname "$0")/needs.sh"
needs ip ffprobe jq curl
own_network "$@"
ip link set lo up && ip addr add 10.77.0.3/32 dev lo || { echo "FAIL: the namespace's camera address"; exit 1; }
source "$(dirname "$0")/lib.sh"

gate=$(camera_sim "$(rtsp_peer h264)" 10.77.0.3) || { echo "FAIL: the camera peers did not start"; exit 1; }
add_camera Gate "$gate" 1
gate_id=$(sql "select iInd from Device where sName = 'Gate';")
sim_state() { curl -s --noproxy '*' "http://$gate:9090/__sim/state"; }

# The controls by name (tests/e2e/lib.sh): the toolbar's Configuration, Playback and Exit; the
# configuration window's menu entries (Video, Recording) and their pages; the recording page's
# tools (continuous, event, delete), its Motion box, its schedule grid and Save; the Video
# page's "Select..." for the recording folder and its Save.
config_button=CdMain/obj303 playback_button=CdMain/obj302 exit_button=CdMain/obj305
entry() {  # menu-entry page: clicks the entry and waits for its page
  click_named "CdConfig/obj$1" && wait_named "CdConfig/$2" 10
}
recording_entry() { entry 310 page115; }
video_entry() { entry 303 page150; }
rec=page115
tool() { click_named "$rec/ctl$((($1 == 0) ? 204 : ($1 == 1) ? 205 : 208))"; }
motion_box=$rec/ctl320
save_recording() { click_named "$rec/ctl203"; }
# The grid's cells are points inside it: a column of day names 80 px wide and a row of hour
# numbers 30 px high, then 96 cells a day in 7 rows sharing what is left of its width and height.
grid_at() {  # locates the grid: sets grid_x grid_y cell_w row_h
  locate "$rec/ctl248" || return 1
  grid_x=$named_x grid_y=$named_y cell_w=$(((named_w - 1 - 80) / 96)) row_h=$(((named_h - 1 - 30) / 7))
}
cell_x() { echo $((grid_x + 80 + cell_w * $1 + cell_w / 2)); }
day_y() { echo $((grid_y + 30 + row_h * $1 + row_h / 2)); }
# Paints cells c1..c2 of a day with the tool in hand (a drag along the row).
paint() {  # day c1 c2
  grid_at || return 1
  xdotool mousemove "$(cell_x "$2")" "$(day_y "$1")" sleep 0.2 mousedown 1 sleep 0.2 \
    mousemove "$(cell_x "$3")" "$(day_y "$1")" sleep 0.2 mouseup 1
  sleep 0.4  # the stroke shows once the grid repaints: nothing tells when
}
# The current hour and the next one (to the end of the day), and past midnight the next day's first.
paint_now() {
  paint "$day" $((hour * 4)) $(( hour * 4 + 7 > 95 ? 95 : hour * 4 + 7 ))
  [ "$hour" = 23 ] && paint $(((day + 1) % 7)) 0 3
}
# The storage page: the recording folder's "Select..." and Save.
pick_recording_folder() { click_named page150/ctl237; }
save_storage() { click_named page150/ctl1; }
# A clip being written is a ".part" file; it becomes a ".clp" once its minute is over.
clips() { find "$storage" \( -name '*.clp' -o -name '*.part' \) -printf '%s %p\n' 2>/dev/null | sort -k2; }
clip_bytes() { clips | awk '{s += $1} END {print s + 0}'; }
exit_program() {  # tag
  click_named $exit_button
  if ask=$(window_of CdLogout 5); then
    focus "$ask"; xdotool key Return
  else
    shot "$1-no-exit-question"
  fi
  for i in $(seq 100); do kill -0 "$trelo_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$trelo_pid" 2>/dev/null && { shot "$1-not-ended"; fail "$1: trelo did not end"; finish; }
  wait "$trelo_pid" 2>/dev/null; trelo_pid=""
}
login() {  # round
  if [ "$1" = 1 ]; then
    first_login 'Secret123' || { fail "no main window"; shot failed; finish; }
  else
    local l; l=$(window '^Trelo Login$' 30) || { fail "no login window"; shot failed; finish; }
    focus "$l"; xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Secret123'
    xdotool key Return
    gone '^Trelo Login$' 10 || { fail "no login"; shot failed; finish; }
  fi
  wait_named $config_button 15 || { shot failed; finish; }
}
open_config() {  # language
  click_named $config_button
  case $1 in 1033) title=Configuration ;; 2052) title=设置 ;; *) title=設定 ;; esac
  window "^$title\$" 5 >/dev/null || fail "$1: no configuration window"
  wait_named CdConfig/obj301 10
}
# Closes the configuration window with Esc and waits for it to go.
close_config() {  # language
  xdotool key Escape
  gone "^$title\$" 5 || fail "$1: Esc left the configuration window open"
}

day=$(($(date +%u) - 1)) hour=$(date +%-H)

# ---- 1. the recording page
start
login 1
open_config 1033
recording_entry
shot 1033-1-recording-page
for i in $(seq 20); do [ "$(sql "select Caps from EventCaps where ChannelID = 1;")" = 7 ] && break; sleep 0.5; done
[ "$(sql "select Caps from EventCaps where ChannelID = 1;")" = 7 ] && ok "the camera's detectors were asked and kept" ||
  fail "the camera's detectors: '$(sql "select Caps from EventCaps where ChannelID = 1;")'"

# ---- 2. continuous over the current hour, Motion, Save
paint_now
click_named $motion_box 8 c
shot 1033-2-painted
[ "$(pixel "$(cell_x $((hour * 4 + 1)))" "$(day_y "$day")")" = 51A1FF ] && ok "the painted cells show continuous" ||
  fail "the cell of the hour is $(pixel "$(cell_x $((hour * 4 + 1)))" "$(day_y "$day")")"
saved_at=$(date +%s)
save_recording
stored() { sql "select ScheduleString from ScheduleRecord where UniqID = $gate_id;"; }
for i in $(seq 50); do [ -n "$(stored)" ] && break; sleep 0.2; done
shot 1033-3-saved
week=$(stored | jq -r '.WeeklyScheduleList[] | "\(.ERepeatSetting) \(.StartTime) \(.RecordingState)"' | head -1)
[ "$week" = "$((1 << day)) $((hour * 3600)) 2" ] && ok "the stored week: $week" || fail "the stored week: '$week' ($(stored))"
target=$(sim_state | jq -c '.event_target')
[ "$(echo "$target" | jq -r '"\(.Enable) \(.IP) \(.MD) \(.AD)"')" = "1 10.77.0.3 1 0" ] &&
  ok "the camera is told to push motion here: $target" || fail "the camera was told $target"
grown=""
while [ $(($(date +%s) - saved_at)) -le 15 ]; do
  a=$(clip_bytes); sleep 1; b=$(clip_bytes)
  [ "$b" -gt "$a" ] && [ "$a" -gt 0 ] && { grown=$(($(date +%s) - saved_at)); break; }
done
recorded_from=$saved_at
if [ -n "$grown" ]; then
  ok "a clip grows ${grown}s after Save: $(clips | head -1)"
  clip=$(clips | tail -1 | cut -d' ' -f2)
  codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$clip")
  [ "$codec" = h264 ] && ok "ffprobe reads its video: $codec" || fail "ffprobe reads '$codec' from $clip"
else
  fail "no clip grows within 15 s of Save"; clips
fi

# ---- 3. the playback window shows and plays the recording of the last minute
# The archive lists a clip once it is complete (a minute long at most).
for i in $(seq 90); do [ -n "$(find "$storage" -name '*.clp')" ] && break; sleep 1; done
[ -n "$(find "$storage" -name '*.clp')" ] && ok "the first minute's clip is complete" || fail "no complete clip after 90 s"
close_config 1033
opened=$(date +%s)
pw=playbackWindow
click_named $playback_button
if pb=$(window_of $pw 10) && wait_named $pw/ctl251 10; then
  # The pickers hold the 24 hours up to the window's opening: the start day one up, its minutes
  # two down give the two minutes before the opening.
  step_picker "$pb" $pw/ctl251 2 Up 1
  # The minutes stop at 00 and carry nothing into the hour: in an hour's first two minutes the
  # hour goes one down and the minutes 58 up.
  if [ "$((10#$(date -d "@$opened" +%M)))" -ge 2 ]; then step_picker "$pb" $pw/ctl253 1 Down 2
  else step_picker "$pb" $pw/ctl253 0 Down 1; step_picker "$pb" $pw/ctl253 1 Up 58; fi
  from=$((opened - 120)) to=$opened
  # The time bar's scale runs from x 78 to its width - 101; its first row 38 px from its top.
  locate $pw/timeBar
  bar_left=$named_x bar_w=$named_w row0_y=$((named_y + 38))
  bar_x() { echo $((bar_left + 78 + (bar_w - 179) * ($1 - from) / (to - from))); }
  click_named $pw/ctl204
  # The bar shows the channel's recording once the range is applied and the archive answered, in
  # one of the recording kinds' colours, and none before it. Two columns each: the scale's
  # one-pixel ticks follow the clock and may cover one.
  recording_colour() { grep -qxE 'FF00FF|00FF00|0000FF|FF0000|8AC908|FFFF00' <<<"$1"; }
  shows_recording() {
    bar=$(pixel "$(bar_x $((recorded_from + 12)))" $row0_y) bar2=$(pixel "$(bar_x $((recorded_from + 20)))" $row0_y)
    before=$(pixel "$(bar_x $((from + 3)))" $row0_y) before2=$(pixel "$(bar_x $((from + 6)))" $row0_y)
    { recording_colour "$bar" || recording_colour "$bar2"; } &&
      ! recording_colour "$before" && ! recording_colour "$before2"; }
  for i in $(seq 50); do shows_recording && break; sleep 0.2; done
  shot 1033-4-playback-bar
  shows_recording && ok "the channel's bar shows the recording ($bar $bar2, before it $before $before2)" ||
    fail "the channel's bar shows nothing at the recording ($bar $bar2, before it $before $before2)"
  click "$(bar_x $((recorded_from + 5)))" $row0_y
  click_named $pw/ctl261
  locate $pw/screen0
  moving "$((named_w - 8))x$((named_h - 8))+$((named_x + 4))+$((named_y + 4))" && ok "the recording plays" ||
    fail "the recording does not play"
  shot 1033-5-playing
  click_named $pw/ctl8; closed $pw 5 || fail "the playback window does not close"
else
  fail "the playback button opened no window"; shot 1033-4-failed
fi

# ---- 4. the recording folder removed mid-clip and made again: the tile's mark goes while
# nothing can be written, and comes back with a new clip once the folder is there again
becomes recording_mark 20 on >/dev/null && ok "the Gate's tile shows the recording mark" ||
  fail "no recording mark on the Gate's tile"
rm -r "$storage"
if took=$(becomes recording_mark 10 off); then ok "the recording mark goes ${took}s after the folder was removed"
else fail "the recording mark stays after the folder was removed"; fi
shot 1033-6-folder-gone
[ -e "$storage" ] && fail "the program made the removed folder again by itself" ||
  ok "the removed folder is left to the operator"
remade_at=$(date +%s)
mkdir -p "$storage"
if took=$(becomes recording_mark 20 on); then ok "the recording mark is back ${took}s after the folder"
else fail "no recording mark after the folder came back"; fi
new_clip=""
for i in $(seq 50); do
  new_clip=$(find "$storage" -name '*.part' | head -1); [ -n "$new_clip" ] && break; sleep 0.2
done
if [ -n "$new_clip" ]; then
  ok "a new clip $(($(date +%s) - remade_at))s after the folder came back: ${new_clip#"$storage"/}"
  for i in $(seq 20); do [ "$(stat -c %s "$new_clip" 2>/dev/null || echo 0)" -gt 20000 ] && break; sleep 0.5; done
  codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$new_clip")
  [ "$codec" = h264 ] && ok "ffprobe reads the new clip's video" || fail "ffprobe reads '$codec' from $new_clip"
else
  fail "no new clip within 10 s of the folder coming back"
fi
[ -f "$storage/master2.db" ] && ok "the archive keeps a new index in the folder" || fail "no index in the folder made again"
shot 1033-7-folder-back

# ---- 5. the cells turned to none: recording stops
open_config 1033
recording_entry
tool 2
paint_now
shot 1033-8-deleted
save_recording
stopped=""
deleted_at=$(date +%s)
while [ $(($(date +%s) - deleted_at)) -le 15 ]; do
  a=$(clip_bytes); sleep 3; b=$(clip_bytes)
  [ "$a" = "$b" ] && { stopped=$(($(date +%s) - deleted_at)); break; }
done
[ -n "$stopped" ] && ok "recording stopped within ${stopped}s" || fail "the clip still grows 15 s after the cells were cleared"
[ "$(stored | jq -c '.WeeklyScheduleList')" = null ] && ok "the stored week is empty" || fail "stored: $(stored)"
video_entry
shot 1033-9-video-page
close_config 1033
exit_program 1033

# ---- 6. the pages in Chinese (a few cells painted, not saved, to show their look)
round=1
for lang in 2052 1028; do
  round=$((round + 1))
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
  start
  login $round
  open_config $lang
  recording_entry
  paint "$day" 32 39
  tool 1; paint "$day" 36 47; paint $(((day + 1) % 7)) 0 11
  shot "$lang-1-recording-page"
  video_entry
  shot "$lang-2-video-page"
  if [ $lang = 2052 ]; then close_config $lang; exit_program $lang; fi
done

# ---- 7. the recording folder: one that cannot be written, then a good one
# The picker opens in the recording folder; a path typed into its name field is completed as it is
# typed (a long folder list, such as /proc's, can lose keys), so no path typed runs through one.
# The picker's title is Qt's own, in the program's language (Traditional Chinese here).
picker_title='^尋找資料夾$'
choose_folder() {  # folder
  pick_recording_folder
  local d; d=$(window "$picker_title" 10) || { fail "no folder picker"; shot 1028-failed; return 1; }
  focus "$d"
  # The path ends with "/": the name field's completer then offers the folder's own entries, not
  # its neighbours'. A Return may first only close the completer's list: a second one chooses.
  # The completer shows nothing a scenario can wait on: a short settle lets it take the last key.
  xdotool key ctrl+a; xdotool type --delay 80 "${1%/}/"; sleep 1; xdotool key Return
  gone "$picker_title" 2 || { focus "$d"; xdotool key Return; }
  gone "$picker_title" 5 || { fail "the folder picker stays"; shot 1028-picker; return 1; }
}
choose_folder /sys/kernel
save_storage
if box=$(window '^錯誤$' 10); then
  shot 1028-3-folder-refused
  ok "a folder that cannot be written is refused"
  focus "$box"; xdotool key Return
  gone '^錯誤$' 5 || fail "the message stays"
else
  fail "no message for a folder that cannot be written"; shot 1028-3-failed
fi
[ "$(sql "select Value from SysEnv where Name = 'StorageFolder';")" = "$storage" ] && ok "the folder stays" ||
  fail "the folder changed to $(sql "select Value from SysEnv where Name = 'StorageFolder';")"

moved=$work/Moved
mkdir -p "$moved"
echo jpeg >"$moved/holiday.jpg"
choose_folder "$moved"
first=$trelo_pid
# Asked first: where the recordings made so far stay, and the operator's own file in the new
# folder named. No (the default) keeps the folder in use.
save_storage
if ask=$(box_saying "$(says 47700 1028)" 15); then
  box_saying "$storage" 1 >/dev/null && box_saying holiday.jpg 1 >/dev/null &&
    ok "a new folder is asked about: where the recordings stay, its other file named" ||
    fail "the question names neither the folder in use nor the file in the new one"
  shot 1028-4-folder-question
  focus "$ask"; xdotool key Return
  gone '^錄影資料夾$' 5 || fail "the question stays after No"
  # No has nothing to show: a time in which a taken folder would have ended the program.
  sleep 2
  kill -0 "$first" 2>/dev/null && [ "$(sql "select Value from SysEnv where Name = 'StorageFolder';")" = "$storage" ] &&
    ok "No keeps the folder in use" || fail "No moved the recordings"
  save_storage
  ask=$(box_saying "$(says 47700 1028)" 15) && { focus "$ask"; xdotool key alt+y; }
else
  fail "a new folder was taken without a question"; shot 1028-4-no-question
fi
for i in $(seq 150); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first" 2>/dev/null; then
  fail "the program did not end for the restart"; shot 1028-4-not-ended; finish
fi
ok "the program ended to restart"
wait "$first" 2>/dev/null; trelo_pid=""
[ -f "$moved/holiday.jpg" ] && ok "the operator's file stays in the new folder" || fail "the file in the new folder went"
[ "$(sql "select Value from SysEnv where Name = 'StorageFolder';")" = "$moved" ] && ok "the new folder is stored" ||
  fail "stored: $(sql "select Value from SysEnv where Name = 'StorageFolder';")"
# The launcher's program, the one of this scenario's home.
restarted() { for p in $(pgrep -u "$(id -u)" -x trelo); do
  grep -qz "TRELO_HOME=$TRELO_HOME" /proc/$p/environ 2>/dev/null && echo $p; done | head -1; }
for i in $(seq 60); do trelo_pid=$(restarted); [ -n "$trelo_pid" ] && break; sleep 0.5; done
if [ -n "$trelo_pid" ]; then
  ok "the launcher started the program again ($trelo_pid)"
  for i in $(seq 60); do [ -f "$moved/master2.db" ] && break; sleep 0.5; done
  [ -f "$moved/master2.db" ] && ok "the restarted program keeps its archive in the new folder" ||
    fail "no archive in the new folder"
  window '^Trelo (Login|Lite)$' 30 >/dev/null || fail "the restarted program shows no window"
  shot 1028-4-restarted
else
  fail "no program after the restart"; shot 1028-4-failed
fi

finish
