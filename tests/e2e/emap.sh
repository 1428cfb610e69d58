#!/usr/bin/env bash
# The e-map as an operator meets it:
#   1. the main window's e-map button opens the map over the screen, on the default floor plan,
#      and the main window takes no clicks meanwhile;
#   2. the editor takes a floor plan through the file picker: the map shows it;
#   3. a right click on the map offers the cameras by group; two are placed where the clicks
#      were (EmapDevice rows, read with sqlite3);
#   4. the pointer on a camera shows its balloon (channel and name) and its three buttons;
#   5. the live button opens the camera's pop-up, with moving pictures from the RTSP test peer;
#   6. the web button hands http://<camera address>/ to the desktop's opener (a stand-in for
#      xdg-open and $BROWSER records what it was given);
#   7. the delete button asks, and the camera leaves the map and its row goes;
#   8. the close button gives the main window back; then the map in the other two languages,
#      with a balloon and the camera menu open.
# Usage: emap.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/needs.sh"
needs identify
source "$(dirname "$0")/lib.sh"

W=1600 H=900
# The controls by name (tests/e2e/lib.sh): the toolbar's e-map button and the 9-tile button;
# the map window's editor and close buttons; the editor's Select..., OK and close; the camera menu;
# what the map draws for the probe: the floor plan's picture (emapPicture), each placed
# camera's icon (emapDevice<id>) and, while the pointer is on it, its three buttons
# (emapDevice<id>Delete, Web, Live). The spots on the plan where the cameras go are points
# computed inside the picture's rectangle.
emap_button=CdMain/obj301 nine_tiles=CdMain/obj103
editor_button=CdEmap/obj131 close_button=CdEmap/obj103
select_button=CdEmapConfig/ctl402 ok_button=CdEmapConfig/ctl1 editor_close=CdEmapConfig/obj103
picture=CdEmap/emapPicture
# Waits up to $2 seconds for the named control $1 to be gone (hidden or missing).
gone_named() { local until=$((SECONDS + $2)); while :; do
  case $(probe "where $1") in "error hidden "* | "error missing "*) return 0 ;; esac
  [ $SECONDS -ge $until ] && return 1; sleep 0.2; done; }
# Moves the pointer onto a camera's spot and waits for its buttons (they show with its balloon).
hover() {  # device x y
  xdotool mousemove "$2" "$3"
  wait_named "CdEmap/emapDevice$1Live" 5; }
# The pointer parked in the map window's header, off the map and its buttons.
park() { point_in CdEmap c 20 && xdotool mousemove "$point_x" "$point_y"; }

# The desktop's opener: what the program hands it is written down, nothing is opened.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/opened"
EOF
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH" BROWSER="$work/bin/xdg-open"

gate=$(camera_sim "$(rtsp_peer h264)") || { echo "FAIL: the camera peers did not start"; exit 1; }
add_camera Gate "$gate" 1
# A camera nobody answers for: it can be placed all the same.
add_camera Dead "127.$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))" 2
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"
gate_id=$(sql "select iInd from Device where sName = 'Gate';")
dead_id=$(sql "select iInd from Device where sName = 'Dead';")
# The floor plan the operator loads: 2000 x 1000, drawn scaled into the map's picture rectangle.
convert -size 2000x1000 xc:'#dfe6ee' -stroke '#334455' -strokewidth 8 -fill none \
  -draw 'rectangle 40,40 1960,960' -draw 'line 900,40 900,600' -draw 'line 40,600 1400,600' \
  -draw 'rectangle 1400,300 1960,960' "$work/plan.png"
# A pixel of the floor plan as a screen point (the plan shown, its rectangle asked for again).
at() { locate $picture >&2 && echo $((named_x + $1 * named_w / 2000)) $((named_y + $2 * named_h / 1000)); }

start
first_login 'Secret123' && wait_named $emap_button 15 ||
  { fail "no main window after the first password"; shot 0-failed; finish; }
shot 0-main-window

