#!/usr/bin/env bash
# A camera added as an operator adds one: toolbar Configuration, the Camera page, Add, the
# camera simulator's address and login typed in, "Get Camera Settings", Save. The camera is
# stored (its password sealed), the device tree lists it, a live tile shows its stream (an RTSP
# test peer behind the simulator); a double click edits its name, and deleting it asks first
# and takes it from the tree and the tiles.
# Usage: addcamera.sh BIN_DIR SOURCE_DIR SHOTS_DIR
# The dialog refuses loopback addresses, as a camera never has one: the scenario runs in a
# network of its own where the simulator answers on 10.77.0.2, beside the program.
source "$(dirname "$0")/needs.sh"
needs ip
own_network "$@"
ip link set lo up && ip addr add 10.77.0.2/32 dev lo || { echo "FAIL: the namespace's camera address"; exit 1; }
source "$(dirname "$0")/lib.sh"

gate=$(camera_sim "$(rtsp_peer h264)" 10.77.0.2) || { echo "FAIL: the camera peers did not start"; exit 1; }
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

# The controls by name (tests/e2e/lib.sh): the toolbar's Configuration, the menu's Camera entry,
# the Camera page's camera list, Add and Delete, the camera dialog's Get Camera Settings, name
# and Save; the device tree and the first live tile.
config_button=CdMain/obj303 camera_entry=CdConfig/obj305
cameras=page110/ctl209 camera_add=page110/ctl206 camera_delete=page110/ctl207
# The device tree's area and the first live tile's middle.
locate_areas() {
  locate ctl201 && tree=${named_w}x${named_h}+$named_x+$named_y
  locate liveTile1 && tile=$((named_w - 40))x$((named_h - 60))+$((named_x + 20))+$((named_y + 40))
}
# Whether the pixels of the device tree that differ from its first look come to be more (gt)
# or fewer (lt) than 100 within 10 s: the tree is drawn again once the change has reached it.
tree_differs() {  # gt|lt look-name
  local until=$((SECONDS + 10)) n
  while :; do
    onscreen shot "$work/$2.png" "$tree"
    n=$(onscreen differ "$work/tree-before.png" "$work/$2.png" 5%)
    [ "${n:-0}" -"$1" 100 ] && return 0
    [ $SECONDS -ge $until ] && return 1
    sleep 0.3
  done
}

start
first_login 'Secret123' || { fail "no main window after the first password"; shot failed; finish; }
wait_named ctl201 10; painted
shot 0-main-window
locate_areas
onscreen shot "$work/tree-before.png" "$tree"

click_named $config_button
window '^Configuration$' 5 >/dev/null && ok "the toolbar button opens the configuration window" ||
  { fail "no configuration window"; shot 1-failed; finish; }
click_named $camera_entry && wait_named page110 10; painted
shot 1-camera-page
click_named $camera_add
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
  # "Get Camera Settings", then Save.
  # Save is off while the dialog asks the camera.
  click_named CdDevice/ctl225
  wait_named CdDevice/ctl1 30; painted
  shot 3-settings
  click_named CdDevice/ctl1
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
painted
shot 5-page-after-add
xdotool key Escape
gone '^Configuration$' 5 && ok "Esc closes the configuration window" || fail "the configuration window stays"
tree_differs gt tree-after && ok "the device tree shows the camera" || fail "the device tree did not change"
moving "$tile" && ok "a live tile shows the camera's stream" || fail "no moving pictures in the first tile"
shot 6-live

# Editing, then deleting, which asks first; No keeps the camera, Yes takes it away (its recordings stay).
click_named $config_button
window '^Configuration$' 5 >/dev/null || fail "the configuration window did not open again"
click_named $camera_entry && wait_named page110 10
# A double click on the row edits the camera: a new name is stored and shown in the tree.
click_item $cameras Gate 2
if dlg=$(window '^Edit Camera$' 5); then
  # It asks the camera for its settings first, and takes typing once it has them (its name
  # field is disabled until then).
  wait_named CdDevice/ctl211 30
  focus "$dlg"; click_named CdDevice/ctl211
  xdotool key ctrl+a; xdotool type --delay 20 'Gate 2'
  shot 7-edit-typed
  click_named CdDevice/ctl1
  gone '^Edit Camera$' 20 && ok "Save closes the edit dialog" || fail "the edit dialog stayed open"
  sql_becomes "select sName from Device;" 5 'Gate 2' && ok "the new name is stored" || fail "the new name was not stored"
  shot 7-edited
else
  fail "a double click did not open the edit dialog"; shot 7-edit-failed
fi
click_item $cameras 'Gate 2'
click_named $camera_delete
if ask=$(box_saying "$(says 11013)" 5); then
  shot 8-delete-question
  focus "$ask"; xdotool key Return   # the default answer is No
  # No has nothing to show: a moment in which a wrong answer would delete the camera.
  sleep 0.8
  [ "$(sql "select count(*) from Device;")" = 1 ] && ok "No keeps the camera" || fail "No deleted the camera"
  click_named $camera_delete
  ask=$(window "^Trelo\$" 5) && { focus "$ask"; xdotool key alt+y; }
  sql_becomes "select count(*) from Device;" 5 0 && ok "Yes deletes the camera" || fail "the camera stays after Yes"
  shot 9-deleted
else
  fail "deleting did not ask"; shot 8-failed
fi
xdotool key Escape
gone '^Configuration$' 5
tree_differs lt tree-gone && ok "the device tree no longer lists it" || fail "the device tree still lists the deleted camera"
shot 10-after-delete
[ "$(changed_pixels "$tile" 1)" -lt 20 ] && ok "its tile shows no more pictures" || fail "the deleted camera's tile still plays"
finish
