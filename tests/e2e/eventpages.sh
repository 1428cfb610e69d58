#!/usr/bin/env bash
# A camera's event pages as an operator reaches them, in each of the three languages:
# Configuration, the Camera page, the camera edited (a double click on its row), "Advanced",
# then every entry of the window's Event Management and Event Server groups. On the Event
# Control page a rule is added through the editor in the first language ("Front door", every
# day, all day) and edited in the second (named "Back door", Monday only): the simulator holds
# each. The editor is opened on that rule and left with Cancel in the third.
# The detection pages and the event-server pages bring their own steps in eventpages_detect.sh
# and eventpages_mail.sh beside this file: each defines a function (eventpages_detect,
# eventpages_mail) that is called with the language once the window shows, and may use the
# positions below (menu_x, menu_y OFFSET, px, py, the helpers of lib.sh and state/docs).
# This file's own steps click by name (tests/e2e/lib.sh): the menu's entries
# (cameraDetailsMenu/ctl<entry>), the rules page's Add and its rows' Edit (camPage144/ctl1,
# edit<row>), the editor's Apply and Cancel (camPage556/ctl1, ctl2).
# Usage: eventpages.sh BIN_DIR SOURCE_DIR SHOTS_DIR
here=$(dirname "$0")
source "$here/lib.sh"
[ -f "$here/eventpages_mail.sh" ] && . "$here/eventpages_mail.sh"
[ -f "$here/eventpages_detect.sh" ] && . "$here/eventpages_detect.sh"

stream=$(rtsp_peer h264) || { echo "FAIL: no RTSP peer"; exit 1; }
host=$(camera_sim "$stream") || { echo "FAIL: the camera simulator did not start"; exit 1; }
sim_control "$host"
rule() { state | jq -c ".docs.GetProfileList.ProfileList.Profile[] | select(.index == $1)"; }
# The camera's own three rules (a schedule, motion and audio), numbered from 1, and seven free slots.
docs "$(jq -cn '{GetProfileList: {GetProfileListResult: "OK", MaxIndex: 10, ProfileList: {Profile: [range(1; 11) as $i |
  {index: $i, isActive: (if $i <= 3 then 1 else 0 end), isEnable: (if $i <= 2 then 1 else 0 end),
   name: (["Schedule", "Motion", "Audio"][$i - 1] // ""), trigger: (if $i <= 3 then $i - 1 else 0 end),
   notification: 4, actionType: (if $i == 1 then 0 else 2 end), storage: (if $i == 1 then 1 else 0 end),
   always: (if $i <= 3 then 1 else 0 end), sHr: 0, sMm: 0, eHr: (if $i <= 3 then 24 else 0 end), eMm: 0,
   dayMask: (if $i <= 3 then "0x1111111" else "0x0000000" end)}]}}}')"
add_camera Gate "$host" 1
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

W=1600 H=900
# The details window (1048 x 712, centred): its side menu's entries from y 52, 30 px each, a
# heading 28 px and 8 px before it; a camera that is not fish-eye: System, [Media], Video, Image,
# Privacy, Audio, [Event Management], Event Control, Motion Detection, Tampering Detection,
# Audio Detection, Event Action, [Event Server], E-Mail, Network storage, FTP.
dx=$(((W - 1048) / 2)) dy=$(((H - 712) / 2))
menu_x=$((dx + 8 + 98))
menu_y() { echo $((dy + 52 + $1 + 14)); }
control_y=$(menu_y 222) motion_y=$(menu_y 252) tampering_y=$(menu_y 282) audio_y=$(menu_y 312)
action_y=$(menu_y 342) mail_y=$(menu_y 408) storage_y=$(menu_y 438) ftp_y=$(menu_y 468)
# The page area (830 x 626) starts at (212, 48) of the window.
px=$((dx + 212)) py=$((dy + 48))
page_area=830x626+$px+$py
# The page area of the details window where it stands now.
find_page_area() { locate cameraDetails && page_area=830x626+$((named_x + 212))+$((named_y + 48)); }
entry() { click_named "cameraDetailsMenu/ctl$1"; }
page_look() { onscreen shot "$work/$1.png" "$page_area"; }
differs() { onscreen differ "$work/$1.png" "$work/$2.png" 5%; }

