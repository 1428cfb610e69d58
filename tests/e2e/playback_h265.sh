#!/usr/bin/env bash
# An H.265 camera's recording played back as an operator plays it:
#   1. the camera (the RTSP test peer sending H.265 and G.711) recorded for 60 s into the archive
#      through the stream control, as the client records; ffprobe counts the clips' pictures and
#      the recording index says how many the recorder lost, if any;
#   2. the operator logs in, opens the playback window, puts the channel on the wall's second
#      screen (a double click on its row), clicks the time bar before the recording and Play:
#      the screen shows moving pictures, not words; played to its end and stopped, the renderer
#      has drawn the clips' pictures (its count in the trace against ffprobe's);
#   3. the same in Simplified and Traditional Chinese: the playing screen looked at in each
#      language, no control cut by its window's edge.
# Usage: playback_h265.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/needs.sh"
needs ffprobe
source "$(dirname "$0")/lib.sh"
record=$(dirname "$bin")/tests/playback_record_archive
[ -x "$record" ] || { echo "FAIL: $record is not built"; exit 1; }
sql "insert into Device (iIndDeviceGroup, sName, sIp, sPort, iChlId) values (1, 'Hevc', '127.0.0.1', '18081', 1);"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

seconds=${TRELO_E2E_RECORD_SECONDS:-60}
pw=playbackWindow
play=$pw/ctl261 stop=$pw/ctl262 tree=$pw/ctl250
# The steps marked with the clock of the program's log lines.
mark() { echo "-- $(cut -d' ' -f1 /proc/uptime) $*"; }

# ---- 1. the camera recorded
mark ". the camera recorded for $seconds s"
if TRELO_BIN_DIR=$bin "$record" "$storage" 1 "$seconds" h265-pcmu >"$shots/record.log" 2>&1; then
  ok "the H.265 camera was recorded into the archive"
else
  fail "recording did not succeed: $(tail -3 "$shots/record.log")"; finish
