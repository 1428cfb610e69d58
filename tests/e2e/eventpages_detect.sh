# The camera details window's detection pages as an operator uses them: Motion Detection (a
# window ticked on the live preview, its sensitivity bar moved, Apply), Tampering Detection
# (the OSD prompt and the sensitivity bar, Apply) and Audio Detection (the alarm level, Apply);
# each shown, looked at and what the camera got read back from the simulator.
#
# Not a scenario of its own: eventpages.sh sources it after lib.sh, opens the details window on
# a camera of the simulator and calls eventpages_detect with the language. It uses what that
# scenario sets:
#   menu_x                          the side menu's entries' x
#   motion_y tampering_y audio_y    the detection pages' entries' y
#   px py                           the page area's top left (the window's (212, 48))
#   control                         the simulator's control address (http://HOST:CGI-PORT)
# Each page's steps stand alone too, with those passed in:
#   detect_motion_page LANG MENU_X MENU_Y PAGE_X PAGE_Y CONTROL_URL   (and _tampering_, _audio_)
# shot, click, ok and fail come from lib.sh.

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

# The three pages in one language, at the positions eventpages.sh set.
eventpages_detect() {  # lang
  detect_motion_page "$1" "$menu_x" "$motion_y" "$px" "$py" "$control"
  detect_tampering_page "$1" "$menu_x" "$tampering_y" "$px" "$py" "$control"
  detect_audio_page "$1" "$menu_x" "$audio_y" "$px" "$py" "$control"
}
