#!/usr/bin/env bash
# Playback as an operator meets it:
#   1. a camera recorded a few seconds into the archive (the RTSP test peer through the
#      stream control, as the client records);
#   2. the operator logs in and presses the playback button: the playback window covers
#      the screen with the camera in its channel tree and on the first screen of the wall;
#   3. picks the minutes around the recording in the pickers, clicks the recording on the
#      time bar and plays 10 s: the screen shows moving pictures, also while the desktop
#      session is locked and after it is unlocked (the login manager's stand-in says so and
#      the program's trace follows);
#   4. pauses: the picture holds, also after a click on the time bar before the recording,
#      and play goes on from the recording; stopped, a click on the time bar and play start
#      from the clicked moment;
#   5. takes a snapshot of the paused picture: a JPEG named after the channel and the
#      moment lands in the snapshot folder;
#   6. exports a clip: the file is there and ffprobe reads video from it;
#   7. closes the playback window: the main window is back.
# Usage: playback.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/needs.sh"
needs ffprobe dbus-daemon dbus-send
source "$(dirname "$0")/lib.sh"
record=$(dirname "$bin")/tests/playback_record_archive
[ -x "$record" ] || { echo "FAIL: $record is not built"; exit 1; }
sql "insert into Device (iIndDeviceGroup, sName, sIp, sPort, iChlId) values (1, 'Gate', '127.0.0.1', '18081', 1);"

W=1600 H=900
# The playback window's controls by name (tests/e2e/lib.sh): its buttons, pickers, tree,
# time bar and the wall's screens; the time bar's moments and the screen's inside are
# points computed inside them.
pw=playbackWindow
play=$pw/ctl261 pause=$pw/ctl264 stop=$pw/ctl262 apply=$pw/ctl204 export=$pw/ctl266
# A sound device that writes nowhere: the played-back sound is the master clock.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
# The standard deviation of a screen area's grey levels (0 for one flat colour), in thousandths.
spread() {  # x y w h
  onscreen spread "$3x$4+$1+$2"; }
# A digest of a screen area, to tell whether its picture changes.
digest() { onscreen digest "$3x$4+$1+$2"; }
# Two digests of screen 0, in a and b, a second of playing apart: what tells a moving picture
# from one that stands.
two_pictures() { a=$(digest $sx $sy $sw $sh); sleep 1; b=$(digest $sx $sy $sw $sh); }
# The steps marked with the clock of the program's log lines.
mark() { echo "-- $(cut -d' ' -f1 /proc/uptime) $*"; }
# Waits up to $1 seconds for a window named Trelo beside the playback window (a message).
another_trelo() { local until=$((SECONDS + $1)); while [ $SECONDS -lt $until ]; do
  local w; w=$(xdotool search --onlyvisible --name '^Trelo$' 2>/dev/null | grep -vx "$pb" | head -1)
  [ -n "$w" ] && { echo "$w"; return 0; }; sleep 0.3; done; return 1; }

# ---- 1. a camera recorded a few seconds
t0=$(date +%s)
if TRELO_BIN_DIR=$bin "$record" "$storage" 1 30 >"$shots/record.log" 2>&1; then
  ok "the camera's stream was recorded into the archive"
else
  fail "recording did not succeed: $(tail -3 "$shots/record.log")"; finish
fi
t1=$(date +%s)

# ---- 2. log in, press the playback button
mark ". log in, press the playback button"
login_manager || { fail "the login manager's stand-in did not start"; finish; }
start
first_login 'Secret123' || { fail "no main window after the first password"; shot 2-failed; finish; }
# The tiles' first pictures come from the camera peer: a moment for them before the picture.
sleep 1.5; shot 1-main-window
opened=$(date +%s)
click_named CdMain/obj302
if pb=$(window_of $pw 10); then
  # The window reads the archive off the GUI thread: a moment for its time bar before the picture.
  sleep 1; shot 2-playback-open
  eval "$(xdotool getwindowgeometry --shell "$pb")"
  [ "$WIDTH" = $W ] && [ "$HEIGHT" = $H ] && ok "the playback window covers the screen" \
    || fail "the playback window is ${WIDTH}x$HEIGHT at $X,$Y"
else
  fail "the playback button opened no window"; shot 2-failed; finish
