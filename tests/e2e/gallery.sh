#!/usr/bin/env bash
# A gallery of every window an operator reaches from the main window, in each of the three
# languages, on the screen size given (1280x800 unless told): the login, the main window and its
# full screen, every page of the configuration window, the account dialog (empty, then with its
# OK's complaint), the group and camera dialogs, the found-camera list of "Discovery" (nothing
# answers here), the question a camera's Delete asks, the camera dialog on a camera of the
# simulator and every page of its details window (on the larger screen its first page only), the
# multi-monitor dialog, the e-map, playback and the exit question. Each is opened by its
# controls' names, screenshotted into the scenario's folder and must be dark and whole on the
# screen. The languages (their LCIDs) are the fifth argument, all three unless told: a test run
# starts one scenario per language, side by side.
# Usage: gallery.sh BIN_DIR SOURCE_DIR SHOTS_DIR [WIDTHxHEIGHT [LANGUAGES]]
# TRELO_E2E_ALL_DETAILS=1 looks at every details page on a larger screen too.
size=${4:-1280x800}
languages=${5:-1033 2052 1028}
xvfb_screens="-screen 0 ${size}x24"
source "$(dirname "$0")/lib.sh"
W=${size%x*} H=${size#*x}

stream=$(rtsp_peer h264) || { echo "FAIL: no RTSP peer"; exit 1; }
host=$(camera_sim "$stream") || { echo "FAIL: the camera simulator did not start"; exit 1; }
add_camera Gate "$host" 1
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

# A window's title in the round's language, from the client's own texts (res/strings.tsv, the
# row named $1).
title() { awk -F'\t' -v name="$1" -v col="$column" '$NF == name { print $col; exit }' "$src/res/strings.tsv"; }
# Whether a window lies whole on the screen.
on_screen() {  # what window
  eval "$(xdotool getwindowgeometry --shell "$2" 2>/dev/null)"
  [ "${X:--1}" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le $W ] && [ $((Y + HEIGHT)) -le $H ] &&
    ok "$1 is whole on the ${W}x$H screen" || fail "$1 at ${X:-?},${Y:-?} ${WIDTH:-?}x${HEIGHT:-?} leaves the ${W}x$H screen"
}
# Looks at a window and checks it stays on the screen.
gallery() {  # name window
  looked "$lang-$1" "$2"
  on_screen "$lang-$1" "$2"
}
# A dialog opened by a named control (its title by text name), looked at, and closed with Esc.
dialog() { esc_dialog "$1" "$2" "$(title "$3")" gallery; }  # name control title-name
# A window a button of the main window opens, looked at (or only shot) and closed by its own
# button.
toolbar_window() {  # name button title-or-@window-name close look|shot
  local w
  click_named "$2" || return 1
  case $3 in @*) w=$(window_of "${3#@}" 10) ;; *) w=$(window "^$3\$" 10) ;; esac ||
    { fail "$lang: $2 opened no '$3'"; shot "$lang-$1-failed"; return 1; }
  wait_named "$4" 10
  painted
  if [ "$5" = look ]; then gallery "$1" "$w"; else shot "$lang-$1"; on_screen "$lang-$1" "$w"; fi
  click_named "$4"
  case $3 in @*) closed "${3#@}" 5 ;; *) gone "^$3\$" 5 ;; esac || fail "$lang: '$3' stays open"
}
# A dialog's Esc may reach the configuration window under it once the dialog is gone: it is
# opened again on the page given.
config_again() {  # entry page
  if ! window "^$config\$" 1 >/dev/null; then
    click_named CdMain/obj303
    cfg=$(window "^$config\$" 10) || { fail "$lang: the configuration window did not open again"; finish; }
  fi
  click_named "CdConfig/obj$1" && wait_named "$2" 10
}
# The details window's notice box: the System page's automatic firmware check switched and
# applied (no firmware file: the answer is the check's). Looked at, then closed by its close
# object in the first round and by Done in the others.
notice_box() {
  local box i
  # The check at its box (the widget is wider than what it draws); Apply takes a click once
  # the check is switched.
  click_named camPage141/ctl353 8 c && click_named camPage141/ctl396 || return 1
  for i in $(seq 50); do box=$(notice_window) && break; sleep 0.2; done
  [ -n "$box" ] || { fail "$lang: Apply on the System page showed no notice"; shot "$lang-10-notice-failed"; return 1; }
  wait_named CConvertNotify/ctl203 10 || return 1
  painted
  gallery 10-details-301-notice "$box"
  if [ $round = 1 ]; then click_named CConvertNotify/ctl204; else click_named CConvertNotify/ctl203; fi
  for i in $(seq 25); do notice_window >/dev/null || return 0; sleep 0.2; done
  fail "$lang: the notice box stays"
}
# A page shown by its menu entry: the page's widget is visible, then it is looked at.
page() {  # name entry page window
  click_named "$2" || return 1
  wait_named "$3" 10 || return 1
  painted
  gallery "$1" "$4"
}

