#!/usr/bin/env bash
# The main window and every page of the configuration window on a smaller screen (1280 x 800),
# in each of the three languages: each screenshotted and dark, and the configuration window
# whole on the screen.
# Usage: look_sizes.sh BIN_DIR SOURCE_DIR SHOTS_DIR
xvfb_screens="-screen 0 1280x800x24"
source "$(dirname "$0")/lib.sh"

W=1280 H=800
# The controls by name (tests/e2e/lib.sh): the toolbar's Configuration, the configuration
# window's menu entries; each entry waits for its page to show.
config_button=CdMain/obj303
entry() {  # menu-entry page
  click_named "CdConfig/obj$1" && wait_named "CdConfig/$2" 10
}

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
  type_login "$login" $((round == 1)) Secret123
  main=$(main_after_login 15) || { fail "$lang: no main window"; shot "$lang-failed"; finish; }
  wait_named $config_button 15 || { shot "$lang-failed"; finish; }
  looked "$lang-1-main" "$main"
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [ "$WIDTH" -le $W ] && [ "$HEIGHT" -le $H ] && ok "$lang: the main window fits the screen (${WIDTH}x$HEIGHT)" ||
    fail "$lang: the main window is ${WIDTH}x$HEIGHT on a ${W}x$H screen"

  click_named $config_button
  if cfg=$(window "^$config\$" 5) && wait_named CdConfig/obj301 10; then
    eval "$(xdotool getwindowgeometry --shell "$cfg")"
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le $W ] && [ $((Y + HEIGHT)) -le $H ] &&
      ok "$lang: the configuration window is whole on the screen" ||
      fail "$lang: the configuration window at ${X},${Y} ${WIDTH}x$HEIGHT leaves the screen"
    for e in 301:page109:system 302:page149:general 303:page150:video 305:page110:camera 309:page114:account \
      310:page115:recording 312:page117:logview; do
      IFS=: read -r id page what <<<"$e"
      entry "$id" "$page"
      looked "$lang-2-config-$what" "$cfg"
    done
    xdotool windowfocus --sync "$cfg" 2>/dev/null; xdotool key Escape
    gone "^$config\$" 5 || fail "$lang: Esc left the configuration window open"
  else
    fail "$lang: no configuration window"; shot "$lang-2-failed"
  fi
  exit_program "$lang"
done

finish
