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

# The controls by name (tests/e2e/lib.sh): the toolbar's Exit, the layout buttons (4 and 9
# tiles), the full-screen button, the live tiles, the device tree, the page switcher's dots and
# the pages menu's entries (by their text). Points that stay points: one inside the device tree
# and one inside the full-screen button, whose colours tell full screen and the button's look.
exit_button=CdMain/obj305 four_tiles=CdMain/obj102 nine_tiles=CdMain/obj103 full_screen=CdMain/obj202
# The inside of a live tile, as WxH+X+Y for `moving`.
tile_area() { locate "liveTile$1" >&2 && echo "$((named_w - 40))x$((named_h - 60))+$((named_x + 20))+$((named_y + 40))"; }
# Waits up to $2 seconds for the trace to hold the text $1.
logged() { local until=$((SECONDS + $2)); while [ $SECONDS -lt $until ]; do
  grep -qF -- "$1" "$shots/trelo.log" && return 0; sleep 0.2; done; grep -qF -- "$1" "$shots/trelo.log"; }
# Waits up to $3 seconds for the pixel $1 (X Y) to be ($2) or not be (!$2) the colour.
pixel_becomes() { local until=$((SECONDS + $3)) x y; read -r x y <<<"$1"
  while :; do
    case $2 in !*) [ "$(pixel "$x" "$y")" != "${2#!}" ] && return 0 ;; *) [ "$(pixel "$x" "$y")" = "$2" ] && return 0 ;; esac
    [ $SECONDS -ge $until ] && return 1; sleep 0.2
  done; }

