#!/usr/bin/env bash
# A camera added as an operator adds one: toolbar Configuration, the Camera page, Add, the
# camera simulator's address and login typed in, "Get Camera Settings", Save. The camera is
# stored (its password sealed), the device tree lists it, a live tile shows its stream (an RTSP
# test peer behind the simulator); a double click edits its name, and deleting it asks first
# and takes it from the tree and the tiles.
# Usage: addcamera.sh BIN_DIR SOURCE_DIR SHOTS_DIR
# The dialog refuses loopback addresses, as a camera never has one: the scenario runs in a
# network of its own where the simulator answers on 10.77.0.2, beside the program.
if [ -z "${TRELO_E2E_OWN_NETWORK:-}" ]; then
  for how in --net -rn; do
    unshare $how true 2>/dev/null && exec unshare $how env TRELO_E2E_OWN_NETWORK=1 "$0" "$@"
  done
  echo "SKIP: no network namespace of its own"; exit 0
fi
ip link set lo up && ip addr add 10.77.0.2/32 dev lo || { echo "FAIL: the namespace's camera address"; exit 1; }
source "$(dirname "$0")/lib.sh"

gate=$(camera_sim "$(rtsp_peer h264)" 10.77.0.2) || { echo "FAIL: the camera peers did not start"; exit 1; }
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

W=1600
tool_y=$((12 + 12 + 32))
config_x=$((W - 360 + 178 + 25))
# The window is 1024 x 640, centred; the Camera entry is the fourth, 38 px apart from y 50.
cx=$(((W - 1024) / 2)) cy=$(((900 - 640) / 2))
camera_entry_x=$((cx + 90)) camera_entry_y=$((cy + 50 + 38 * 3 + 19))
# The page area starts at (200, 48); the camera box is 258 px into it, 548 x 530 from y 12, its
# Add, Edit and Delete buttons (96 x 30) 12 px above its bottom, ending 12 px from its right.
box_x=$((cx + 200 + 258)) box_y=$((cy + 48 + 12))
button_y=$((box_y + 530 - 12 - 15))
add_x=$((box_x + 548 - 12 - 96 * 3 - 16 + 48))
delete_x=$((box_x + 548 - 12 - 48))
first_row_y=$((box_y + 28 + 30))
# The device tree's area and the first live tile's middle.
tree=290x300+4+250 tile=300x200+475+200

start
first_login 'Secret123' || { fail "no main window after the first password"; shot failed; finish; }
sleep 1.5
shot 0-main-window
import -display "$DISPLAY" -window root -crop "$tree" +repage "$work/tree-before.png" 2>/dev/null

click $config_x $tool_y
window '^Configuration$' 5 >/dev/null && ok "the toolbar button opens the configuration window" ||
  { fail "no configuration window"; shot 1-failed; finish; }
sleep 0.8
click $camera_entry_x $camera_entry_y; sleep 0.8
shot 1-camera-page
click $add_x $button_y
if dlg=$(window '^Add Camera$' 5); then
  ok "Add opens the camera dialog"
  focus "$dlg"
  # The name field has the focus; address, port, user and password follow it.
  xdotool type --delay 20 'Gate'; xdotool key Tab
  xdotool type --delay 20 "$gate"; xdotool key Tab
  xdotool key ctrl+a; xdotool type --delay 20 '9090'; xdotool key Tab
  xdotool type --delay 20 'admin'; xdotool key Tab
  xdotool type --delay 20 'admin'
  shot 2-typed
  # The group, the model, "Discovery", then "Get Camera Settings".
  xdotool key Tab Tab Tab Tab space
  sleep 3
  shot 3-settings
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
  # Save is the left one of the two picture buttons above the 36 px notice strip.
  save_y=$((Y + HEIGHT - 36 - 12 - 16))
  save_x=$((X + WIDTH / 2 - 75))
  click $save_x $save_y
  gone '^Add Camera$' 20 && ok "Save closes the dialog" || { fail "the dialog stayed open"; shot 4-failed; }
  shot 4-saved
