#!/usr/bin/env bash
# The program a user meets, step by step:
#   1. a first start asks for the administrator's password; typed twice, the main window opens;
#   2. the layout buttons, full screen and Esc, the page switcher, the pages menu of a right click;
#   3. exit from the toolbar: the process ends with 0, no watchdog or lock is left, the log holds
#      the login and the logout;
#   4. a second start: a wrong password is refused, the right one logs in;
#   5. kill -9: the watchdog starts a new trelo that logs the same operator in by its token.
# Usage: program.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"
# Two cameras of the camera simulator on two RTSP test peers in tiles 1 and 2, and one in
# tile 3 that takes the connection and never answers.
gate=$(camera_sim "$(rtsp_peer h264)") && yard=$(camera_sim "$(rtsp_peer h264)") ||
  { echo "FAIL: the camera peers did not start"; exit 1; }
add_camera Gate "$gate" 1
add_camera Yard "$yard" 2
add_camera Dead "$(silent_camera)" 3
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

# The toolbar: the exit button sits 360 - 286 px left of the right edge, the layout buttons
# in the panel from x 306, the full-screen button right of them.
W=1600
exit_x=$((W - 360 + 286 + 25)); tool_y=$((12 + 12 + 32))
layout_x() { echo $((306 + $1 + 25)); }

# ---- 1. first start
start
if window '^Trelo Login$' 30 >/dev/null; then
  shot 1-first-start
  ok "the first start asks for the administrator's password"
  if first_login 'Secret123'; then
    sleep 1.5; shot 1-main-window; ok "the main window appears"
  else fail "no main window after the first password"; shot 1-failed; fi
  case "$(sql "select sPassword from User where iInd = 1;")" in
    pbkdf2-sha256\$*) ok "the password is stored as a hash" ;;
    *) fail "the administrator's password is not a hash" ;;
  esac
  # Four tiles over the live area (300, 97)-(1599, 899): the middle of tiles 1 and 2.
  for tile in "Gate 300x200+475+200" "Yard 300x200+1125+200"; do
    set -- $tile
    moving "$2" && ok "the $1 tile shows moving pictures" || fail "the $1 tile shows no pictures"
  done
  shot 1-live-tiles
else
  fail "no login window"; shot 1-failed
fi

# ---- 2. layouts, full screen, page switcher
layout_click "$(layout_x 228)" 103 && ok "the 9-tile button" || fail "the 9-tile button did not store its layout"
shot 2-layout-9
sleep 1.2  # the layout panel takes one click a second
layout_click "$(layout_x 100)" 102 && ok "the 4-tile button" || fail "the 4-tile button did not store its layout"
shot 2-layout-4
tree_colour=$(pixel 150 400)
fs_button=$(pixel $((900 + 28 + 6)) 36)
click $((900 + 28 + 25)) 56; sleep 0.5; shot 2-full-screen
[ "$(pixel 150 400)" != "$tree_colour" ] && ok "full screen covers the device tree" || fail "full screen left the tree in place"
xdotool key Escape; sleep 0.8; shot 2-after-esc
[ "$(pixel 150 400)" = "$tree_colour" ] && ok "Esc returns from full screen" || fail "Esc did not return from full screen"
# Away from the live view: the button's hover look goes, and the page switcher hides.
xdotool mousemove 150 600; sleep 6
[ "$(pixel $((900 + 28 + 6)) 36)" = "$fs_button" ] && ok "the full-screen button springs back" ||
  fail "the full-screen button stays pressed"
pill_y=$((900 - 1 - 64 + 18)); pill_x=$((300 + (1600 - 301 - 200) / 2))
pill_ground=$(pixel $((pill_x + 8)) $pill_y)
xdotool mousemove 900 500 sleep 0.3 mousemove 910 510; sleep 0.5; shot 2-page-switcher
[ "$(pixel $((pill_x + 8)) $pill_y)" != "$pill_ground" ] && ok "the page switcher shows over the tiles" ||
  fail "no page switcher over the tiles"
# Eight pages of four tiles: dot 2 is the second from the left of the centred row.
dot2_x=$((pill_x + 100 - 70 + 20))
click $dot2_x $pill_y; shot 2-page-2
# The second page holds no camera: the Gate's moving pictures are gone from the first tile.
[ "$(changed_pixels 300x200+475+200 0.5)" -lt 20 ] && ok "a dot turns the tiles to its page" ||
  fail "the tiles did not turn to the second page"