round=0
for lang in $languages; do
  round=$((round + 1))
  case $lang in 1033) column=3 ;; 2052) column=4 ;; *) column=5 ;; esac
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
  start
  login=$(window '^Trelo Login$' 30) || { fail "$lang: no login window"; shot "$lang-failed"; finish; }
  painted
  gallery 01-login "$login"
  type_login "$login" $((round == 1)) Secret123
  main=$(main_after_login 15) || { fail "$lang: no main window"; shot "$lang-failed"; finish; }
  wait_named CdMain/obj303 10
  painted
  gallery 02-main "$main"
  # Full screen (its hint how to leave it), then Esc. The hint fades in over a moment: the
  # screenshot waits for it.
  click_named CdMain/obj202; sleep 1
  gallery 02-full-screen "$main"
  focus "$main"; xdotool key Escape; settle 0.5

  # ---- the configuration window, page by page, and the dialogs of its pages
  config=$(title kConfiguration)
  click_named CdMain/obj303
  cfg=$(window "^$config\$" 10) || { fail "$lang: no configuration window"; shot "$lang-failed"; finish; }
  for e in 301:109:system 302:149:general 303:150:video 305:110:camera 309:114:account 310:115:recording 312:117:logview; do
    IFS=: read -r item id name <<<"$e"
    page "03-config-$name" "CdConfig/obj$item" "page$id" "$cfg"
  done

  # Account: Add, then OK on the empty form (its strip names the empty field), Esc.
  click_named CdConfig/obj309; wait_named page114 10
  t=$(title kAddUserProfile)
  click_named page114/ctl239
  if acct=$(window "^$t\$" 10); then
    painted
    gallery 04-add-user "$acct"
    click_named CdUserAcct/ctl1; painted
    gallery 05-add-user-empty "$acct"
    xdotool windowfocus --sync "$acct" 2>/dev/null; xdotool key Escape
    gone "^$t\$" 5 || fail "$lang: Esc left the account dialog open"
  else
    fail "$lang: no account dialog"; shot "$lang-04-failed"
  fi

  # Camera: the group dialog; the camera dialog and its Discovery list.
  config_again 305 page110
  dialog 06-add-group page110/ctl203 kAddCameraGroup
  config_again 305 page110
  t=$(title kAddCamera)
  click_named page110/ctl206
  if dlg=$(window "^$t\$" 10); then
    painted
    gallery 07-add-camera "$dlg"
    dialog 07-camera-list CdDevice/ctl224 kCameraList
    xdotool windowfocus --sync "$dlg" 2>/dev/null; xdotool key Escape
    gone "^$t\$" 5 || fail "$lang: Esc left the camera dialog open"
  else
    fail "$lang: no camera dialog"; shot "$lang-07-failed"
  fi

  # A message box: Delete asks first; its default answer, No, keeps the camera.
  config_again 305 page110
  click_item page110/ctl209 Gate
  click_named page110/ctl207
  if box=$(box_saying "$(says 11013 $lang)" 5); then
    painted
    gallery 08-delete-question "$box"
    focus "$box"; xdotool key Return
    gone '^Trelo$' 5 || fail "$lang: the delete question stays"
  else
    fail "$lang: Delete asked nothing"; shot "$lang-08-failed"
  fi
  [ "$(sql "select count(*) from Device;")" = 1 ] || fail "$lang: No deleted the camera"

  # The camera of the simulator edited, then Advanced: every page of its details window.
  config_again 305 page110
  t=$(title kEditCamera)
  click_item page110/ctl209 Gate 2
  if dlg=$(window "^$t\$" 10); then
    # It reads the camera first; Advanced takes clicks once the answer is in.
    wait_named CdDevice/ctl235 20
    painted
    gallery 09-edit-camera "$dlg"
    adv=$(title kAdvancedSettings)
    # The details window is of a fixed size: its pages are looked at on the small screen, where
    # they could be cut off; the larger screen only checks that it opens whole, unless
    # TRELO_E2E_ALL_DETAILS=1 asks for every page there too.
    [ "$W" -le 1280 ] || [ "${TRELO_E2E_ALL_DETAILS:-0}" = 1 ] && details_pages="301:141:system 303:136:video 304:137:image 305:138:privacy 306:151:audio
      308:144:event-control 309:139:motion 310:140:tampering 311:142:audio-detection 312:143:event-action
      315:145:mail 316:146:network-storage 317:147:ftp" || details_pages="301:141:system"
    click_named CdDevice/ctl235
    if win=$(window "^$adv\$" 10); then
      for e in $details_pages; do
        IFS=: read -r item id name <<<"$e"
        page "10-details-$item-$name" "cameraDetailsMenu/ctl$item" "camPage$id" "$win"
        [ "$item" = 301 ] && notice_box
      done
      xdotool windowfocus --sync "$win" 2>/dev/null; xdotool key Escape
      gone "^$adv\$" 5 || fail "$lang: Esc left the details window open"
    else
      fail "$lang: Advanced opened no details window"; shot "$lang-10-failed"
    fi
    xdotool windowfocus --sync "$dlg" 2>/dev/null; xdotool key Escape
    gone "^$t\$" 5 || fail "$lang: Esc left the camera dialog open"
  else
    fail "$lang: a double click on the camera opened no dialog"; shot "$lang-09-failed"
  fi
  if window "^$config\$" 1 >/dev/null; then
    xdotool windowfocus --sync "$cfg" 2>/dev/null; xdotool key Escape
    gone "^$config\$" 5 || fail "$lang: Esc left the configuration window open"
  fi

  # ---- the main window's other windows
  dialog 11-multi-screen CdMain/obj304 kMultiScreen
  # The e-map's map is a picture of the operator's: only its frame is the client's, so it is shot,
  # not judged.
  toolbar_window 12-emap CdMain/obj301 "$(title kEmap)" CdEmap/obj103 shot
  toolbar_window 13-playback CdMain/obj302 @playbackWindow playbackWindow/ctl8 look

  # ---- the exit question, then the end
  click_named CdMain/obj305
  if ask=$(window_of CdLogout 5); then
    painted
    gallery 14-exit-question "$ask"
    focus "$ask"; xdotool key Return
  else
    fail "$lang: no exit question"; shot "$lang-14-failed"
  fi
  program_ended "$lang"
done

finish