else
  fail "no camera dialog"; shot 2-failed
fi

stored=$(sql "select sName || ' ' || sIp || ' ' || sPort from Device;")
[ "$stored" = "Gate $gate 9090" ] && ok "the camera is stored" || fail "stored: '$stored'"
case "$(sql "select sLoginPwd from Device where sName = 'Gate';")" in
  admin|'') fail "the password is not sealed" ;;
  *) ok "the password is stored sealed" ;;
esac
[ "$(sql "select count(*) from EventCaps e join Device d on d.iChlId = e.ChannelID;")" = 1 ] &&
  ok "its detectors row exists" || fail "no detectors row for the camera"
sleep 1
shot 5-page-after-add
xdotool key Escape; sleep 1
gone '^Configuration$' 5 && ok "Esc closes the configuration window" || fail "the configuration window stays"
import -display "$DISPLAY" -window root -crop "$tree" +repage "$work/tree-after.png" 2>/dev/null
[ "$(compare -metric AE -fuzz 5% "$work/tree-before.png" "$work/tree-after.png" null: 2>&1 | awk '{print int($1)}')" -gt 100 ] &&
  ok "the device tree shows the camera" || fail "the device tree did not change"
moving "$tile" && ok "a live tile shows the camera's stream" || fail "no moving pictures in the first tile"
shot 6-live

# Editing, then deleting, which asks first; No keeps the camera, Yes takes it away (its recordings stay).
click $config_x $tool_y
window '^Configuration$' 5 >/dev/null || fail "the configuration window did not open again"
sleep 0.8
click $camera_entry_x $camera_entry_y; sleep 0.8
click $((box_x + 100)) $first_row_y
# A double click on the row edits the camera: a new name is stored and shown in the tree.
xdotool click --repeat 2 --delay 80 1; sleep 0.5
if dlg=$(window '^Edit Camera$' 5); then
  # It asks the camera for its settings first, and takes typing once it has them.
  sleep 3
  focus "$dlg"; click $((X + WIDTH / 2 + 60)) $((Y + 52))
  xdotool key ctrl+a; xdotool type --delay 20 'Gate 2'
  shot 7-edit-typed
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
  click $((X + WIDTH / 2 - 75)) $((Y + HEIGHT - 36 - 12 - 16))
  gone '^Edit Camera$' 20 && ok "Save closes the edit dialog" || fail "the edit dialog stayed open"
  sql_becomes "select sName from Device;" 5 'Gate 2' && ok "the new name is stored" || fail "the new name was not stored"
  shot 7-edited
else
  fail "a double click did not open the edit dialog"; shot 7-edit-failed
fi
click $((box_x + 100)) $first_row_y
click $delete_x $button_y
if ask=$(window '^Trelo$' 5); then
  shot 8-delete-question
  focus "$ask"; xdotool key Return   # the default answer is No
  sleep 0.8
  [ "$(sql "select count(*) from Device;")" = 1 ] && ok "No keeps the camera" || fail "No deleted the camera"
  click $delete_x $button_y
  ask=$(window "^Trelo\$" 5) && { focus "$ask"; xdotool key alt+y; }
  sql_becomes "select count(*) from Device;" 5 0 && ok "Yes deletes the camera" || fail "the camera stays after Yes"
  shot 9-deleted
else
  fail "deleting did not ask"; shot 8-failed
fi
xdotool key Escape; sleep 1.5
shot 10-after-delete
import -display "$DISPLAY" -window root -crop "$tree" +repage "$work/tree-gone.png" 2>/dev/null
[ "$(compare -metric AE -fuzz 5% "$work/tree-before.png" "$work/tree-gone.png" null: 2>&1 | awk '{print int($1)}')" -lt 100 ] &&
  ok "the device tree no longer lists it" || fail "the device tree still lists the deleted camera"
[ "$(changed_pixels "$tile" 1)" -lt 20 ] && ok "its tile shows no more pictures" || fail "the deleted camera's tile still plays"
finish
