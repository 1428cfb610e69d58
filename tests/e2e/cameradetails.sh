#!/usr/bin/env bash
# A camera's details window as an operator reaches it, in each of the three languages:
# Configuration, the Camera page, the camera edited (a double click on its row), "Advanced".
# Every page of the window is visited (a fish-eye camera, so the Display page is offered too;
# its live previews play an RTSP test peer), a page not built yet says so, and on the Video
# page a click on the brightness slider and Apply reach the camera: the simulator holds the new
# brightness. Esc closes the window and gives the camera dialog back.
# Usage: cameradetails.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"

stream=$(rtsp_peer h264) || { echo "FAIL: no RTSP peer"; exit 1; }
host=$(camera_sim "$stream") || { echo "FAIL: the camera simulator did not start"; exit 1; }
ready=$(grep -l "" "$work"/sim.*/ready | head -1)
control="http://$host:$(jq -r .cgi "$ready")"
docs() { curl -s -X POST --data-binary "$1" "$control/__sim/docs" >/dev/null; }
state() { curl -s "$control/__sim/state"; }
# A fish-eye camera (the Display page), with its second stream playing the peer too.
docs '{"GetIPCameraCapability":{"FishEyeSupport":1},"GetVideoStreamsCapability":{"StreamInfos":{"StreamInfo":[
  {"StreamID":1,"MaxFPS":30,"MaxGOP":120,"URL":"'"$stream"'","SupportCodec":["H264"],"SupportResolution":["640x480"],
   "SupportRateControl":["CBR"],"SupportVbrQuality":["Good"],"SupportCbrBitrate":["1 Mbps"]},
  {"StreamID":2,"MaxFPS":30,"MaxGOP":120,"URL":"'"$stream"'","SupportCodec":["H264"],"SupportResolution":["640x480"],
   "SupportRateControl":["CBR"],"SupportVbrQuality":["Good"],"SupportCbrBitrate":["1 Mbps"]}]}}}'
add_camera Gate "$host" 1
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

W=1600 H=900
tool_y=$((12 + 12 + 32))
config_x=$((W - 360 + 178 + 25))
# The configuration window (1024 x 640, centred): its Camera entry, the camera box's first row.
cx=$(((W - 1024) / 2)) cy=$(((H - 640) / 2))
camera_entry_x=$((cx + 90)) camera_entry_y=$((cy + 50 + 38 * 3 + 19))
first_row_x=$((cx + 200 + 258 + 100)) first_row_y=$((cy + 48 + 12 + 28 + 30))
# The details window (1048 x 712, centred): its side menu's entries from y 52, 30 px each, a
# heading 28 px and 8 px before it; with a fish-eye camera: System, [Media], Display, Video,
# Image, Privacy, Audio, [Event Management], Event Control, ...
dx=$(((W - 1048) / 2)) dy=$(((H - 712) / 2))
menu_x=$((dx + 8 + 98))
menu_y() { echo $((dy + 52 + $1 + 14)); }
system_y=$(menu_y 0) display_y=$(menu_y 66) video_y=$(menu_y 96) image_y=$(menu_y 126)
privacy_y=$(menu_y 156) audio_y=$(menu_y 186) events_y=$(menu_y 252)
# The page area starts at (212, 48) of the window.
px=$((dx + 212)) py=$((dy + 48))
page_area=830x626+$px+$py
page_look() { import -display "$DISPLAY" -window root -crop "$page_area" +repage "$work/$1.png" 2>/dev/null; }
differs() { compare -metric AE -fuzz 5% "$work/$1.png" "$work/$2.png" null: 2>&1 | awk '{print int($1)}'; }

