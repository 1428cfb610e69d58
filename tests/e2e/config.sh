#!/usr/bin/env bash
# The configuration window from the main window's toolbar, in each of the three languages: it
# opens on the General page over a main window that takes no clicks, its side menu turns the
# pages (the camera page lists the cameras of the default group), and Esc closes it, after
# which the main window takes clicks again and the button opens it once more.
# Usage: config.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"

# The controls by name (tests/e2e/lib.sh): the toolbar's Configuration, the 9-tile layout
# button, the configuration window's menu entries.
config_button=CdMain/obj303 nine_tiles=CdMain/obj103
layout_q="select Value from SysEnv where Name = 'SelectedLayoutIndex';"
# A camera nobody answers for, so the camera page has a row.
add_camera Gate 127.0.0.1 1
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

# A menu entry, and its page shown and painted.
entry() {  # menu-entry page
  click_named "CdConfig/obj$1" && wait_named "$2" 10 && painted
}
# How many pixels of the page area (from (204, 52) of the window) differ between two screenshots.
page_area=
find_page_area() { locate CdConfig && page_area=800x540+$((named_x + 204))+$((named_y + 52)); }
page_look() { onscreen shot "$work/$1.png" "$page_area"; }
differs() { onscreen differ "$work/$1.png" "$work/$2.png" 5%; }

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

  # Where the 9-tile button is, while the main window takes clicks.
  locate $nine_tiles && nine_x=$((named_x + named_w / 2)) nine_y=$((named_y + named_h / 2))
  click_named $config_button
  case $lang in 1033) title=Configuration ;; 2052) title=设置 ;; *) title=設定 ;; esac
  window "^$title\$" 5 >/dev/null && wait_named page149 10 && ok "$lang: the button opens the window" ||
    fail "$lang: no configuration window"
  painted
  find_page_area
  shot "$lang-1-general"
  page_look general
  # The main window takes no click while the window is open: a layout button stays unchosen.
  [ "$(probe "where $nine_tiles")" = "error disabled $nine_tiles" ] &&
    ok "$lang: the layout buttons are disabled while the window is open" || fail "$lang: $(probe "where $nine_tiles")"
  # The click is handled before the layout is read back (the click's settle): a layout button
  # that took it would have stored its layout by then.
  click "$nine_x" "$nine_y"
  [ "$(sql "$layout_q")" = 102 ] && ok "$lang: the main window takes no clicks while the window is open" ||
    fail "$lang: a layout button worked under the configuration window"
  entry 305 page110
  shot "$lang-2-camera"
  page_look camera
  [ "$(differs general camera)" -gt 2000 ] && ok "$lang: the Camera entry turns the page" ||
    fail "$lang: the Camera entry did not turn the page"
  entry 303 page150
  shot "$lang-3-video"
  page_look video
  [ "$(differs camera video)" -gt 2000 ] && ok "$lang: the Video entry turns the page" ||
    fail "$lang: the Video entry did not turn the page"
  entry 305 page110
  xdotool key Escape
  gone "^$title\$" 5; painted
  shot "$lang-4-closed"
  page_look closed
  [ "$(differs camera closed)" -gt 2000 ] && ok "$lang: Esc closes the window" || fail "$lang: Esc left the window open"
  layout_click $nine_tiles 103 && ok "$lang: the main window takes clicks again" ||
    fail "$lang: the main window stays disabled after Esc"
  # The button was let go: it opens the window again, on the General page.
  click_named $config_button
  window "^$title\$" 5 >/dev/null && wait_named page149 10; painted
  page_look again
  [ "$(differs general again)" -lt 2000 ] && ok "$lang: the button opens the window again on General" ||
    fail "$lang: the second press did not open the General page"
  xdotool key Escape
  gone "^$title\$" 5
  sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

  exit_program "$lang"
done

finish
