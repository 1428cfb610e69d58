#!/usr/bin/env bash
# The main window and every page of the configuration window on a smaller screen (1280 x 800),
# in each of the three languages: each screenshotted and dark, and the configuration window
# whole on the screen.
# Usage: look_sizes.sh BIN_DIR SOURCE_DIR SHOTS_DIR
xvfb_screens="-screen 0 1280x800x24"
source "$(dirname "$0")/lib.sh"

W=1280 H=800
tool_y=$((12 + 12 + 32))
config_x=$((W - 360 + 178 + 25))
# The configuration window (1024 x 640, centred); its side menu's entries 38 px apart from y 50.
cx=$(((W - 1024) / 2)) cy=$(((H - 640) / 2))
entry() { click $((cx + 90)) $((cy + 50 + 38 * $1 + 19)); sleep 0.8; }

add_camera Gate 127.0.0.1 1
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

round=0
for lang in 1033 2052 1028; do
  round=$((round + 1))
  case $lang in
    1033) config=Configuration ;;
    2052) config=设置 ;;
    *) config=設定 ;;
  esac
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
  start
  login=$(window '^Trelo Login$' 30) || { fail "$lang: no login window"; shot "$lang-failed"; finish; }
  sleep 0.8
  type_login "$login" $((round == 1)) Secret123
  main=$(window '^Trelo Lite$' 15) || { fail "$lang: no main window"; shot "$lang-failed"; finish; }
  sleep 1.5
  looked "$lang-1-main" "$main"
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [ "$WIDTH" -le $W ] && [ "$HEIGHT" -le $H ] && ok "$lang: the main window fits the screen (${WIDTH}x$HEIGHT)" ||
    fail "$lang: the main window is ${WIDTH}x$HEIGHT on a ${W}x$H screen"

  click "$config_x" $tool_y
  if cfg=$(window "^$config\$" 5); then
    sleep 0.8
    eval "$(xdotool getwindowgeometry --shell "$cfg")"
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le $W ] && [ $((Y + HEIGHT)) -le $H ] &&
      ok "$lang: the configuration window is whole on the screen" ||
      fail "$lang: the configuration window at ${X},${Y} ${WIDTH}x$HEIGHT leaves the screen"
    for e in 0:system 1:general 2:video 3:camera 4:account 5:recording 6:logview; do
      entry "${e%%:*}"
      looked "$lang-2-config-${e#*:}" "$cfg"
    done
    xdotool windowfocus --sync "$cfg" 2>/dev/null; xdotool key Escape
    gone "^$config\$" 5 || fail "$lang: Esc left the configuration window open"
  else
    fail "$lang: no configuration window"; shot "$lang-2-failed"
  fi
  sleep 0.5
  exit_program "$lang"
done

finish