fi
# The tree holds the camera's row, its text drawn there, not the bare ground.
r=$(probe "item $pw/ctl250 Gate")
read -r rx ry rw rh <<<"${r#ok }"
[ "${r%% *}" = ok ] && [ "$(spread "$rx" "$ry" "$rw" "$rh")" -gt 20 ] && ok "the channel tree lists the camera" ||
  fail "the channel tree is empty ($r)"

# ---- 3. the minutes around the recording, the recording on the time bar, play
mark ". the minutes around the recording, the recording on the time bar, play"
# The pickers hold the 24 hours up to the window's opening: the start day one up, its minutes
# two down give the two minutes before the opening, which hold the recording.
step_picker "$pb" $pw/ctl251 2 Up 1
# The minutes stop at 00 and carry nothing into the hour: in an hour's first two minutes the
# hour goes one down and the minutes 58 up.
if [ "$((10#$(date -d "@$opened" +%M)))" -ge 2 ]; then step_picker "$pb" $pw/ctl253 1 Down 2
else step_picker "$pb" $pw/ctl253 0 Down 1; step_picker "$pb" $pw/ctl253 1 Up 58; fi
to=$opened from=$((opened - 120))
shot 3-pickers
click_named $apply
# The range is searched in the archive off the GUI thread: a moment for the bar to fill.
sleep 1; shot 3-range-applied
# The time bar's scale runs from x 78 to its width - 101; its first row 38 px from its top.
locate $pw/timeBar
bar_left=$named_x bar_w=$named_w row0_y=$((named_y + 38))
bar_x() { echo $((bar_left + 78 + (bar_w - 179) * ($1 - from) / (to - from))); }
# The recording starts a second or two after t0, once the camera answered.
click "$(bar_x $((t0 + 5)))" $row0_y
mark play
click_named $play
played=$SECONDS
# A moment of playing before the picture.
sleep 2; shot 3-playing
# Screen 0 of the 2x2 wall, inside its frame. The test peer's camera shows a ball moving over
# black.
locate $pw/screen0 && sx=$((named_x + 4)) sy=$((named_y + 4)) sw=$((named_w - 8)) sh=$((named_h - 8))
two_pictures
[ "$(spread $sx $sy $sw $sh)" -gt 5 ] && ok "screen 0 shows a picture" || fail "screen 0 is blank"
[ "$a" != "$b" ] && ok "the picture moves" || fail "the picture stands still while playing"
# The screen locked and unlocked (loginctl lock-session, unlock-session): the program follows
# the session; only the live tiles' renderers rest, the playback goes on.
mark "session locked"
grep -qF '] following session 1 (unlocked)' "$shots/trelo.log" && ok "the program follows its login session" \
  || fail "the program does not follow its login session"
session_call 1 Lock || fail "the login manager did not take the lock"
# The lock reaches the program as a signal of the login manager; a second for it, then a second of playing.
sleep 1; two_pictures
[ "$a" != "$b" ] && ok "the playback goes on behind the screen lock" || fail "the screen lock stopped the playback"
mark "session unlocked"
session_call 1 Unlock || fail "the login manager did not take the unlock"
# The unlock reaches the program as a signal of the login manager; a second for it, then a second of playing.
sleep 1; two_pictures
[ "$a" != "$b" ] && ok "unlocked, the picture moves" || fail "the picture stands still after the unlock"
grep -qF '] locked (' "$shots/trelo.log" && grep -qF '] unlocked (' "$shots/trelo.log" \
  && ok "the trace tells the lock and the unlock" || fail "the trace does not tell the lock and the unlock"
while [ $((SECONDS - played)) -lt 10 ]; do sleep 0.5; done
two_pictures
[ "$a" != "$b" ] && ok "10 s played, the picture still moves" || fail "the picture stands still after 10 s"
shot 3-played-10s