round=0
for lang in 1033 2052 1028; do
  round=$((round + 1))
  # The event-server steps need the camera's servers set before the camera dialog reads it.
  if declare -F mail_prepare >/dev/null; then mail_prepare; fi
  camera_details_open $lang $round
  find_page_area
  page_look system

  # Event Control: the camera's rules.
  entry 308; sleep 2
  shot "$lang-1-event-rules"
  page_look rules
  [ "$(differs system rules)" -gt 2000 ] && ok "$lang: the event rules page shows" || fail "$lang: no event rules page"

  case $round in
    1)  # Add...: the editor on a new rule, the caret in its name.
      # The page asks the camera simulator; nothing on the screen marks its answer.
      click_named camPage144/ctl1; sleep 1.5
      shot "$lang-2-rule-editor-new"
      xdotool type --delay 40 'Front door'
      xdotool key Tab space Tab space; sleep 0.5   # Every Day, All Day
      shot "$lang-3-rule-editor-filled"
      # The page asks the camera simulator; nothing on the screen marks its answer.
      click_named camPage556/ctl1; sleep 2
      shot "$lang-4-event-rules-added"
      r=$(rule 4)
      [ "$(jq -r '.isActive, .name, .dayMask, .always' <<<"$r" | tr '\n' ' ')" = "1 Front door 0x1111111 1 " ] &&
        ok "$lang: the rule added in the editor is on the camera" || fail "$lang: the camera holds $r"
      page_look rules-added
      [ "$(differs rules rules-added)" -gt 200 ] && ok "$lang: the new rule is listed" || fail "$lang: no new row" ;;
    2)  # Edit on the new rule's row (the fourth): named again, Monday only.
      # The page asks the camera simulator; nothing on the screen marks its answer.
      click_named camPage144/edit3; sleep 1.5
      shot "$lang-2-rule-editor-edit"
      xdotool key ctrl+a; xdotool type --delay 40 'Back door'
      xdotool key Tab space Tab space; sleep 0.5   # Every Day off, Monday on
      shot "$lang-3-rule-editor-changed"
      # The page asks the camera simulator; nothing on the screen marks its answer.
      click_named camPage556/ctl1; sleep 2
      shot "$lang-4-event-rules-edited"
      r=$(rule 4)
      [ "$(jq -r '.isActive, .name, .dayMask' <<<"$r" | tr '\n' ' ')" = "1 Back door 0x1000000 " ] &&
        ok "$lang: the edited rule is on the camera" || fail "$lang: the camera holds $r"
      [ "$(state | jq '[.sets[] | select(.name == "SetProfileAction")] | length')" = 0 ] &&
        ok "$lang: Edit deleted nothing" || fail "$lang: a rule action was sent" ;;
    *)  # The editor on the rule, left with Cancel: nothing sent.
      before=$(state | jq '.sets | length')
      # The page asks the camera simulator; nothing on the screen marks its answer.
      click_named camPage144/edit3; sleep 1.5
      shot "$lang-2-rule-editor-edit"
      page_look editor
      [ "$(differs rules editor)" -gt 2000 ] && ok "$lang: the rule editor shows" || fail "$lang: no rule editor"
      # The page asks the camera simulator; nothing on the screen marks its answer.
      click_named camPage556/ctl2; sleep 1.5
      page_look rules-again
      [ "$(differs rules rules-again)" -lt 2000 ] && ok "$lang: Cancel goes back to the rules" || fail "$lang: Cancel stayed"
      [ "$(state | jq '.sets | length')" = "$before" ] && ok "$lang: Cancel sends nothing" || fail "$lang: Cancel sent" ;;
  esac

  # Event Action.
  entry 312; sleep 2
  shot "$lang-5-event-action"
  page_look action
  [ "$(differs rules action)" -gt 2000 ] && ok "$lang: the event action page shows" || fail "$lang: no event action page"

  # The detection and event-server pages: their own steps when present, else a look at each.
  if declare -F eventpages_detect >/dev/null; then eventpages_detect "$lang"
  else
    for page in motion:309 tampering:310 audio:311; do
      # The page asks the camera simulator; nothing on the screen marks its answer.
      entry "${page#*:}"; sleep 1.5; shot "$lang-6-${page%%:*}"
    done
  fi
  if declare -F eventpages_mail >/dev/null; then eventpages_mail "$lang"
  else
    for page in mail:315 storage:316 ftp:317; do
      # The page asks the camera simulator; nothing on the screen marks its answer.
      entry "${page#*:}"; sleep 1.5; shot "$lang-7-${page%%:*}"
    done
  fi

  xdotool key Escape
  gone "^$advanced\$" 5 || fail "$lang: the details window stays"
  if window "^$edit\$" 2 >/dev/null; then focus "$dlg"; xdotool key Escape; gone "^$edit\$" 5; fi
  xdotool key Escape
  gone "^$config\$" 5
  exit_program "$lang"
done
finish