# ---- 1. first start
start
if window '^Trelo Login$' 30 >/dev/null; then
  shot 1-first-start
  ok "the first start asks for the administrator's password"
  if first_login 'Secret123' && wait_named $exit_button 15; then
    shot 1-main-window; ok "the main window appears"
  else fail "no main window after the first password"; shot 1-failed; fi
  case "$(sql "select sPassword from User where iInd = 1;")" in
    pbkdf2-sha256\$*) ok "the password is stored as a hash" ;;
    *) fail "the administrator's password is not a hash" ;;
  esac
  # Four tiles: the Gate in the first, the Yard in the second.
  for tile in Gate:1 Yard:2; do
    moving "$(tile_area "${tile#*:}")" && ok "the ${tile%:*} tile shows moving pictures" ||
      fail "the ${tile%:*} tile shows no pictures"
  done
  shot 1-live-tiles
else
  fail "no login window"; shot 1-failed
fi

# ---- 2. layouts, full screen, page switcher
layout_click $nine_tiles 103 && ok "the 9-tile button" || fail "the 9-tile button did not store its layout"
shot 2-layout-9
sleep 1.2  # the layout panel takes one click a second: nothing shows when it takes the next
layout_click $four_tiles 102 && ok "the 4-tile button" || fail "the 4-tile button did not store its layout"
shot 2-layout-4
point_in ctl201 c c; tree="$point_x $point_y"
tree_colour=$(pixel $tree)
point_in $full_screen 6 6; fs_point="$point_x $point_y"
fs_button=$(pixel $fs_point)
click_named $full_screen
pixel_becomes "$tree" "!$tree_colour" 5 && ok "full screen covers the device tree" || fail "full screen left the tree in place"
shot 2-full-screen
xdotool key Escape
pixel_becomes "$tree" "$tree_colour" 5 && ok "Esc returns from full screen" || fail "Esc did not return from full screen"
shot 2-after-esc
# The pointer over the tiles shows the page switcher; where it stands is read while it shows.
point_in liveTile1 c c; tiles="$point_x $point_y" tiles_near="$((point_x + 10)) $((point_y + 10))"
xdotool mousemove $tiles sleep 0.3 mousemove $tiles_near
point_in CdPageSwitcher 8 c; pill="$point_x $point_y"
# Away from the live view: the button's hover look goes, and the page switcher hides (within 5 s).
xdotool mousemove $tree
pixel_becomes "$fs_point" "$fs_button" 10 && ok "the full-screen button springs back" ||
  fail "the full-screen button stays pressed"
until=$((SECONDS + 15))
while [ "$(probe "where CdPageSwitcher")" != "error hidden CdPageSwitcher" ] && [ $SECONDS -lt $until ]; do sleep 0.2; done
pill_ground=$(pixel $pill)
xdotool mousemove $tiles sleep 0.3 mousemove $tiles_near
pixel_becomes "$pill" "!$pill_ground" 5 && ok "the page switcher shows over the tiles" ||
  fail "no page switcher over the tiles"
shot 2-page-switcher
# Eight pages of four tiles: the second dot turns to the second page, which holds no camera:
# the Gate's moving pictures are gone from the first tile.
# The first tile's place on the screen, read while it shows (the second page's tiles are others).
gate_tile=$(tile_area 1)
click_named CdPageSwitcher/pageDot2
for i in $(seq 10); do [ "$(changed_pixels "$gate_tile" 0.5)" -lt 20 ] && break; done
shot 2-page-2
[ "$(changed_pixels "$gate_tile" 0.5)" -lt 20 ] && ok "a dot turns the tiles to its page" ||
  fail "the tiles did not turn to the second page ($gate_tile)"
# A right click on the tiles offers the pages; the first item turns back to the Gate's page.
xdotool mousemove $tiles sleep 0.2 click 3
wait_named 'Page 1' 5 && ok "a right click opens the pages menu" || fail "no pages menu"
shot 2-pages-menu
click_named 'Page 1'
# The Gate's stream starts again on its tile.
moving "$gate_tile" && ok "the menu's first page shows the Gate again" ||
  fail "choosing the first page in the menu did not turn the tiles"
shot 2-page-1-from-menu

# ---- 3. exit from the toolbar
click_named $exit_button
if ask=$(window_of CdLogout 5); then
  shot 3-exit-question
  focus "$ask"; xdotool key Return
  t0=$SECONDS; rc=""
  for i in $(seq 50); do kill -0 "$trelo_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$trelo_pid" 2>/dev/null; then fail "trelo still runs 5 s after the exit"; else
    wait "$trelo_pid"; rc=$?; [ "$rc" = 0 ] && ok "trelo ended with 0" || fail "trelo ended with $rc"; fi
  trelo_pid=""
  # The watchdog ends once it has seen the program end in order.
  for i in $(seq 50); do left=$(own_processes mtrelo); [ -z "$left" ] && break; sleep 0.1; done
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
  xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Wrong999'; xdotool key Return
  logged 'login: a wrong password for the user name "admin"' 10 || fail "the wrong password is not traced"
  shot 4-wrong-password
  xdotool search --onlyvisible --name '^Trelo Login$' >/dev/null && ok "a wrong password is refused" || fail "a wrong password logged in"
  xdotool key ctrl+a BackSpace; xdotool type --delay 30 'Secret123'; xdotool key Return
  gone '^Trelo Login$' 10 && ok "the right password logs in" || fail "the right password was refused"
  wait_named $exit_button 15; shot 4-logged-in
else
  fail "no login window on the second start"; shot 4-failed
fi

# ---- 5. kill -9 while logged in: the watchdog's restart logs in by the one-time token
if [ -x "$bin/mtrelo" ] && [ -n "$trelo_pid" ]; then
  # The watchdog logs in again whom the registry names as logged in: that reaches the file
  # through a queued write after the login.
  login_user() { jq -r '.root.k.Software.k.Corvane.k.Trelo.k["Trelo-Lite"].v.LoginUserDbIndex.d // 0' \
    "$TRELO_REGISTRY_ROOT/HKEY_CURRENT_USER.json" 2>/dev/null; }
  for i in $(seq 50); do [ "$(login_user)" = 1 ] && break; sleep 0.2; done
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
    # The automatic login is logged once it is done; then no login dialog may stand.
    auto_q="select count(*) > 0 from Log where iTypeID = 1000 and sApp like '%*';"
    sql_becomes "$auto_q" 20 1 && ok "the automatic login is logged" || fail "no automatic login row"
    if window '^Trelo Lite$' 20 >/dev/null && ! xdotool search --onlyvisible --name '^Trelo Login$' >/dev/null; then
      ok "the new trelo logged in without the login dialog"
    else fail "the restarted trelo asks for a login"; fi
    shot 5-restarted
    [ ! -e "$TRELO_HOME/autologin.token" ] && ok "the token was used up" || fail "the token is still there"
    # The clean-up stops the watchdog before this trelo, so nothing restarts it.
  else
    fail "no new trelo within 10 s of kill -9"
  fi
else
  part_not_run "the watchdog restart (mtrelo is not built)"
fi

finish
