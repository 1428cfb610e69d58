#!/usr/bin/env bash
# Every window an operator reaches from the main window and the configuration window, opened,
# closed and opened again in one run of the program: the configuration window and, over it,
# the camera dialogs (Edit Camera, the details window and its rule editor, Add Camera and its
# camera list, the group dialog), the user dialog; the multi-monitor dialog, the e-map with its
# editor and a camera's live pop-up, playback and its export dialog, and the exit question.
# Each round closes every window one way: Esc in the odd rounds, its close button (or Cancel)
# in the even ones. Each window must open usable (the control it is used through takes input),
# a window kept for the next opening must open as it did at first (the details window on
# System, the configuration window on General), and the window behind must take input again
# once it closed. The configuration window is closed and opened again between rounds: what it
# switches off while open must not stay off.
# Usage: reopen.sh BIN_DIR SOURCE_DIR SHOTS_DIR
# TRELO_E2E_ROUNDS (3) sets the rounds; run it by hand beside `stress-ng --cpu $((2 * $(nproc)))`
# to see it under load.
source "$(dirname "$0")/lib.sh"
rounds=${TRELO_E2E_ROUNDS:-3}

# A few seconds of the camera's channel in the archive, for the export dialog.
record=$(dirname "$bin")/tests/playback_record_archive
[ -x "$record" ] || { echo "FAIL: $record is not built"; exit 1; }
TRELO_BIN_DIR=$bin "$record" "$storage" 1 5 >"$shots/record.log" 2>&1 ||
  { echo "FAIL: recording did not succeed: $(tail -3 "$shots/record.log")"; exit 1; }
stream=$(rtsp_peer h264) || { echo "FAIL: no RTSP peer"; exit 1; }
host=$(camera_sim "$stream") || { echo "FAIL: the camera simulator did not start"; exit 1; }
sim_control "$host"
add_camera Gate "$host" 1
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"
# The camera placed on the e-map, for its live pop-up.
gate_id=$(sql "select iInd from Device where sName = 'Gate';")
sql "insert into EmapDevice (iIndDevice, iCenterX, iCenterY) values ($gate_id, 3000, 4500);"

# A window's named control is visible and takes input within $2 seconds (10).
usable() { probe_wait "where $1" "${2:-10}" 2>/dev/null; }
# Closes the window $1 the round's way: Esc on it, or a click on its close control $2. $3 is
# what waits until it is gone (a command and its arguments).
close_it() {  # window close-control gone-command...
  local w=$1 control=$2; shift 2
  if [ "$how" = Esc ]; then focus "$w"; xdotool key Escape; else click_named "$control" || return 1; fi
  "$@"
}
# One window over another: opened by a click on $1, found by its title $2 (or, "@NAME", by the
# control NAME it holds), usable through $3, closed the round's way with its close control $4,
# and then the control $5 of the window behind takes input again. Sets `front` to its id.
# Fails naming the step with $6 and answers false when a step does not hold.
front_window() {  # opener title-or-@control usable-control close-control behind-control what
  local what="$6, round $round ($how)"
  click_named "$1" || { fail "$what: its opener takes no click"; return 1; }
  case $2 in
    @*) front=$(window_of "${2#@}" 15) ;;
    *) front=$(window "^$2\$" 15) ;;
  esac
  [ -n "$front" ] || { fail "$what: did not open"; shot "r$round-$6-failed"; return 1; }
  usable "$3" 30 || { fail "$what: opened with '$3' disabled"; shot "r$round-$6-disabled"; return 1; }
  case $2 in
    @*) close_it "$front" "$4" closed "${2#@}" 10 ;;
    *) close_it "$front" "$4" gone "^$2\$" 10 ;;
  esac || { fail "$what: stays open"; shot "r$round-$6-stays"; return 1; }
  usable "$5" 10 || { fail "$what: closed, the window behind was left disabled ('$5')"; shot "r$round-$6-behind"; return 1; }
  ok "$what: opens usable, closes and gives the window behind back"
}

start
first_login 'Secret123' || { fail "no main window"; shot failed; finish; }
wait_named CdMain/obj303 30