# A right click on the tiles offers the pages; the first item turns back to the Gate's page.
menu_ground=$(pixel 930 520)
xdotool mousemove 900 500 sleep 0.2 click 3; sleep 0.6; shot 2-pages-menu
[ "$(pixel 930 520)" != "$menu_ground" ] && ok "a right click opens the pages menu" || fail "no pages menu"
click 940 512; sleep 0.5; shot 2-page-1-from-menu
# The Gate's stream starts again on its tile.
moving 300x200+475+200 && ok "the menu's first page shows the Gate again" ||
  fail "choosing the first page in the menu did not turn the tiles"

# ---- 3. exit from the toolbar
click $exit_x $tool_y
if ask=$(window '^Trelo$' 5); then
  shot 3-exit-question
  focus "$ask"; xdotool key Return
  t0=$SECONDS; rc=""
  for i in $(seq 50); do kill -0 "$trelo_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$trelo_pid" 2>/dev/null; then fail "trelo still runs 5 s after the exit"; else
    wait "$trelo_pid"; rc=$?; [ "$rc" = 0 ] && ok "trelo ended with 0" || fail "trelo ended with $rc"; fi
  trelo_pid=""
  sleep 0.5
  left=$(for p in $(pgrep -u "$(id -u)" -x mtrelo); do grep -qz "TRELO_HOME=$TRELO_HOME" /proc/$p/environ 2>/dev/null && echo $p; done)
  [ -z "$left" ] && ok "no watchdog left" || fail "a watchdog is left: $left"
  lock=$(ls "$XDG_RUNTIME_DIR"/Corvane/*.lock 2>/dev/null | head -1)
  if [ -n "$lock" ] && ! flock -n "$lock" true; then fail "a lock is still held: $lock"; else ok "no lock held"; fi
  logins=$(sql "select count(*) from Log where iTypeID = 1000 and sUser = 'admin';")
  [ "$logins" -ge 2 ] && ok "the log holds the login and the logout ($logins rows)" || fail "login rows: $logins"
else
  fail "no exit confirmation"; shot 3-failed
fi

# ---- 4. second start: wrong, then right password
start
if login=$(window '^Trelo Login$' 30); then
  focus "$login"
  xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Wrong999'; xdotool key Return; sleep 0.8
  shot 4-wrong-password
  xdotool search --onlyvisible --name '^Trelo Login$' >/dev/null && ok "a wrong password is refused" || fail "a wrong password logged in"
  xdotool key ctrl+a BackSpace; xdotool type --delay 30 'Secret123'; xdotool key Return
  gone '^Trelo Login$' 10 && ok "the right password logs in" || fail "the right password was refused"
  sleep 1.5; shot 4-logged-in
else
  fail "no login window on the second start"; shot 4-failed
fi

# ---- 5. kill -9 while logged in: the watchdog's restart logs in by the one-time token
if [ -x "$bin/mtrelo" ] && [ -n "$trelo_pid" ]; then
  sleep 1
  old=$trelo_pid
  kill -9 "$old"; wait "$old" 2>/dev/null; trelo_pid=""
  new=""
  # The restart itself is what is checked here; how soon it comes is the watchdog's own tests' matter,
  # and a loaded machine can take seconds to start a process.
  for i in $(seq 200); do
    new=$(for p in $(pgrep -u "$(id -u)" -x trelo); do [ "$p" != "$old" ] && grep -qz "TRELO_HOME=$TRELO_HOME" /proc/$p/environ 2>/dev/null && echo $p; done | head -1)
    [ -n "$new" ] && break; sleep 0.05
  done
  if [ -n "$new" ]; then
    ok "the watchdog started a new trelo"
    if window '^Trelo Lite$' 20 >/dev/null && sleep 2 && ! xdotool search --onlyvisible --name '^Trelo Login$' >/dev/null; then
      ok "the new trelo logged in without the login dialog"
    else fail "the restarted trelo asks for a login"; fi
    shot 5-restarted
    auto=$(sql "select count(*) from Log where iTypeID = 1000 and sApp like '%*';")
    [ "$auto" -ge 1 ] && ok "the automatic login is logged" || fail "no automatic login row"
    [ ! -e "$TRELO_HOME/autologin.token" ] && ok "the token was used up" || fail "the token is still there"
    # The clean-up stops the watchdog before this trelo, so nothing restarts it.
  else
    fail "no new trelo within 10 s of kill -9"
  fi
else
  echo "SKIP: the watchdog restart (mtrelo is not built)"
fi

finish
