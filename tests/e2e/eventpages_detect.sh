# The camera details window's detection pages as an operator uses them: Motion Detection (a
# window ticked on the live preview, its sensitivity bar moved, Apply), Tampering Detection
# (the OSD prompt and the sensitivity bar, Apply) and Audio Detection (the alarm level, Apply);
# each shown, looked at and what the camera got read back from the simulator.
#
# Not a scenario of its own: eventpages.sh sources it after lib.sh, opens the details window on
# a camera of the simulator and calls eventpages_detect with the language. It uses what that
# scenario sets:
#   control                         the simulator's control address (http://HOST:CGI-PORT)
# Each page's steps stand alone too, with that passed in:
#   detect_motion_page LANG CONTROL_URL   (and _tampering_, _audio_)
# The controls are found by name (tests/e2e/lib.sh): the side menu's entries
# (cameraDetailsMenu/ctl309, 310, 311), each page (camPage139 Motion, camPage140 Tampering,
# camPage142 Audio Detection) with its boxes, bars and Apply (ctl1). A click on a bar lands
# at a point inside it, left or right of its handle, 5 px from its top: the groove runs along
# the top (the ticks below it take no click). shot, click_named, ok and fail come from lib.sh.

# What the simulator was last sent by that name, as jq reads it ("null" when nothing).
detect_last_set() { curl -s "$1/__sim/state" | jq -c "[.sets[] | select(.name == \"$2\")] | last | .body"; }
# How many sets by that name the simulator took.
detect_sets() { curl -s "$1/__sim/state" | jq "[.sets[] | select(.name == \"$2\")] | length"; }
# Opens a page from the side menu and waits for its Apply.
detect_open() {  # menu-entry page-id
  click_named "cameraDetailsMenu/ctl$1" && wait_named "camPage$2/ctl1" 10
}
# Clicks Apply and waits up to 10 s for one more set by that name to reach the simulator.
detect_apply() {  # page-id control set-name
  local before i; before=$(detect_sets "$2" "$3")
  click_named "camPage$1/ctl1"
  for i in $(seq 50); do [ "$(detect_sets "$2" "$3")" -gt "$before" ] && return 0; sleep 0.2; done; return 1
}

detect_motion_page() {  # lang control
  local lang=$1 control=$2 body was
  was=$(curl -s "$control/__sim/state" | jq '.docs.GetMotionDetectionSettings.MotionDetection.MotionBlock[1].Enable | if . == true or . == 1 then 1 else 0 end')
  detect_open 309 139
  shot "$lang-motion"
  # The second window's box under the preview, its bar near its right end (right of the
  # handle: one step up), then Apply beside the note.
  click_named camPage139/ctl339 8 c
  # The bar takes clicks while its window is on (an earlier round may have left it on, and
  # the box turned it off).
  case $(probe "where camPage139/ctl344") in ok*) click_named camPage139/ctl344 -12 5 ;; esac
  shot "$lang-motion-window2"
  detect_apply 139 "$control" SetMotionDetectionSettings
  body=$(detect_last_set "$control" SetMotionDetectionSettings)
  echo "$body" | jq -e '.MotionDetection.MotionBlock | length == 3' >/dev/null &&
    ok "$lang: Motion Detection: Apply sent the three windows" || fail "$lang: Motion Detection sent $body"
  # The box turns window 2 on (or off, when an earlier round left it on), with its rectangle.
  echo "$body" | jq -e ".MotionDetection.MotionBlock[1].Enable == $((1 - was)) and .MotionDetection.MotionBlock[1].width > 0" \
    >/dev/null && ok "$lang: window 2 ticked on the preview is sent" || fail "$lang: window 2 was not sent: $body"
}

detect_tampering_page() {  # lang control
  local lang=$1 control=$2 body
  detect_open 310 140
  shot "$lang-tampering"
  # The prompt's "Enable" and the bar near its right end (right of its handle), then Apply.
  click_named camPage140/ctl528 8 c
  click_named camPage140/ctl531 -12 5
  shot "$lang-tampering-changed"
  detect_apply 140 "$control" SetTamperingDetectionSettings
  body=$(detect_last_set "$control" SetTamperingDetectionSettings)
  echo "$body" | jq -e '.ShowHintEnable == true and (.Sensitivity | type == "number")' >/dev/null &&
    ok "$lang: Tampering Detection: Apply sent the prompt and the sensitivity" || fail "$lang: tampering sent $body"
}

detect_audio_page() {  # lang control
  local lang=$1 control=$2 body
  detect_open 311 142
  shot "$lang-audio-detection"
  # The bar a quarter along, left of its handle at the right end: one step down.
  locate camPage142/ctl531 && click_named camPage142/ctl531 $((named_w / 4)) 5
  detect_apply 142 "$control" SetAudioStreamSettings
  body=$(detect_last_set "$control" SetAudioStreamSettings)
  echo "$body" | jq -e '.AudioStreamSettings.AlarmLevel | type == "number"' >/dev/null &&
    ok "$lang: Audio Detection: Apply sent the alarm level" || fail "$lang: audio detection sent $body"
}

# The three pages in one language.
eventpages_detect() {  # lang
  detect_motion_page "$1" "$control"
  detect_tampering_page "$1" "$control"
  detect_audio_page "$1" "$control"
}
