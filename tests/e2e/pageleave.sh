#!/usr/bin/env bash
# The camera details window with a camera that answers slowly: every page is entered and left
# again at once, and a moment, half a request and a request and a half later, while what the
# page asked of the camera (its settings, a fish-eye mode, its live preview) is still pending.
# The program must live through it, and the window must stay usable. Then Esc in each window
# that opens over another (the camera and user dialogs over Configuration, the camera list over
# the Add Camera dialog, the details window over Edit Camera) closes that one only: the window
# behind stays open and takes input; the details window's notice box takes no Esc at all.
# Usage: pageleave.sh BIN_DIR SOURCE_DIR SHOTS_DIR
# TRELO_E2E_ROUNDS (20) sets the rounds of each (ctest runs 3); run it by hand with 20 beside
# `stress-ng --cpu $((2 * $(nproc)))` to see it under load.
source "$(dirname "$0")/lib.sh"
rounds=${TRELO_E2E_ROUNDS:-20}

stream=$(rtsp_peer h264) || { echo "FAIL: no RTSP peer"; exit 1; }
host=$(camera_sim "$stream") || { echo "FAIL: the camera simulator did not start"; exit 1; }
sim_control "$host"
# A fish-eye camera: the Display page, and the Privacy and Motion pages' settings read again and
# the fish-eye mode set while the page is open.
fisheye_camera "$stream"
add_camera Gate "$host" 1
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

# Every request the camera gets waits $1 seconds before its answer.
slow() { curl -s -X POST --data-binary '{"rules":[{"path":"*","delay":'"$1"'}]}' "$control/__sim/knobs" >/dev/null; }
alive() { kill -0 "$trelo_pid" 2>/dev/null; }
entry() { click_named "cameraDetailsMenu/ctl$1"; }
# A window's named control is visible and takes input within $2 seconds (10).
usable() { probe_wait "where $1" "${2:-10}" 2>/dev/null; }

camera_details_open 1033 1
pages=(302 303 304 305 306 308 309 310 311 312 315 316 317 301)
delays=(0 0.3 0.9 1.6)
slow 0.6
crashed=
for round in $(seq "$rounds"); do
  after=${delays[$((round % ${#delays[@]}))]}
  for item in "${pages[@]}"; do
    entry "$item" || break 2
    [ "$after" = 0 ] || sleep "$after"
    # Left for the next one at once: System, or Video when System itself was entered.
    if [ "$item" = 301 ]; then entry 303; else entry 301; fi
    alive || { crashed="page $item left after ${after}s in round $round"; break 2; }
  done
done
[ -z "$crashed" ] && ok "every page left during its pending requests, $rounds rounds: the program lives" ||
  { fail "the program ended: $crashed"; shot "leave-crashed"; tail -40 "$shots/trelo.log"; finish; }
slow 0
shot leave-after
usable cameraDetails/ctl103 30 && usable cameraDetailsMenu/ctl303 &&
  ok "the details window takes input after the rounds" || fail "the details window was left disabled"
# The last page shown still does its work once the camera answers quickly again: the Video page
# reads the camera's values and shows them.
entry 303
wait_named camPage136/ctl1 30 && ok "the Video page works after the rounds" || fail "the Video page stays unusable"

# Esc in the details window gives the camera dialog back, and Esc there gives Configuration
# back: one window a key. The same for the dialogs of the Camera and Account pages.
esc_only() {  # front-title behind-title behind-control what
  local front
  front=$(window "^$1\$" 10) || { fail "$4: '$1' did not open"; return 1; }
  focus "$front"; xdotool key Escape
  gone "^$1\$" 5 || { fail "$4: Esc left '$1' open"; return 1; }
  window "^$2\$" 3 >/dev/null || { fail "$4: Esc closed '$2' behind '$1' too"; return 1; }
  usable "$3" || { fail "$4: '$2' was left disabled"; return 1; }
}
# The details window's notice box (the System page's automatic check switched and applied)
# takes no Esc: the key neither closes it nor reaches the details window behind it; Done does.
notice_stays() {  # what
  local notice i
  entry 301 && click_named camPage141/ctl353 8 c && click_named camPage141/ctl396 || return 1
  for i in $(seq 50); do notice=$(notice_window) && break; sleep 0.2; done
  [ -n "$notice" ] || { fail "$1: Apply on the System page showed no notice"; return 1; }
  wait_named CConvertNotify/ctl203 10 || return 1
  focus "$notice"; xdotool key Escape; settle 0.5
  notice_window >/dev/null || { fail "$1: Esc closed the notice"; return 1; }
  window "^$advanced\$" 1 >/dev/null || { fail "$1: Esc on the notice closed the details window"; return 1; }
  click_named CConvertNotify/ctl203 || return 1
  for i in $(seq 25); do notice_window >/dev/null || break; sleep 0.2; done
  notice_window >/dev/null && { fail "$1: Done left the notice open"; return 1; }
  usable cameraDetailsMenu/ctl303 || { fail "$1: the details window was left disabled"; return 1; }
}
escaped=0
for round in $(seq "$rounds"); do
  if [ "$round" -gt 1 ]; then
    click_named CdDevice/ctl235 || break
  fi
  notice_stays "round $round, the notice box" || break
  esc_only "$advanced" "$edit" CdDevice/ctl235 "round $round, the details window" || break
  esc_only "$edit" "$config" page110/ctl206 "round $round, Edit Camera" || break
  # Add Camera, and its camera list over it.
  click_named page110/ctl206 || break
  window "^Add Camera\$" 10 >/dev/null || { fail "round $round: no Add Camera"; break; }
  click_named CdDevice/ctl224 || break
  esc_only "Camera List" "Add Camera" CdDevice/ctl224 "round $round, the camera list" || break
  esc_only "Add Camera" "$config" page110/ctl206 "round $round, Add Camera" || break
  # A camera group's dialog.
  click_named page110/ctl203 || break
  esc_only "Add Camera Group" "$config" page110/ctl203 "round $round, Add Camera Group" || break
  # The Account page's user dialog.
  click_named CdConfig/obj309 && click_named page114/ctl239 || break
  esc_only "Add User Profile" "$config" page114/ctl239 "round $round, Add User Profile" || break
  click_named CdConfig/obj305 && wait_named page110/ctl209 10 || break
  # The camera dialog again, for the next round's details window.
  click_item page110/ctl209 Gate 2
  window "^$edit\$" 10 >/dev/null || { fail "round $round: no Edit Camera"; break; }
  wait_named CdDevice/ctl235 30 || break
  escaped=$round
done
[ "$escaped" = "$rounds" ] && ok "Esc closed the window in front only, $rounds rounds"
shot esc-after
# The details window opens usable after all that.
click_named CdDevice/ctl235
window "^$advanced\$" 10 >/dev/null && usable cameraDetails/ctl103 10 && usable cameraDetailsMenu/ctl303 &&
  ok "the details window opens and takes input" || { fail "the details window opens greyed out"; shot esc-greyed; }
alive && ok "the program lives" || fail "the program ended"
finish