for round in $(seq "$rounds"); do
  if [ $((round % 2)) = 1 ]; then how=Esc; else how=button; fi
  # ---- the configuration window: on General at each opening
  click_named CdMain/obj303
  cfg=$(window '^Configuration$' 15) || { fail "round $round: no configuration window"; shot "r$round-config-failed"; break; }
  usable page149 15 && ok "round $round: the configuration window opens on General" ||
    fail "round $round: the configuration window opens without its General page"

  # ---- the Camera page: Edit Camera, the details window over it, its rule editor
  click_named CdConfig/obj305 && wait_named page110/ctl209 10 || break
  click_item page110/ctl209 Gate 2
  edit=$(window '^Edit Camera$' 15) || { fail "round $round: a double click opened no Edit Camera"; shot "r$round-edit-failed"; break; }
  # It reads the camera first, its controls disabled until the answer.
  wait_named CdDevice/ctl235 30 || { shot "r$round-edit-disabled"; break; }
  click_named CdDevice/ctl235
  if details=$(window '^Advanced settings$' 15) && usable cameraDetails/ctl103 30 && usable cameraDetailsMenu/ctl308 10; then
    usable camPage141 10 && ok "round $round: the details window opens usable, on System" ||
      fail "round $round: the details window opens usable, but not on System"
    # The rule editor (a page of the window, opened with the Event Control page's Add): Cancel
    # leaves it for the rules in the even rounds; in the odd ones Esc closes the whole window
    # while the editor shows, and the next opening must not come back to it.
    click_named cameraDetailsMenu/ctl308
    if wait_named camPage144/ctl1 30 && click_named camPage144/ctl1 && usable camPage556/ctl2 30; then
      ok "round $round: the rule editor opens usable"
      if [ "$how" = button ]; then
        click_named camPage556/ctl2
        usable camPage144/ctl1 30 && ok "round $round: Cancel leaves the rule editor for the rules" ||
          fail "round $round: Cancel left no usable rules page"
      fi
    else
      fail "round $round: the rule editor did not open usable"; shot "r$round-rule-editor-failed"
    fi
    close_it "$details" cameraDetails/ctl103 gone '^Advanced settings$' 10 ||
      { fail "round $round ($how): the details window stays open"; shot "r$round-details-stays"; break; }
    usable CdDevice/ctl235 10 && ok "round $round ($how): the details window closes and gives Edit Camera back" ||
      { fail "round $round ($how): Edit Camera was left disabled"; shot "r$round-edit-left-disabled"; break; }
  else
    fail "round $round: the details window opened disabled"; shot "r$round-details-disabled"; break
  fi
  close_it "$edit" CdDevice/ctl2 gone '^Edit Camera$' 10 || { fail "round $round ($how): Edit Camera stays"; break; }
  usable page110/ctl206 10 || { fail "round $round ($how): Edit Camera closed, the configuration window stays disabled"; break; }

  # ---- Add Camera and its camera list; the group dialog
  click_named page110/ctl206
  add=$(window '^Add Camera$' 15) || { fail "round $round: no Add Camera"; break; }
  front_window CdDevice/ctl224 'Camera List' CdDeviceList/ctl2 CdDeviceList/ctl2 CdDevice/ctl224 camera-list
  close_it "$add" CdDevice/ctl2 gone '^Add Camera$' 10 || { fail "round $round ($how): Add Camera stays"; break; }
  usable page110/ctl206 10 || { fail "round $round ($how): Add Camera closed, the configuration window stays disabled"; break; }
  front_window page110/ctl203 'Add Camera Group' 'Add Camera Group/ctl211' 'Add Camera Group/ctl2' page110/ctl203 group

  # ---- the Account page's user dialog
  click_named CdConfig/obj309 && wait_named page114/ctl239 10 || break
  front_window page114/ctl239 'Add User Profile' CdUserAcct/ctl1 CdUserAcct/ctl2 page114/ctl239 user

  # ---- the configuration window closes and gives the main window back
  close_it "$cfg" CdConfig/obj103 gone '^Configuration$' 10 ||
    { fail "round $round ($how): the configuration window stays"; shot "r$round-config-stays"; break; }
  usable CdMain/obj303 10 || { fail "round $round ($how): the main window stays disabled"; shot "r$round-main-disabled"; break; }

  # ---- the main window's own windows
  front_window CdMain/obj304 @CdMultiScreen CdMultiScreen/ctl202 CdMultiScreen/obj103 CdMain/obj304 multi-screen
  # The e-map, and its editor over it.
  click_named CdMain/obj301
  if map=$(window '^eMAP$' 15) && usable CdEmap/obj131 15; then
    front_window CdEmap/obj131 @CdEmapConfig CdEmapConfig/ctl402 CdEmapConfig/obj103 CdEmap/obj131 emap-editor
    # The camera's live pop-up: its buttons show while the pointer is on the camera.
    if point_in "CdEmap/emapDevice$gate_id" c c; then
      xdotool mousemove "$point_x" "$point_y"
      wait_named "CdEmap/emapDevice${gate_id}Live" 10 &&
        front_window "CdEmap/emapDevice${gate_id}Live" 'CH01 - Gate' livePopup/ctl2 livePopup/ctl2 CdEmap/obj131 live-popup
    fi
    close_it "$map" CdEmap/obj103 gone '^eMAP$' 10 || fail "round $round ($how): the e-map stays"
    usable CdMain/obj301 10 && ok "round $round ($how): the e-map opens usable and gives the main window back" ||
      { fail "round $round ($how): the e-map closed, the main window stays disabled"; shot "r$round-emap-behind"; break; }
  else
    fail "round $round: the e-map did not open usable"; shot "r$round-emap-failed"; break
  fi
  # Playback, and the export dialog over it (the recording made at the start is on its wall).
  click_named CdMain/obj302
  if pb=$(window_of playbackWindow 15) && usable playbackWindow/ctl266 30; then
    front_window playbackWindow/ctl266 'Export Video' exportDialog/ctl203 exportDialog/ctl204 playbackWindow/ctl266 export
    close_it "$pb" playbackWindow/ctl8 closed playbackWindow 10 || fail "round $round ($how): playback stays"
    usable CdMain/obj302 10 && ok "round $round ($how): playback opens usable and gives the main window back" ||
      { fail "round $round ($how): playback closed, the main window stays disabled"; shot "r$round-playback-behind"; break; }
  else
    fail "round $round: playback did not open with its export button usable"; shot "r$round-playback-failed"; break
  fi
  # The exit question, answered no: Esc in every round (it has no close button of its own).
  how=Esc front_window CdMain/obj305 @CdLogout CdLogout/ctl1 - CdMain/obj305 exit-question
  shot "r$round-after"
done
kill -0 "$trelo_pid" 2>/dev/null && ok "the program lives" || fail "the program ended"
exit_program
finish
