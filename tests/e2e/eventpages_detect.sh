#!/usr/bin/env bash
# The camera details window's detection pages as an operator uses them: Motion Detection (a
# window ticked on the live preview, its sensitivity bar moved, Apply), Tampering Detection
# (the OSD prompt and the sensitivity bar, Apply) and Audio Detection (the alarm level, Apply);
# each shown, looked at and what the camera got read back from the simulator.
#
# Sourced by the event pages' scenario (eventpages.sh) once the details window is open, one call
# per page and language; run on its own, it opens the window itself in the three languages.
#   detect_motion_page LANG MENU_X MENU_Y PAGE_X PAGE_Y CONTROL_URL
#   detect_tampering_page LANG MENU_X MENU_Y PAGE_X PAGE_Y CONTROL_URL
#   detect_audio_page LANG MENU_X MENU_Y PAGE_X PAGE_Y CONTROL_URL
# MENU_Y is the page's side-menu entry, PAGE_X/PAGE_Y the top-left corner of the page area
# (the window's (212, 48)); shot, click, ok and fail come from lib.sh.
# Usage on its own: eventpages_detect.sh BIN_DIR SOURCE_DIR SHOTS_DIR

# What the simulator was last sent by that name, as jq reads it ("null" when nothing).
detect_last_set() { curl -s "$1/__sim/state" | jq -c "[.sets[] | select(.name == \"$2\")] | last | .body"; }

detect_motion_page() {  # lang menu_x menu_y px py control
  local lang=$1 px=$4 py=$5 control=$6 body was
  was=$(curl -s "$control/__sim/state" | jq '.docs.GetMotionDetectionSettings.MotionDetection.MotionBlock[1].Enable | if . == true or . == 1 then 1 else 0 end')
  click "$2" "$3"; sleep 2.5
  shot "$lang-motion"
  # The second window's box under the 452-pixel preview, its bar right of the handle (one step
  # up), then Apply beside the note.
  click $((px + 309)) $((py + 501))
  sleep 0.8
  click $((px + 470)) $((py + 523))
  sleep 0.5
  shot "$lang-motion-window2"
  click $((px + 769)) $((py + 550))
  sleep 2
  body=$(detect_last_set "$control" SetMotionDetectionSettings)
  echo "$body" | jq -e '.MotionDetection.MotionBlock | length == 3' >/dev/null &&
    ok "$lang: Motion Detection: Apply sent the three windows" || fail "$lang: Motion Detection sent $body"
  # The box turns window 2 on (or off, when an earlier round left it on), with its rectangle.
  echo "$body" | jq -e ".MotionDetection.MotionBlock[1].Enable == $((1 - was)) and .MotionDetection.MotionBlock[1].width > 0" \
    >/dev/null && ok "$lang: window 2 ticked on the preview is sent" || fail "$lang: window 2 was not sent: $body"
}

detect_tampering_page() {  # lang menu_x menu_y px py control
  local lang=$1 px=$4 py=$5 control=$6 body
  click "$2" "$3"; sleep 1.5
  shot "$lang-tampering"
  # The prompt's "Enable" and the bar right of its handle in the group's two rows, then Apply.
  click $((px + 266)) $((py + 50))
  click $((px + 560)) $((py + 78))
  sleep 0.5
  shot "$lang-tampering-changed"
  click $((px + 830 - 16 - 40)) $((py + 626 - 12 - 14))
  sleep 2
  body=$(detect_last_set "$control" SetTamperingDetectionSettings)
  echo "$body" | jq -e '.ShowHintEnable == true and (.Sensitivity | type == "number")' >/dev/null &&
    ok "$lang: Tampering Detection: Apply sent the prompt and the sensitivity" || fail "$lang: tampering sent $body"
}

detect_audio_page() {  # lang menu_x menu_y px py control
  local lang=$1 px=$4 py=$5 control=$6 body
  click "$2" "$3"; sleep 1.5
  shot "$lang-audio-detection"
  # The bar left of its handle at the right end (a camera's 50 shows there): one step down.
  click $((px + 300)) $((py + 46))
  sleep 0.5
  click $((px + 830 - 16 - 40)) $((py + 626 - 12 - 14))
  sleep 2
  body=$(detect_last_set "$control" SetAudioStreamSettings)
  echo "$body" | jq -e '.AudioStreamSettings.AlarmLevel | type == "number"' >/dev/null &&
    ok "$lang: Audio Detection: Apply sent the alarm level" || fail "$lang: audio detection sent $body"
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

# ---------------------------------------------------------------- on its own
source "$(dirname "$0")/lib.sh"
stream=$(rtsp_peer h264) || { echo "FAIL: no RTSP peer"; exit 1; }
host=$(camera_sim "$stream") || { echo "FAIL: the camera simulator did not start"; exit 1; }
ready=$(grep -l "" "$work"/sim.*/ready | head -1)
control="http://$host:$(jq -r .cgi "$ready")"
add_camera Gate "$host" 1

W=1600 H=900
tool_y=56
cx=$(((W - 1024) / 2)) cy=$(((H - 640) / 2))
dx=$(((W - 1048) / 2)) dy=$(((H - 712) / 2))
menu_x=$((dx + 8 + 98))
# Without a fish-eye camera: System, [Media], Video, Image, Privacy, Audio, [Event Management],
# Event Control, Motion Detection, Tampering Detection, Audio Detection, ...
menu_y() { echo $((dy + 52 + $1 + 14)); }
px=$((dx + 212)) py=$((dy + 48))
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
    focus "$login"; xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Secret123'
    xdotool key Return
    gone '^Trelo Login$' 10 || { fail "no login ($lang)"; shot "$lang-failed"; finish; }
  fi
  sleep 1.5
  click $((W - 360 + 178 + 25)) $tool_y
  window "^$config\$" 5 >/dev/null || { fail "$lang: no configuration window"; shot "$lang-failed"; finish; }
  sleep 0.8
  click $((cx + 90)) $((cy + 50 + 38 * 3 + 19)); sleep 0.8
  click $((cx + 200 + 258 + 100)) $((cy + 48 + 12 + 28 + 30))
  xdotool click --repeat 2 --delay 80 1; sleep 0.5
  dlg=$(window "^$edit\$" 5) || { fail "$lang: no camera dialog"; shot "$lang-failed"; finish; }
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
  click $((X + WIDTH - 70)) $((Y + HEIGHT - 36 - 12 - 34 - 10 - 18))
  window "^$advanced\$" 5 >/dev/null || { fail "$lang: no details window"; shot "$lang-failed"; finish; }
  sleep 1
  detect_motion_page "$lang" $menu_x "$(menu_y 252)" $px $py "$control"
  detect_tampering_page "$lang" $menu_x "$(menu_y 282)" $px $py "$control"
  detect_audio_page "$lang" $menu_x "$(menu_y 312)" $px $py "$control"
  xdotool key Escape; sleep 1
  gone "^$advanced\$" 5 && ok "$lang: Esc closes the details window" || fail "$lang: the details window stays"
  # The camera dialog and the configuration window close with Esc; the program ends through its
  # exit button, so that the watchdog starts nothing again.
  if dlg=$(window "^$edit\$" 2); then focus "$dlg"; xdotool key Escape; sleep 0.5; fi
  xdotool key Escape; sleep 0.8
  exit_program "$lang"
done
finish
