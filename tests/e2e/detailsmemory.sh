#!/usr/bin/env bash
# The camera details window opened and closed again and again in the running program, its
# preview pages (Video, Image, Privacy; each plays an RTSP test peer) and the Audio page visited
# each time: the program's resident memory levels off after the first openings instead of
# growing with each.
# Usage: detailsmemory.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"

stream=$(rtsp_peer h264) || { echo "FAIL: no RTSP peer"; exit 1; }
host=$(camera_sim "$stream") || { echo "FAIL: the camera simulator did not start"; exit 1; }
add_camera Gate "$host" 1

entry() { click_named "cameraDetailsMenu/ctl$1"; }
resident_mb() { awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$trelo_pid/status"; }
# One round: "Advanced" on the camera dialog opens the window (but the first time), the four pages
# each waited for, then Esc closes it.
round() {  # number
  local name item id
  if [ "$1" -gt 1 ]; then
    click_named CdDevice/ctl235
    window "^$advanced\$" 10 >/dev/null || { fail "round $1: Advanced did not open the window again"; return 1; }
    painted
  fi
  for page in video:303:136 image:304:137 privacy:305:138 audio:306:151; do
    IFS=: read -r name item id <<<"$page"
    entry "$item"
    wait_named "camPage$id" 15 || { fail "round $1: the $name page did not show"; return 1; }
    painted
  done
  # The previews play a moment: their streams are set up and pictures decoded.
  sleep 2
  xdotool key Escape
  gone "^$advanced\$" 10 || { fail "round $1: the details window stays after Esc"; return 1; }
}

camera_details_open 1033 1
warm=4 rounds=16
for r in $(seq 1 $rounds); do
  round "$r" || { shot "round-$r-failed"; finish; }
  [ "$r" = "$warm" ] && settled=$(resident_mb)
  echo "round $r: $(resident_mb) MB"
done
last=$(resident_mb)
shot details-closed
# A visit once kept 3.5 to 8 MB: the twelve rounds after the fourth would keep well over 100 MB.
[ $((last - settled)) -lt 48 ] && ok "memory levels off: $settled MB after $warm rounds, $last MB after $rounds" ||
  fail "memory grows: $settled MB after $warm rounds, $last MB after $rounds"
finish