fi
mapfile -t clips < <(find "$storage" -name '*.clp' | sort)
[ ${#clips[@]} -gt 0 ] || { fail "no clip in $storage: $(find "$storage" -type f | head)"; finish; }
in_clips=0
for clip in "${clips[@]}"; do
  read -r codec packets <<<"$(ffprobe -v error -select_streams v:0 -count_packets \
    -show_entries stream=codec_name,nb_read_packets -of csv=p=0 "$clip" | tr ',' ' ')"
  [ "$codec" = hevc ] || fail "$(basename "$clip") holds '$codec' video"
  echo "  $(basename "$clip"): $packets pictures"
  in_clips=$((in_clips + ${packets:-0}))
done
# What the recorder says it lost under back-pressure, counted in the index beside its clips.
lost=0
for t in $(sqlite3 -cmd ".timeout 30000" "$storage/master2.db" \
    "select name from sqlite_master where type = 'table' and name like 'clipsdropped%';"); do
  lost=$((lost + $(sqlite3 -cmd ".timeout 30000" "$storage/master2.db" "select coalesce(sum(pictures), 0) from $t;")))
done
# The test peer sends 25 pictures a second; the camera is connected a moment after the start.
[ "$in_clips" -ge $((seconds * 25 * 9 / 10)) ] &&
  ok "the clips hold $in_clips pictures of $seconds s at 25 a second; the recorder lost $lost" ||
  fail "the clips hold $in_clips pictures of $seconds s at 25 a second; the recorder lost $lost"

# ---- 2. and 3. the playback in each language
# The program's log from a line on: what the renderer says it drew in the runs that ended there.
drawn() {  # from-line: prints "shown passed-over"
  tail -n +"$1" "$shots/trelo.log" | awk '/renderer: [0-9]+ pictures shown/ {
    for (i = 1; i <= NF; ++i) { if ($i == "renderer:") s += $(i + 1); if ($i == "passed") p += $(i - 1) }
    n++ } END { if (n) print s + 0, p + 0 }'; }
round() {  # language first(1|0) to-the-end(1|0)
  local lang=$1 login sx sy sw sh still i
  mark ". $lang: log in, open the playback window"
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
  start
  if [ "$2" = 1 ]; then
    first_login 'Secret123' || { fail "$lang: no main window after the first password"; shot "$lang-failed"; return 1; }
  else
    login=$(window '^Trelo Login$' 30) || { fail "$lang: no login window"; shot "$lang-failed"; return 1; }
    type_login "$login" 0 'Secret123'
    gone '^Trelo Login$' 10 || { fail "$lang: no login"; shot "$lang-failed"; return 1; }
  fi
  wait_named CdMain/obj302 20 || { shot "$lang-failed"; return 1; }
  click_named CdMain/obj302
  pb=$(window_of $pw 10) || { fail "$lang: the playback button opened no window"; shot "$lang-failed"; return 1; }
  painted
  # The channel onto the second screen: that screen chosen, then the channel's row double-clicked.
  click_named $pw/screen1 || { shot "$lang-failed"; return 1; }
  click_item $tree Hevc 2 || { shot "$lang-failed"; return 1; }
  painted
  # The time bar's scale starts 78 px into it (the range's start, a day ago): a click there puts
  # the cursor before the recording, and Play starts at its first picture.
  locate $pw/timeBar || return 1
  click $((named_x + 80)) $((named_y + 38))
  local from_line; from_line=$(($(wc -l <"$shots/trelo.log") + 1))
  mark "$lang: play"
  click_named $play
  local played=$SECONDS
  locate $pw/screen1 || return 1
  sx=$((named_x + 4)) sy=$((named_y + 4)) sw=$((named_w - 8)) sh=$((named_h - 8))
  moving "${sw}x$sh+$sx+$sy" && ok "$lang: the H.265 recording plays: the screen's picture moves" ||
    fail "$lang: the screen shows no moving picture"
  [ "$(onscreen spread "${sw}x$sh+$sx+$sy")" -gt 5 ] && ok "$lang: the screen is not blank" || fail "$lang: the screen is blank"
  painted
  shot "$lang-playing"
  onscreen shot "$shots/$lang-playing-screen.png" "$((named_w))x$named_h+$named_x+$named_y"
  # The playback window's own controls (the main window beneath it is looked at elsewhere).
  r=$(probe outside | sed 's/^error outside //' | tr '\t' '\n' | grep -E ' in Trelo$')
  [ -z "$r" ] && ok "$lang: no control of the playback window cut by its edge" || fail "$lang: controls cut: $r"
  if [ "$3" = 1 ]; then
    # Played to its end: the picture stands still for 3 s once the recording's time has passed
    # (a loaded machine plays slower: up to three times as long).
    mark "$lang: to the end"
    still=0
    while [ $((SECONDS - played)) -lt $((seconds * 3 + 30)) ]; do
      if [ $((SECONDS - played)) -ge $((seconds - 5)) ] && [ "$(changed_pixels "${sw}x$sh+$sx+$sy" 1)" -le 10 ]; then
        still=$((still + 1)); [ $still -ge 3 ] && break
      else still=0; fi
      sleep 0.2
    done
    [ $still -ge 3 ] && ok "$lang: played to the end in $((SECONDS - played)) s" || fail "$lang: still playing after $((SECONDS - played)) s"
    shot "$lang-ended"
    click_named $stop
    local counts=""
    for i in $(seq 50); do counts=$(drawn "$from_line"); [ -n "$counts" ] && break; sleep 0.2; done
    read -r shown passed <<<"${counts:-0 0}"
    echo "  pictures: in the clips $in_clips, drawn $shown, passed over late $passed"
    # The playback starts at the clip's first picture and runs to its last: what the renderer took
    # is every picture of the clips, up to one second's less (the last one or two held when the
    # stop came, a picture the clock had passed at the start).
    taken=$((shown + passed))
    [ "$taken" -le "$in_clips" ] && [ "$taken" -ge $((in_clips - 25)) ] &&
      ok "$lang: the renderer took $taken of the clips' $in_clips pictures ($shown drawn, $passed passed over late)" ||
      fail "$lang: the renderer took $taken of the clips' $in_clips pictures ($shown drawn, $passed passed over late)"
    # How many of them came too late to be drawn is the machine's load (a loaded one passes over
    # a tenth and more); that pictures were drawn at all is what is checked.
    [ "$shown" -gt 0 ] && ok "$lang: $shown pictures drawn" || fail "$lang: no picture drawn"
  fi
  kill -TERM "$trelo_pid"
  program_ended "$lang"
}
round 1033 1 1
round 2052 0 0
round 1028 0 0
finish
