#!/usr/bin/env bash
# Playback of what is being recorded, as an operator meets it right after something happened:
#   1. a camera records continuously; half a minute in, its only clip is the one being written;
#   2. the playback window lists the camera and puts it on the wall, and after Apply the time bar
#      shows its recording up to the last seconds;
#   3. a click on the time bar 30 s before the window opened and Play: the pictures move, and go
#      on moving past the last one written when Play was pressed (the camera still records: the
#      playback follows it, into its next clip too);
#   4. a snapshot: a JPEG of the stream's own size (640x480, identify), named after the last
#      picture's moment, near the window's opening and long before the click;
#   5. five minutes exported from the range's start while paused: the export takes what is
#      written when it starts (more than a minute after the pause's lock) and its message says it
#      ends there because the recording was still being written;
#   6. the window closed, the clip the recorder wrote meanwhile is indexed whole (ffprobe).
# Usage: playback_growing.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/needs.sh"
needs ffprobe identify
source "$(dirname "$0")/lib.sh"
gate=$(camera_sim "$(rtsp_peer h264)") || { echo "FAIL: the camera peers did not start"; exit 1; }
add_camera Gate "$gate" 1
gate_id=$(sql "select iInd from Device where sName = 'Gate';")
# The Gate records all day, every day.
sql "insert into ScheduleRecord (UniqID, ScheduleString) values ($gate_id,
  '{\"SingleScheduleList\":null,\"WeeklyScheduleList\":[{\"Cookie\":65536,\"ERepeatSetting\":127,\"StartTime\":0,\"EndTime\":86399,\"RecordingState\":2}]}');"

pw=playbackWindow
play=$pw/ctl261 pause=$pw/ctl264 close=$pw/ctl8 export=$pw/ctl266
part_files() { find "$storage" -name '*.part' | sort; }
clip_files() { find "$storage" -name '*.clp' | sort; }
digest() { onscreen digest "$1"; }

# ---- 1. half a minute of the clip being written
start
first_login 'Secret123' || { fail "no main window after the first password"; shot 0-failed; finish; }
for i in $(seq 120); do [ -n "$(part_files)" ] && break; sleep 0.5; done
[ -n "$(part_files)" ] || { fail "nothing is recorded"; finish; }
recording_from=$(date +%s)
ok "the Gate records into $(basename "$(part_files | head -1)")"
# The clip grows for half a minute: its last 30 s are what is played.
sleep 33
[ -z "$(clip_files)" ] && ok "no clip is finished yet: the one being written is all there is" ||
  fail "a finished clip is there already: $(clip_files)"

