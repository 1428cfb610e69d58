#!/usr/bin/env bash
# A camera's details window as an operator reaches it, in each of the three languages:
# Configuration, the Camera page, the camera edited (a double click on its row), "Advanced".
# Every page of the window is visited (a fish-eye camera, so the Display page is offered too;
# its live previews play an RTSP test peer), the event rules page shows, and on the Video
# page a click on the brightness slider and Apply reach the camera: the simulator holds the new
# brightness. Esc closes the window and gives the camera dialog back.
# Usage: cameradetails.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"

stream=$(rtsp_peer h264) || { echo "FAIL: no RTSP peer"; exit 1; }
host=$(camera_sim "$stream") || { echo "FAIL: the camera simulator did not start"; exit 1; }
sim_control "$host"
# A fish-eye camera (the Display page), with its second stream playing the peer too.
fisheye_camera "$stream"
add_camera Gate "$host" 1
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

# The details window's controls by name (tests/e2e/lib.sh): its menu's entries
# (cameraDetailsMenu/ctl<entry>: Display 302, Video 303, Image 304, Privacy 305, Audio 306,
# Event Control 308) and the pages they show (camPage<page>), the Video page's brightness slider
# and Apply; its page area from (212, 48).
entry() { click_named "cameraDetailsMenu/ctl$1"; }
find_page_area() { locate cameraDetails && page_area=830x626+$((named_x + 212))+$((named_y + 48)); }
page_look() { onscreen shot "$work/$1.png" "$page_area"; }
differs() { onscreen differ "$work/$1.png" "$work/$2.png" 5%; }
# Waits up to 15 s for the page camPage$1 to be shown and drawn: the page area then differs
# from the first page's look by more than 2000 pixels. Takes the look $2; true when it did.
page_shows() {  # page-id look
  local until=$((SECONDS + 15))
  wait_named "camPage$1" 15 || return 1
  while :; do
    page_look "$2"
    [ "$(differs system "$2")" -gt 2000 ] && return 0
    [ $SECONDS -ge $until ] && return 1
    sleep 0.3
  done
}
# Waits up to 15 s for the simulator's state to answer the jq filter $1 with true.
state_holds() {  # jq-filter
  local until=$((SECONDS + 15))
  while :; do
    [ "$(state | jq "$1")" = true ] && return 0
    [ $SECONDS -ge $until ] && return 1
    sleep 0.3
  done
}

round=0
for lang in 1033 2052 1028; do
  round=$((round + 1))
  camera_details_open $lang $round
  find_page_area
  looked "$lang-1-system" "$win"
  page_look system

  n=2
  # name:menu-entry:page
  for page in display:302:583 video:303:136 image:304:137 privacy:305:138 audio:306:151; do
    IFS=: read -r name item id <<<"$page"
    entry "$item"
    page_shows "$id" "$name" && ok "$lang: the $name page shows" || fail "$lang: the $name page did not show"
    shot "$lang-$n-$name"; n=$((n + 1))
  done
  # The event rules page (its own scenario: eventpages.sh).
  entry 308
  page_shows 144 events && ok "$lang: the event rules page shows" || fail "$lang: no event rules page"
  shot "$lang-$n-event-rules"

  # The Video page: a click on the brightness slider near its right end, right of its handle,
  # then Apply.
  entry 303; sleep 2
  before=$(state | jq '.docs.GetCameraSettings.CameraSettings.Brightness')
  click_named camPage136/ctl324 -12 c
  painted
  click_named camPage136/ctl1
  state_holds ".docs.GetCameraSettings.CameraSettings.Brightness > $before and
    ([.sets[] | select(.name == \"SetOSDSettings\" and .applied)] | length) >= $round"
  shot "$lang-$((n + 1))-video-applied"
  after=$(state | jq '.docs.GetCameraSettings.CameraSettings.Brightness')
  [ "$after" != "$before" ] && [ "$after" -gt "$before" ] && ok "$lang: the camera holds the new brightness ($after)" ||
    fail "$lang: the camera's brightness stayed $after"
  [ "$(state | jq '[.sets[] | select(.name == "SetOSDSettings" and .applied)] | length')" -ge "$round" ] &&
    ok "$lang: Apply stored the overlay" || fail "$lang: Apply sent no overlay"

  xdotool key Escape
  gone "^$advanced\$" 5 && ok "$lang: Esc closes the details window" || fail "$lang: the details window stays"
  if window "^$edit\$" 2 >/dev/null; then
    focus "$dlg"; xdotool key Escape
    gone "^$edit\$" 5 && ok "$lang: the camera dialog takes keys again" || fail "$lang: the camera dialog stays disabled"
  fi
  xdotool key Escape
  gone "^$config\$" 5 || fail "$lang: the configuration window stays"
  shot "$lang-$((n + 2))-closed"
  # Exit through the toolbar, so that the watchdog does not start it again.
  click_named CdMain/obj305
  if ask=$(window_of CdLogout 5); then timeout 10 xdotool windowfocus --sync "$ask"; xdotool key Return; fi
  program_ended "$lang"
done
finish
