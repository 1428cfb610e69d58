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
source "$(dirname "$0")/lib.sh"

W=1600 H=900
tool_y=$((12 + 12 + 32))
emap_x=$((W - 360 + 70 + 25))
layout_x() { echo $((306 + $1 + 25)); }
layout_q="select Value from SysEnv where Name = 'SelectedLayoutIndex';"
# The map window's panel: the editor's button, then the close button (centres).
editor_button="1485 46" close_button="1559 46"
# The editor (500 x 250) in the middle of the map window: its Select, OK and delete-all buttons.
ex=$(((W - 500) / 2)) ey=$(((H - 250) / 2))
select_button="$((ex + 354 + 55)) $((ey + 82 + 17))"
ok_button="$((ex + 370 + 55)) $((ey + 168 + 17))"
editor_close="$((ex + 500 - 28)) $((ey + 20))"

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
# The floor plan the operator loads: 2000 x 1000, drawn at 1588 x 794 from (6, 96).
convert -size 2000x1000 xc:'#dfe6ee' -stroke '#334455' -strokewidth 8 -fill none \
  -draw 'rectangle 40,40 1960,960' -draw 'line 900,40 900,600' -draw 'line 40,600 1400,600' \
  -draw 'rectangle 1400,300 1960,960' "$work/plan.png"
at() { echo $((6 + $1 * 1588 / 2000)) $((96 + $2 * 794 / 1000)); }  # picture pixel -> screen
read -r gx gy <<<"$(at 600 450)"
read -r dx dy <<<"$(at 1500 250)"

start
first_login 'Secret123' || { fail "no main window after the first password"; shot 0-failed; finish; }
sleep 2; shot 0-main-window

# ---- 1. the button opens the map
click $emap_x $tool_y
if emap=$(window '^eMAP$' 10); then
  sleep 1.5; shot 1-emap-open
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
click $editor_button
sleep 1; shot 2-editor
click $select_button
if picker=$(window '^Open$' 10); then
  focus "$picker"; sleep 0.5
  xdotool type --delay 20 "$work/plan.png"; xdotool key Return
  gone '^Open$' 10 && ok "the picker takes the floor plan" || fail "the picker stays open"
  sleep 0.5; shot 2-chosen
  click $ok_button
  sleep 2; shot 2-plan-loaded
  cmp -s "$work/plan.png" "$TRELO_HOME/emap_bk_img.jpg" && ok "the floor plan is the map now" ||
    fail "the map file is not the chosen floor plan"
  # The plan's light ground where the default plan was dark.
  c=$(pixel 100 200); [ $((16#${c:0:2})) -gt 200 ] && ok "the map shows the floor plan" || fail "the map shows #$c at (100, 200)"
else
  fail "Select... opened no file picker"; shot 2-failed
fi

# ---- 3. two cameras placed by the right-click menu
place() {  # x y: the first camera the menu offers in its first group
  xdotool mousemove "$1" "$2" sleep 0.3 click 3; sleep 0.8
  shot "3-menu-$1"
  xdotool key Down sleep 0.3 key Right sleep 0.3 key Return; sleep 0.8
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
xdotool mousemove 800 60; sleep 0.5; shot 3-two-cameras

# ---- 4. the balloon and the three buttons
xdotool mousemove $gx $gy; sleep 1.2; shot 4-balloon
grep -qF '] balloon over the camera of channel 1' "$shots/trelo.log" && ok "the pointer on the camera shows its balloon" ||
  fail "no balloon over the camera"

# ---- 5. the live pop-up
xdotool mousemove $gx $((gy - 40)) sleep 0.4 click 1; sleep 1
if popup=$(window '^CH01 - Gate$' 10); then
  eval "$(xdotool getwindowgeometry --shell "$popup")"
  sleep 2; shot 5-live-popup
  [ "$X" -gt $gx ] && ok "the pop-up opens beside the camera" || fail "the pop-up is at $X,$Y"
  moving "$((WIDTH - 20))x$((HEIGHT - 50))+$((X + 10))+$((Y + 40))" && ok "the pop-up shows moving pictures" ||
    fail "the pop-up shows no moving pictures"
else
  fail "the live button opened no pop-up"; shot 5-failed
fi

# ---- 6. the web page
xdotool mousemove $gx $gy sleep 0.4 mousemove $((gx + 28)) $((gy - 32)) sleep 0.4 click 1; sleep 2
[ "$(cat "$work/opened" 2>/dev/null)" = "http://$gate/" ] && ok "the opener was handed http://$gate/" ||
  fail "the opener was handed '$(cat "$work/opened" 2>/dev/null)'"
shot 6-web

# ---- 7. delete the camera
xdotool mousemove $gx $gy sleep 0.4 mousemove $((gx - 28)) $((gy - 32)) sleep 0.4 click 1
if box=$(window '^Trelo$' 10); then
  shot 7-question
  focus "$box"; xdotool key Return
  sql_becomes "select iIndDevice from EmapDevice;" 5 "$dead_id" && ok "the camera left the map and its row went" ||
    fail "rows after the delete: $(sql 'select * from EmapDevice;')"
  gone '^CH01 - Gate$' 5 && ok "its pop-up went with it" || fail "its pop-up stays"
else
  fail "the delete button asked nothing"; shot 7-failed
fi
xdotool mousemove 800 60; sleep 0.5; shot 7-deleted

# ---- 8. closed; the main window takes clicks again
click $close_button
gone '^eMAP$' 5 && ok "the close button closes the map" || fail "the map stays open"
layout_click "$(layout_x 228)" 103 && ok "the main window takes clicks again" || fail "the main window stays disabled"

# The other two languages: the map with a balloon, and the camera menu.
exit_program
for lang in 2052 1028; do
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
  start
  login=$(window '^Trelo Login$' 30) || { fail "no login window ($lang)"; finish; }
  focus "$login"; xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Secret123'; xdotool key Return
  gone '^Trelo Login$' 10 || { fail "no login ($lang)"; shot "$lang-failed"; finish; }
  sleep 2
  click $emap_x $tool_y
  case $lang in 2052) title=电子地图 ;; *) title=電子地圖 ;; esac
  window "^$title\$" 10 >/dev/null && ok "$lang: the button opens the map" || { fail "$lang: no map window"; continue; }
  sleep 1.5
  xdotool mousemove $dx $dy; sleep 1.2; shot "$lang-1-balloon"
  xdotool mousemove $gx $gy sleep 0.3 click 3; sleep 1; shot "$lang-2-menu"
  xdotool key Escape; sleep 0.5
  click $editor_button; sleep 1; shot "$lang-3-editor"
  click $editor_close
  click $close_button
  gone "^$title\$" 5 && ok "$lang: the close button closes the map" || fail "$lang: the map stays open"
  exit_program "$lang"
done

finish