round=0
for lang in 1033 2052 1028; do
  round=$((round + 1))
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
  case $lang in
    1033) config=Configuration edit='Edit Camera' advanced='Advanced settings' ;;
    2052) config=设置 edit=编辑摄像机 advanced=高级设置 ;;
    *) config=設定 edit=編輯攝影機 advanced=進階設定 ;;
  esac
  start
  if [ $round = 1 ]; then
    first_login 'Secret123' || { fail "no main window ($lang)"; shot "$lang-failed"; finish; }
  else
    login=$(window '^Trelo Login$' 30) || { fail "no login window ($lang)"; finish; }
    focus "$login"; xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Secret123'; xdotool key Return
    gone '^Trelo Login$' 10 || { fail "no login ($lang)"; shot "$lang-failed"; finish; }
  fi
  sleep 1.5

  click $config_x $tool_y
  window "^$config\$" 5 >/dev/null || { fail "$lang: no configuration window"; shot "$lang-failed"; finish; }
  sleep 0.8
  click $camera_entry_x $camera_entry_y; sleep 0.8
  click $first_row_x $first_row_y
  xdotool click --repeat 2 --delay 80 1; sleep 0.5
  if ! dlg=$(window "^$edit\$" 5); then
    fail "$lang: a double click did not open the camera dialog"; shot "$lang-failed"; finish
  fi
  # It reads the camera first; "Advanced" is the last button of its actions row.
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
  shot "$lang-0-edit-camera"
  click $((X + WIDTH - 70)) $((Y + HEIGHT - 36 - 12 - 34 - 10 - 18))
  if ! win=$(window "^$advanced\$" 5); then
    fail "$lang: Advanced did not open the details window"; shot "$lang-failed"; finish
  fi
  ok "$lang: Configuration, Camera, Edit, Advanced open the details window"
  sleep 1
  shot "$lang-1-system"
  page_look system

  n=2
  for page in display:$display_y video:$video_y image:$image_y privacy:$privacy_y audio:$audio_y; do
    name=${page%%:*} y=${page#*:}
    click $menu_x "$y"; sleep 2
    shot "$lang-$n-$name"; n=$((n + 1))
    page_look "$name"
    [ "$(differs system "$name")" -gt 2000 ] && ok "$lang: the $name page shows" || fail "$lang: the $name page did not show"
  done
  # A page not built yet says so in the notice strip along the window's bottom.
  strip=1046x34+$((dx + 1))+$((dy + 712 - 37))
  import -display "$DISPLAY" -window root -crop "$strip" +repage "$work/strip-before.png" 2>/dev/null
  click $menu_x "$events_y"; sleep 1
  shot "$lang-$n-not-built"
  import -display "$DISPLAY" -window root -crop "$strip" +repage "$work/strip-after.png" 2>/dev/null
  [ "$(compare -metric AE -fuzz 5% "$work/strip-before.png" "$work/strip-after.png" null: 2>&1 | awk '{print int($1)}')" -gt 200 ] &&
    ok "$lang: a page not built yet says so" || fail "$lang: the notice strip stayed as it was"

  # The Video page: a click on the brightness slider right of its handle, then Apply.
  click $menu_x "$video_y"; sleep 2
  before=$(state | jq '.docs.GetCameraSettings.CameraSettings.Brightness')
  click $((px + 612)) $((py + 265))
  sleep 1
  click $((px + 830 - 16 - 40)) $((py + 626 - 12 - 14))
  sleep 2
  shot "$lang-$((n + 1))-video-applied"
  after=$(state | jq '.docs.GetCameraSettings.CameraSettings.Brightness')
  [ "$after" != "$before" ] && [ "$after" -gt "$before" ] && ok "$lang: the camera holds the new brightness ($after)" ||
    fail "$lang: the camera's brightness stayed $after"
  [ "$(state | jq '[.sets[] | select(.name == "SetOSDSettings" and .applied)] | length')" -ge "$round" ] &&
    ok "$lang: Apply stored the overlay" || fail "$lang: Apply sent no overlay"

  xdotool key Escape; sleep 1
  gone "^$advanced\$" 5 && ok "$lang: Esc closes the details window" || fail "$lang: the details window stays"
  if window "^$edit\$" 2 >/dev/null; then
    focus "$dlg"; xdotool key Escape; sleep 0.5
    gone "^$edit\$" 5 && ok "$lang: the camera dialog takes keys again" || fail "$lang: the camera dialog stays disabled"
  fi
  xdotool key Escape; sleep 0.8
  gone "^$config\$" 5 || fail "$lang: the configuration window stays"
  shot "$lang-$((n + 2))-closed"
  # Exit through the toolbar, so that the watchdog does not start it again.
  click $((W - 360 + 286 + 25)) $tool_y
  if ask=$(window '^Trelo$' 5); then timeout 10 xdotool windowfocus --sync "$ask"; xdotool key Return; fi
  for i in $(seq 50); do kill -0 "$trelo_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$trelo_pid" 2>/dev/null && { kill -9 "$trelo_pid"; fail "$lang: the program did not end"; }
  trelo_pid=""
done
finish
