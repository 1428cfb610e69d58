#!/usr/bin/env bash
# One look in every window an operator reaches, in each of the three languages: the login, the
# main window, every page of the configuration window, the folder picker (typing /proc/ into it
# leaves it answering, and its "not found" box), the camera and group dialogs, the exit
# question, the multi-monitor dialog, playback and the e-map. Each is screenshotted and must be
# dark: a light system-default form, list or box shows as a bright window and fails.
# Usage: look.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"

# The controls by name (tests/e2e/lib.sh): the main window's tool buttons; the configuration
# window's menu entries (System, General, Video, Camera, Account, Recording, Log View); the
# Video page's first folder button; the Camera page's group Add button, the camera Add button.
emap_x=CdMain/obj301 playback_x=CdMain/obj302 config_x=CdMain/obj303 multi_x=CdMain/obj304 exit_x=CdMain/obj305
# A menu entry, and its page shown and painted (the entry's number : the page's).
entry() {
  local page
  case $1 in 301) page=109 ;; 302) page=149 ;; 303) page=150 ;; 305) page=110 ;; 309) page=114 ;; 310) page=115 ;; 312) page=117 ;; esac
  click_named CdConfig/obj$1 && wait_named page$page 10 && painted
}
pick_folder=page150/ctl237
add_group=page110/ctl203
add_camera_button=page110/ctl206

add_camera Gate 127.0.0.1 1
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

# A window of this program's that is not one of those named: the newest one wider than 300 px
# (min_width=N for another width).
other_window() {  # seconds known-windows...
  local until=$((SECONDS + $1)) w; shift
  while [ $SECONDS -lt $until ]; do
    for w in $(xdotool search --onlyvisible --pid "$trelo_pid" 2>/dev/null | tac); do
      case " $* " in *" $w "*) continue ;; esac
      eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)"
      [ "${WIDTH:-0}" -gt "${min_width:-300}" ] && { echo "$w"; return 0; }
    done
    sleep 0.2
  done; return 1; }

round=0
# Opens the configuration window again when an Esc closed it with a dialog; true when it did.
config_again() {
  window "^$config\$" 1 >/dev/null && return 1
  click_named "$config_x"
  cfg=$(window "^$config\$" 5) || { fail "$lang: the configuration window did not open again"; finish; }
  painted
}
for lang in 1033 2052 1028; do
  round=$((round + 1))
  case $lang in
    1033) config=Configuration add_cam='Add Camera' add_grp='Add Camera Group' multi=Multi-Screen emap=eMAP ;;
    2052) config=设置 add_cam=添加摄像机 add_grp=添加摄像机分组 multi=多屏 emap=电子地图 ;;
    *) config=設定 add_cam=新增攝影機 add_grp=新增攝影機群組 multi=多螢幕 emap=電子地圖 ;;
  esac
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
  start
  login=$(window '^Trelo Login$' 30) || { fail "$lang: no login window"; shot "$lang-failed"; finish; }
  painted
  looked "$lang-01-login" "$login"
  type_login "$login" $((round == 1)) Secret123
  main=$(main_after_login 15) || { fail "$lang: no main window"; shot "$lang-failed"; finish; }
  wait_named "$config_x" 10
  painted
  looked "$lang-02-main" "$main"

  # ---- the configuration window, page by page
  click_named "$config_x"
  if cfg=$(window "^$config\$" 5); then
    painted
    for e in 301:system 302:general 303:video 305:camera 309:account 310:recording 312:logview; do
      entry "${e%%:*}"
      looked "$lang-03-config-${e#*:}" "$cfg"
    done

    # The folder picker of the Video page; a folder whose files never answer a read typed in.
    entry 303
    click_named $pick_folder
    if picker=$(other_window 10 "$main" "$cfg"); then
      painted
      looked "$lang-04-folder-picker" "$picker"
      xdotool windowfocus --sync "$picker" 2>/dev/null
      xdotool key ctrl+a; xdotool type --delay 40 '/proc/'
      # The picker lists the folder on a thread of its own; nothing marks the listing done.
      sleep 2
      shot "$lang-05-folder-picker-proc"
      # The picker still paints what is typed: its GUI thread turns.
      eval "$(xdotool getwindowgeometry --shell "$picker")"
      area=${WIDTH}x${HEIGHT}+$X+$Y
      onscreen shot "$work/proc1.png" "$area"
      xdotool type --delay 40 'trelo-none'
      answered=""
      for i in $(seq 20); do
        sleep 0.25
        onscreen shot "$work/proc2.png" "$area"
        [ "$(onscreen differ "$work/proc1.png" "$work/proc2.png" 0)" -gt 20 ] &&
          { answered=1; break; }
      done
      [ -n "$answered" ] && ok "$lang: the picker answers after /proc/ is typed" ||
        fail "$lang: the picker froze after /proc/ was typed"
      # A folder that is not there: the picker's own box.
      xdotool key Return
      # Qt's box, in Chinese narrower than 300 px.
      if box=$(min_width=120 other_window 5 "$main" "$cfg" "$picker"); then
        painted
        looked "$lang-06-folder-not-found" "$box"
        xdotool windowfocus --sync "$box" 2>/dev/null; xdotool key Return; settle 0.5
      else
        fail "$lang: no box for a folder that is not there"
      fi
      xdotool windowfocus --sync "$picker" 2>/dev/null; xdotool key Escape
      settle 0.8
    else
      fail "$lang: the folder button opened no picker"; shot "$lang-04-failed"
    fi

    # A dialog's Esc may reach the window under it once the dialog is gone: open it again.
    config_again
    # The camera page's dialogs.
    entry 305
    esc_dialog 07-add-camera "$add_camera_button" "$add_cam"
    config_again && entry 305
    esc_dialog 08-add-group "$add_group" "$add_grp"
    xdotool windowfocus --sync "$cfg" 2>/dev/null; xdotool key Escape
    gone "^$config\$" 5 || fail "$lang: Esc left the configuration window open"
  else
    fail "$lang: no configuration window"; shot "$lang-03-failed"
  fi
  settle 0.8

  # ---- the multi-monitor dialog
  esc_dialog 09-multi-screen "$multi_x" "$multi"
  settle 0.5

  # ---- the e-map
  click_named "$emap_x"
  if map=$(window "^$emap\$" 10); then
    painted
    shot "$lang-10-emap"
    click_named CdEmap/obj103
    gone "^$emap\$" 5 || fail "$lang: the e-map stays open"
  else
    fail "$lang: no e-map"; shot "$lang-10-failed"
  fi
  settle 0.8

  # ---- playback
  click_named "$playback_x"
  if pb=$(window_of playbackWindow 10); then
    painted
    looked "$lang-11-playback" "$pb"
    click_named playbackWindow/ctl8
    closed playbackWindow 5 || fail "$lang: the playback window stays open"
  else
    fail "$lang: no playback window"; shot "$lang-11-failed"
  fi
  settle 0.8

  # ---- the exit question: a message box of Qt's own, in the client's look
  click_named "$exit_x"
  if ask=$(window_of CdLogout 5); then
    painted
    looked "$lang-12-exit-question" "$ask"
    focus "$ask"; xdotool key Return
  else
    fail "$lang: no exit question"; shot "$lang-12-failed"
  fi
  program_ended "$lang"
done

finish
