#!/usr/bin/env bash
# The configuration window from the main window's toolbar, in each of the three languages: it
# opens on the General page over a main window that takes no clicks, its side menu turns the
# pages (the camera page lists the cameras of the default group), and Esc closes it, after
# which the main window takes clicks again and the button opens it once more.
# Usage: config.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"

W=1600
tool_y=$((12 + 12 + 32))
config_x=$((W - 360 + 178 + 25))
layout_x() { echo $((306 + $1 + 25)); }
layout_q="select Value from SysEnv where Name = 'SelectedLayoutIndex';"
# A camera nobody answers for, so the camera page has a row.
add_camera Gate 127.0.0.1 1
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

# The window is 1024 x 640, centred on the 1600 x 900 screen; the menu's entries are 38 px
# apart from y 50 (System, General, Video, Camera, Account, Recording, Log View).
cx=$(((W - 1024) / 2)) cy=$(((900 - 640) / 2))
entry_y() { echo $((cy + 50 + 38 * $1 + 19)); }
entry_x=$((cx + 90))
# How many pixels of the page area differ between two screenshots.
page_area=800x540+$((cx + 204))+$((cy + 52))
page_look() { import -display "$DISPLAY" -window root -crop "$page_area" +repage "$work/$1.png" 2>/dev/null; }
differs() { compare -metric AE -fuzz 5% "$work/$1.png" "$work/$2.png" null: 2>&1 | awk '{print int($1)}'; }

round=0
for lang in 1033 2052 1028; do
  round=$((round + 1))
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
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
  case $lang in 1033) title=Configuration ;; 2052) title=设置 ;; *) title=設定 ;; esac
  window "^$title\$" 5 >/dev/null && ok "$lang: the button opens the window" || fail "$lang: no configuration window"
  sleep 0.8
  shot "$lang-1-general"
  page_look general
  # The main window takes no click while the window is open: a layout button stays unchosen.
  click "$(layout_x 228)" 56; sleep 1.2
  [ "$(sql "$layout_q")" = 102 ] && ok "$lang: the main window takes no clicks while the window is open" ||
    fail "$lang: a layout button worked under the configuration window"
  click $entry_x "$(entry_y 3)"; sleep 0.8
  shot "$lang-2-camera"
  page_look camera
  [ "$(differs general camera)" -gt 2000 ] && ok "$lang: the Camera entry turns the page" ||
    fail "$lang: the Camera entry did not turn the page"
  click $entry_x "$(entry_y 2)"; sleep 0.8
  shot "$lang-3-video"
  page_look video
  [ "$(differs camera video)" -gt 2000 ] && ok "$lang: the Video entry turns the page" ||
    fail "$lang: the Video entry did not turn the page"
  click $entry_x "$(entry_y 3)"; sleep 0.5
  xdotool key Escape; sleep 1
  shot "$lang-4-closed"
  page_look closed
  [ "$(differs camera closed)" -gt 2000 ] && ok "$lang: Esc closes the window" || fail "$lang: Esc left the window open"
  layout_click "$(layout_x 228)" 103 && ok "$lang: the main window takes clicks again" ||
    fail "$lang: the main window stays disabled after Esc"
  # The button was let go: it opens the window again, on the General page.
  click $config_x $tool_y; sleep 1.5
  page_look again
  [ "$(differs general again)" -lt 2000 ] && ok "$lang: the button opens the window again on General" ||
    fail "$lang: the second press did not open the General page"
  xdotool key Escape; sleep 0.8
  sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

  exit_program "$lang"
done

finish