# ---- 2. the playback window lists the camera; the time bar shows the recording
opened=$(date +%s)
click_named CdMain/obj302
pb=$(window_of $pw 10) && wait_named $pw/ctl251 10 || { fail "the playback button opened no window"; shot 2-failed; finish; }
painted
r=$(probe "item $pw/ctl250 Gate")
[ "${r%% *}" = ok ] && ok "the channel tree lists the camera recording now" || fail "the channel tree lacks the camera ($r)"
looked 2-playback-lists-the-camera "$pb"
# The pickers hold the 24 hours up to the window's opening: the start day one up, its minutes
# two down give the two minutes before the opening; the end's minutes two up (its hour one up
# near the hour's end: the minutes carry nothing) let the range reach what is recorded next.
step_picker "$pb" $pw/ctl251 2 Up 1
minute=$((10#$(date -d "@$opened" +%M)))
if [ $minute -ge 2 ]; then step_picker "$pb" $pw/ctl253 1 Down 2
else step_picker "$pb" $pw/ctl253 0 Down 1; step_picker "$pb" $pw/ctl253 1 Up 58; fi
from=$((opened - 120))
if [ $minute -le 57 ]; then step_picker "$pb" $pw/ctl254 1 Up 2; to=$((opened + 120))
else step_picker "$pb" $pw/ctl254 0 Up 1; to=$((opened + 3600)); fi
click_named $pw/ctl204
# The time bar's scale runs from x 78 to its width - 101; its first row 38 px from its top.
locate $pw/timeBar
bar_left=$named_x bar_w=$named_w row0_y=$((named_y + 38))
bar_x() { echo $((bar_left + 78 + (bar_w - 179) * ($1 - from) / (to - from))); }
recording_colour() { grep -qxE 'FF00FF|00FF00|0000FF|FF0000|8AC908|FFFF00' <<<"$1"; }
# Two columns each: the scale's one-pixel ticks follow the clock and may cover one.
shows_latest() {
  late=$(pixel "$(bar_x $((opened - 5)))" $row0_y) late2=$(pixel "$(bar_x $((opened - 7)))" $row0_y)
  recording_colour "$late" || recording_colour "$late2"; }
for i in $(seq 50); do shows_latest && break; sleep 0.2; done
shot 2-range-applied
shows_latest && ok "the time bar shows the recording of the last seconds ($late $late2)" ||
  fail "the time bar shows nothing 5 s before the opening ($late $late2)"

# ---- 3. the last 30 s played, and on past what was written at the opening
click "$(bar_x $((opened - 30)))" $row0_y
clicked_play=$(date +%s)
click_named $play
locate $pw/screen0
screen="$((named_w - 8))x$((named_h - 8))+$((named_x + 4))+$((named_y + 4))"
moving "$screen" && ok "the last half minute plays" || fail "the clip being written does not play"
shot 3-playing
# Played at 1x from 30 s before the opening, the position passes what was written when Play was
# pressed once as much time has gone by as lay between the two; 8 s more, it must still move.
behind=$((clicked_play - (opened - 30)))
while [ $(($(date +%s) - clicked_play)) -lt $((behind + 8)) ]; do sleep 0.5; done
moving "$screen" && ok "$((behind + 8)) s on, the picture still moves past what was written when Play was pressed" ||
  fail "the playback holds at what was written when Play was pressed ($behind s behind)"
shot 3-played-past-the-press

# ---- 4. a snapshot of the paused picture
click_named $pause; painted
# Two looks a second apart: a picture that moves changes within it (25 a second).
a=$(digest "$screen"); sleep 1; b=$(digest "$screen")
[ "$a" = "$b" ] && ok "pause holds the picture" || fail "the picture moves while paused"
snapped=$(date +%s)
playback_snapshot 4-snapshot-save-as
if [ -n "$snap" ]; then
  size=$(identify -format '%w %h' "$snap")
  [ "$size" = "640 480" ] && ok "the snapshot has the stream's size: $size" || fail "the snapshot is $size, the stream 640 480"
  name=$(basename "$snap" .jpg)
  if [[ $name =~ ^CH01-([0-9]{8})-([0-9]{2})([0-9]{2})([0-9]{2})$ ]]; then
    at=$(date -d "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}:${BASH_REMATCH[3]}:${BASH_REMATCH[4]}" +%s)
    [ "$at" -ge $((opened - 8)) ] && [ "$at" -le $((snapped - 20)) ] &&
      ok "the snapshot is named after its picture's moment, $((snapped - at)) s before the click: $name" ||
      fail "the snapshot's name $name is not its picture's moment (window opened $opened, click $snapped)"
  else
    fail "the snapshot is named $name"
  fi
else
  fail "no snapshot in the snapshot folder"
fi

# ---- 5. five minutes exported while the clip is still being written
click_named $export
if ex=$(window '^Export Video$' 10); then
  # It starts at the range's start, two minutes before the opening: five minutes reach past what is
  # recorded. The wheel steps the list once it has the focus (see playback.sh).
  point_in exportDialog/ctl248 c c &&
    xdotool mousemove $point_x $point_y sleep 0.3 click 1 sleep 0.6 key Escape sleep 0.3 click 5 sleep 0.3 click 5 sleep 0.3 click 5 sleep 0.3 click 5
  settle 0.3
  converted=$(date +%s)
  click_named exportDialog/ctl203
  if box=$(box_saying "$(says 47005)" 90); then
    painted; looked 5-export-ends-where-written "$box"
    ok "the export says it ends where the recording stood"
    focus "$box"; xdotool key Return; settle 0.5
  else
    fail "no message saying where the export ends"; shot 5-failed
  fi
  clip=$(ls "$work/Export"/*.mp4 2>/dev/null | head -1)
  if [ -n "$clip" ]; then
    length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip")
    # Recorded from $recording_from; written up to about the moment Convert was pressed.
    want=$((converted - recording_from - 10))
    awk "BEGIN { exit !($length >= $want) }" && ok "the export holds $length s, up to about Convert ($want s asked at least)" ||
      fail "the export holds $length s; more than $want s were written when Convert was pressed"
  else fail "no clip in the export folder"; fi
  click_named exportDialog/ctl204; gone '^Export Video$' 5 || fail "the export dialog does not close"
else
  fail "the export button opened no dialog"; shot 5-failed
fi

# ---- 6. closed; the clip is finished and indexed whole
click_named $close
closed $pw 5 || fail "the playback window does not close"
for i in $(seq 90); do [ -n "$(clip_files)" ] && break; sleep 1; done
clip=$(clip_files | head -1)
if [ -n "$clip" ]; then
  length=$(ffprobe -v error -count_packets -show_entries format=duration -of csv=p=0 "$clip" 2>&1)
  awk "BEGIN { exit !($length > 40) }" 2>/dev/null && ok "the clip played while written is indexed whole: $length s" ||
    fail "the clip reads as '$length'"
else
  fail "the clip being written was never finished"
fi
finish