# ---- 1. the button opens the map
click_named $emap_button
if emap=$(window '^eMAP$' 10) && wait_named $picture 10; then
  shot 1-emap-open
  eval "$(xdotool getwindowgeometry --shell "$emap")"
  [ "$WIDTH" = $W ] && [ "$HEIGHT" = $H ] && ok "the e-map covers the screen" ||
    fail "the e-map is ${WIDTH}x$HEIGHT at $X,$Y"
  [ -s "$TRELO_HOME/emap_bk_img.jpg" ] && ok "the default floor plan was written" || fail "no default floor plan"
  [ "$(identify -format '%wx%h' "$TRELO_HOME/emap_bk_img.jpg" 2>/dev/null)" = 1024x640 ] &&
    ok "the default floor plan is a picture" || fail "the default floor plan cannot be read"
else
  fail "the e-map button opened no window"; shot 1-failed; finish
fi

# ---- 2. the editor takes a floor plan through the file picker
click_named $editor_button
wait_named $select_button 10; shot 2-editor
click_named $select_button
if picker=$(window '^Open$' 10); then
  focus "$picker"
  xdotool type --delay 20 "$work/plan.png"; xdotool key Return
  gone '^Open$' 10 && ok "the picker takes the floor plan" || fail "the picker stays open"
  # OK takes a click once a picture is chosen.
  wait_named $ok_button 10; shot 2-chosen
  click_named $ok_button
  for i in $(seq 50); do cmp -s "$work/plan.png" "$TRELO_HOME/emap_bk_img.jpg" && break; sleep 0.2; done
  cmp -s "$work/plan.png" "$TRELO_HOME/emap_bk_img.jpg" && ok "the floor plan is the map now" ||
    fail "the map file is not the chosen floor plan"
  # The plan's light ground where the default plan was dark (the plan shown at its own size).
  for i in $(seq 50); do
    read -r px py <<<"$(at 120 130)"; c=$(pixel "$px" "$py")
    [ -n "$c" ] && [ $((16#${c:0:2})) -gt 200 ] && [ "$(identify -format %w "$TRELO_HOME/emap_bk_img.jpg")" = 2000 ] && break
    sleep 0.2
  done
  shot 2-plan-loaded
  [ -n "$c" ] && [ $((16#${c:0:2})) -gt 200 ] && ok "the map shows the floor plan" || fail "the map shows #$c at ($px, $py)"
else
  fail "Select... opened no file picker"; shot 2-failed
fi

# ---- 3. two cameras placed by the right-click menu
read -r gx gy <<<"$(at 600 450)"
read -r dx dy <<<"$(at 1500 250)"
place() {  # x y: the first camera the menu offers in its first group
  xdotool mousemove "$1" "$2" sleep 0.3 click 3
  wait_named cameraMenu 5
  shot "3-menu-$1"
  # The group's submenu opens on Right; a short pause between keys lets it open before Return.
  xdotool key Down sleep 0.3 key Right sleep 0.3 key Return
  gone_named cameraMenu 5
}
place $gx $gy
sql_becomes "select iIndDevice from EmapDevice;" 5 "$gate_id" && ok "the first camera is placed" ||
  fail "no row for the first camera: $(sql 'select * from EmapDevice;')"
place $dx $dy
sql_becomes "select count(*) from EmapDevice;" 5 2 && ok "the second camera is placed" ||
  fail "no row for the second camera: $(sql 'select * from EmapDevice;')"
# Stored where the clicks were, in map coordinates (tenths of thousandths of the picture).
read -r mx my <<<"$(sql "select iCenterX, iCenterY from EmapDevice where iIndDevice = $gate_id;" | tr '|' ' ')"
[ $((mx - 3000)) -ge -10 ] && [ $((mx - 3000)) -le 10 ] && [ $((my - 4500)) -ge -15 ] && [ $((my - 4500)) -le 15 ] &&
  ok "the camera is stored at its spot on the plan" || fail "the camera is stored at $mx, $my (wanted 3000, 4500)"
park; wait_named CdEmap/emapDevice$dead_id 5; shot 3-two-cameras

# ---- 4. the balloon and the three buttons
hover $gate_id $gx $gy && ok "the pointer on the camera shows its buttons" || fail "no buttons over the camera"
grep -qF '] balloon over the camera of channel 1' "$shots/trelo.log" && ok "the pointer on the camera shows its balloon" ||
  fail "no balloon over the camera"
shot 4-balloon

# ---- 5. the live pop-up
click_named CdEmap/emapDevice${gate_id}Live
if popup=$(window '^CH01 - Gate$' 10); then
  eval "$(xdotool getwindowgeometry --shell "$popup")"
  [ "$X" -gt $gx ] && ok "the pop-up opens beside the camera" || fail "the pop-up is at $X,$Y"
  moving "$((WIDTH - 20))x$((HEIGHT - 50))+$((X + 10))+$((Y + 40))" && ok "the pop-up shows moving pictures" ||
    fail "the pop-up shows no moving pictures"
  shot 5-live-popup
else
  fail "the live button opened no pop-up"; shot 5-failed
fi

# ---- 6. the web page
hover $gate_id $gx $gy; click_named CdEmap/emapDevice${gate_id}Web
for i in $(seq 50); do [ -s "$work/opened" ] && break; sleep 0.2; done
[ "$(cat "$work/opened" 2>/dev/null)" = "http://$gate/" ] && ok "the opener was handed http://$gate/" ||
  fail "the opener was handed '$(cat "$work/opened" 2>/dev/null)'"
shot 6-web

# ---- 7. delete the camera
hover $gate_id $gx $gy; click_named CdEmap/emapDevice${gate_id}Delete
if box=$(box_saying "$(says 13001)" 10); then
  shot 7-question
  focus "$box"; xdotool key Return
  sql_becomes "select iIndDevice from EmapDevice;" 5 "$dead_id" && ok "the camera left the map and its row went" ||
    fail "rows after the delete: $(sql 'select * from EmapDevice;')"
  gone '^CH01 - Gate$' 5 && ok "its pop-up went with it" || fail "its pop-up stays"
else
  fail "the delete button asked nothing"; shot 7-failed
fi
park; gone_named CdEmap/emapDevice$gate_id 5; shot 7-deleted

# ---- 8. closed; the main window takes clicks again
click_named $close_button
gone '^eMAP$' 5 && ok "the close button closes the map" || fail "the map stays open"
layout_click $nine_tiles 103 && ok "the main window takes clicks again" || fail "the main window stays disabled"

# The other two languages: the map with a balloon, and the camera menu.
exit_program
for lang in 2052 1028; do
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
  start
  login=$(window '^Trelo Login$' 30) || { fail "no login window ($lang)"; finish; }
  focus "$login"; xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Secret123'; xdotool key Return
  gone '^Trelo Login$' 10 || { fail "no login ($lang)"; shot "$lang-failed"; finish; }
  wait_named $emap_button 15
  click_named $emap_button
  case $lang in 2052) title=电子地图 ;; *) title=電子地圖 ;; esac
  window "^$title\$" 10 >/dev/null && wait_named $picture 10 && ok "$lang: the button opens the map" ||
    { fail "$lang: no map window"; continue; }
  read -r dx dy <<<"$(at 1500 250)"
  hover $dead_id $dx $dy || fail "$lang: no balloon"
  shot "$lang-1-balloon"
  read -r gx gy <<<"$(at 600 450)"
  xdotool mousemove $gx $gy sleep 0.3 click 3
  wait_named cameraMenu 5 || fail "$lang: no camera menu"
  shot "$lang-2-menu"
  xdotool key Escape; gone_named cameraMenu 5
  click_named $editor_button; wait_named $select_button 10; shot "$lang-3-editor"
  click_named $editor_close; gone_named $select_button 5
  click_named $close_button
  gone "^$title\$" 5 && ok "$lang: the close button closes the map" || fail "$lang: the map stays open"
  exit_program "$lang"
done

finish