# ---- 4. pause, stop, another moment on the time bar
mark ". pause, stop, another moment on the time bar"
# The frames already on their way to the screen play out before the picture holds.
click_named $pause; sleep 0.8
two_pictures
[ "$a" = "$b" ] && ok "pause holds the picture" || fail "the picture moves while paused"
shot 4-paused
# Paused, a click on the bar before the recording goes to the recording and stays paused;
# play goes on from there.
mark "click while paused"
# The player seeks on its own thread; nothing marks the seek done.
click "$(bar_x $((t0 - 20)))" $row0_y; sleep 1.5
two_pictures
[ "$a" = "$b" ] && ok "a click while paused keeps the pause" || fail "the picture moves after a click while paused"
shot 4-clicked-while-paused
mark "play after the paused click"
# Playing starts on the player's thread; nothing marks the first frame shown.
click_named $play; sleep 1.5
two_pictures
[ "$a" != "$b" ] && ok "play goes on after a click while paused" || fail "no pictures after a click while paused"
shot 4-playing-after-paused-click
# The frames already on their way to the screen play out.
click_named $pause; sleep 0.5
# Stopped, a click on the bar only moves the cursor; play starts there.
click_named $stop; sleep 0.5
click "$(bar_x $((t0 + 4)))" $row0_y
painted; shot 4-moved-while-stopped
mark "play after the click"
# Playing starts on the player's thread; nothing marks the first frame shown.
click_named $play; sleep 1.5
two_pictures
[ "$a" != "$b" ] && ok "play goes on from the clicked moment" || fail "no playback after the click on the bar"
shot 4-playing-again
# The snapshot and export buttons wait for a pause.
click_named $pause; sleep 0.5

# ---- 5. a snapshot of the paused picture
mark ". a snapshot"
playback_snapshot 5-snapshot-save-as
if [ -n "$snap" ]; then
  [[ $(basename "$snap") =~ ^CH01-[0-9]{8}-[0-9]{6}\.jpg$ ]] && ok "the snapshot is $(basename "$snap")" \
    || fail "the snapshot is named $(basename "$snap")"
  probe=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$snap")
  [[ $probe == mjpeg,* ]] && ok "ffprobe reads the snapshot: $probe" || fail "ffprobe reads the snapshot as '$probe'"
else
  fail "no snapshot in the snapshot folder"
fi

# ---- 6. export a clip
mark ". export a clip"
# The paused picture (the test camera's white ball on black) stays through the export dialog.
# The pointer leaves the wall first (to the Export button): over a screen it brings up the
# screen's title strip.
off_wall() {
  point_in $export c c && xdotool mousemove $point_x $point_y
  sleep 1.5  # the strip fades out on the program's own timer: nothing marks its end
}
off_wall
held=$(digest $sx $sy $sw $sh)
ball=$(onscreen light "${sw}x${sh}+$sx+$sy" 85)
[ "${ball:-0}" -gt 50 ] && ok "the paused screen shows its picture ($ball light pixels)" \
  || fail "the paused screen is blank ($ball light pixels)"
click_named $export
if ex=$(window '^Export Video$' 10); then
  # It starts at the range's start: three minutes reach the recording. The wheel steps a list
  # only once it has the focus (the client's look), so the duration list is clicked and its
  # closing gives the focus, then the wheel steps it twice.
  point_in exportDialog/ctl248 c c &&
    xdotool mousemove $point_x $point_y sleep 0.3 click 1 sleep 0.6 key Escape sleep 0.3 click 5 sleep 0.3 click 5
  settle 0.3
  looked 6-export-dialog "$ex"
  click_named exportDialog/ctl203
  if done_box=$(another_trelo 60); then
    painted; shot 6-exported
    focus "$done_box"; xdotool key Return; settle 0.5
  else fail "no message after Convert"; shot 6-failed; fi
  clip=$(ls "$work/Export"/*.mp4 2>/dev/null | head -1)
  if [ -n "$clip" ]; then
    ok "the clip was written: $(basename "$clip")"
    codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$clip")
    length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip")
    [ -n "$codec" ] && awk "BEGIN { exit !($length > 2) }" && ok "ffprobe reads $codec video, $length s" \
      || fail "the clip does not play: codec '$codec', $length s"
  else fail "no clip in the export folder"; fi
  # Its close button (Esc would go on to close the playback window too).
  click_named exportDialog/ctl204; gone '^Export Video$' 5 || fail "the export dialog does not close"
  off_wall
  [ "$(digest $sx $sy $sw $sh)" = "$held" ] && ok "the paused picture stays through the export" \
    || { fail "the paused picture changed with the export"; shot 6-after-export-failed; }
else
  fail "the export button opened no dialog"; shot 6-failed
fi

# ---- 7. back to live view
mark ". back to live view"
xdotool search --onlyvisible --name '^Trelo$' | grep -qx "$pb" || fail "the playback window closed before its close button"
click_named $pw/ctl8
painted; shot 7-back-to-live
closed $pw 5 && ok "the playback window closed" || fail "the playback window is still there"
xdotool search --onlyvisible --name '^Trelo Lite$' >/dev/null && ok "the main window is back" || fail "no main window"

finish
