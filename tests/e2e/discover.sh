#!/usr/bin/env bash
# Cameras found as an operator finds them: toolbar Configuration, the Camera page, Add,
# "Discovery" (each clicked by its name). In a network of its own a GUPnP camera (10.77.0.2, "Gate") and a WS-Discovery
# camera (10.77.0.3, "Yard") answer the search, each with the camera simulator and an RTSP
# test peer behind it. The found-camera list shows both within 5 s; a double click on "Yard"
# fills the dialog's name, address and port; with the login typed, "Get Camera Settings" and
# Save store it and a live tile shows its stream. The list is looked at in English,
# Simplified and Traditional Chinese.
# Usage: discover.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/needs.sh"
needs ip
own_network "$@"
# One link that can multicast, this computer and both cameras on it; nothing leaves the namespace.
ip link set lo up && ip link add te2e0 type veth peer name te2e1 && ip link set te2e1 up &&
  ip addr add 10.77.0.1/24 dev te2e0 && ip addr add 10.77.0.2/24 dev te2e0 && ip addr add 10.77.0.3/24 dev te2e0 &&
  ip link set te2e0 up && ip route add 224.0.0.0/4 dev te2e0 || { echo "FAIL: the namespace's network"; exit 1; }
source "$(dirname "$0")/lib.sh"
# The search runs here: this namespace is the whole network it reaches.
unset TRELO_UPNP_SEARCH

gate=$(camera_sim "$(rtsp_peer h264)" 10.77.0.2) && yard=$(camera_sim "$(rtsp_peer h264)" 10.77.0.3) ||
  { echo "FAIL: the camera peers did not start"; exit 1; }
# The GUPnP camera ends with its input: a pipe this script holds open until it ends.
mkfifo "$work/upnp.in"
"$python" -B "$src/tests/peers/upnp/upnp_camera.py" --address 10.77.0.2 --udn uuid:gate-1 \
  --presentation http://10.77.0.2:9090/ --friendly Gate --model CV-2100 --ready-file "$work/upnp.ready" \
  <"$work/upnp.in" >/dev/null 2>>"$work/upnp.err" &
upnp_pid=$!
echo $upnp_pid >>"$work/peers"
exec 7>"$work/upnp.in"
"$python" -B "$src/tests/peers/wsd/wsd_camera.py" --address 10.77.0.3 --endpoint urn:uuid:yard-1 \
  --scopes "onvif://www.onvif.org/name/Yard onvif://www.onvif.org/hardware/CV-3000" \
  --xaddrs http://10.77.0.3:9090/onvif/device_service --ready-file "$work/wsd.ready" --stay \
  </dev/null >/dev/null 2>>"$work/wsd.err" &
wsd_pid=$!
echo $wsd_pid >>"$work/peers"
for i in $(seq 300); do [ -s "$work/upnp.ready" ] && [ -s "$work/wsd.ready" ] && break; sleep 0.1; done
[ -s "$work/upnp.ready" ] && [ -s "$work/wsd.ready" ] || { echo "FAIL: the search peers did not start"; exit 1; }
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

# The controls by name (tests/e2e/lib.sh): the toolbar's Configuration, the menu's Camera entry,
# the Camera page's Add (camera box), the camera dialog's fields and buttons, the found list.
config_button=CdMain/obj303 camera_entry=CdConfig/obj305 camera_add=page110/ctl206
found=CdDeviceList/ctl209

# Whether the found list's row under the one showing $1 is empty: its strip against the same
# strip near the list's bottom, which stays empty.
row_below_empty() {  # text
  local r x y w h
  r=$(probe "item $found $1"); [ "${r%% *}" = ok ] || return 1
  read -r x y w h <<<"${r#ok }"
  locate $found || return 1
  onscreen shot "$work/row.png" "$((w - 20))x$((h - 6))+$((x + 10))+$((y + h + 3))"
  onscreen shot "$work/empty-row.png" "$((w - 20))x$((h - 6))+$((x + 10))+$((named_y + named_h - 2 * h))"
  [ "$(onscreen differ "$work/row.png" "$work/empty-row.png" 10%)" -le 40 ]
}
listed() { [ "$(probe "item $found $1" | cut -d' ' -f1)" = ok ]; }
# The ms from $opened to a look taken at $1 (µs), less $2 ms waited for a processor meanwhile;
# summed over threads, the waits can exceed the wall time that passed.
worked_ms() { local ms=$(( ($1 - opened) / 1000 - $2 )); echo $(( ms < 0 ? 0 : ms )); }  # now waited-ms

# Opens Configuration, the Camera page, Add, then "Discovery"; the list's window goes to $list.
open_list() {  # language-tag dialog-title list-title configuration-title
  click_named $config_button || return 1
  window "$4" 30 >/dev/null || { fail "$1: no configuration window"; return 1; }
  click_named $camera_entry && wait_named page110 30 || return 1
  click_named $camera_add || return 1
  local dlg; dlg=$(window "$2" 30) || { fail "$1: Add opens no camera dialog"; return 1; }
  focus "$dlg"
  click_named CdDevice/ctl224 || return 1
  list=$(window "$3" 30) || { fail "$1: Discovery opens no list"; return 1; }
}

round=0
for lang in 1033 2052 1028; do
  round=$((round + 1))
  case $lang in
    1033) add_title='^Add Camera$' list_title='^Camera List$' config_title='^Configuration$' ;;
    2052) add_title='^添加摄像机$' list_title='^摄像机列表$' config_title='^设置$' ;;
    *) add_title='^新增攝影機$' list_title='^攝影機清單$' config_title='^設定$' ;;
  esac
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
  start
  if [ $round = 1 ]; then
    first_login 'Secret123' || { fail "no main window"; shot failed; finish; }
  else
    login=$(window '^Trelo Login$' 30) || { fail "$lang: no login window"; finish; }
    focus "$login"; xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Secret123'; xdotool key Return
    gone '^Trelo Login$' 30 || { fail "$lang: no login"; shot "$lang-failed"; finish; }
  fi
  open_list "$lang" "$add_title" "$list_title" "$config_title" || { shot "$lang-failed"; finish; }
  ok "$lang: Discovery opens the found-camera list"
  # Both cameras within 5 s of the list opening (sorted by name: Gate, then Yard). Each camera
  # counts from the look that first found it, taken when that look was asked: on a loaded machine
  # the probe's own answer takes seconds, which are no time of the list's. Nor is the time the
  # program and the two search peers waited for a processor meanwhile: it is taken off. The times
  # are said, with the waits and the load, and the looks go on for 30 s, so that a late camera is
  # told from a missing one.
  searchers=("$trelo_pid" "$upnp_pid" "$wsd_pid")
  opened=${EPOCHREALTIME/./} waited=$(processor_wait_ms "${searchers[@]}") gate_at= yard_at= gate_wait= yard_wait=
  while :; do
    now=${EPOCHREALTIME/./} wait_now=$(( $(processor_wait_ms "${searchers[@]}") - waited ))
    if [ -z "$gate_at" ] && listed Gate; then gate_wait=$wait_now gate_at=$(worked_ms "$now" "$wait_now"); fi
    if [ -z "$yard_at" ] && listed Yard; then yard_wait=$wait_now yard_at=$(worked_ms "$now" "$wait_now"); fi
    [ -n "$gate_at" ] && [ -n "$yard_at" ] && break
    [ $(( ${EPOCHREALTIME/./} - opened )) -gt 30000000 ] && break
    sleep 0.3
  done
  echo "note: $lang: Gate listed after ${gate_at:-(never)} ms (${gate_wait:-0} ms more waiting for a processor)," \
    "Yard after ${yard_at:-(never)} ms (${yard_wait:-0} ms more); load $(cut -d' ' -f1-3 /proc/loadavg)"
  shot "$lang-1-found-list"
  if [ -n "$gate_at" ] && [ -n "$yard_at" ] && [ "$gate_at" -le 5000 ] && [ "$yard_at" -le 5000 ]; then ok "$lang: the list shows both cameras"
  else fail "$lang: the list does not show both cameras within 5 s"; fi
  row_below_empty Yard || fail "$lang: the list shows a third row"

  if [ $round = 1 ]; then
    click_item $found Yard 2
    gone "$list_title" 30 && ok "a double click on Yard takes it" || { fail "the list stayed open"; shot 2-failed; finish; }
    dlg=$(window "$add_title" 30) || { fail "no camera dialog after the pick"; finish; }
    shot 2-picked
    # The login (user name and password fields), then "Get Camera Settings".
    click_named CdDevice/ctl216; xdotool type --delay 20 'admin'
    click_named CdDevice/ctl217; xdotool type --delay 20 'admin'
    # Save is off while the dialog asks the camera.
    click_named CdDevice/ctl225
    wait_named CdDevice/ctl1 30; painted
    shot 3-settings
    click_named CdDevice/ctl1
    gone "$add_title" 30 && ok "Save closes the dialog" || { fail "the dialog stayed open"; shot 4-failed; }
    # The dialog closes as the row is handed to the storage, which writes it a moment later.
    q="select sName || ' ' || sIp || ' ' || sPort || ' ' || sUniqID from Device;"
    sql_becomes "$q" 30 "Yard 10.77.0.3 9090 urn:uuid:yard-1" &&
      ok "the picked camera is stored with its address and port" || fail "stored: '$(sql "$q")'"
    xdotool key Escape
    gone "$config_title" 30
    locate liveTile1 && tile=$((named_w - 40))x$((named_h - 60))+$((named_x + 20))+$((named_y + 40))
    moving "$tile" && ok "a live tile shows the picked camera's stream" || fail "no moving pictures in the first tile"
    shot 4-live
  else
    xdotool key Escape
    gone "$list_title" 30 || fail "$lang: Esc leaves the list open"
    dlg=$(window "$add_title" 30) && { focus "$dlg"; xdotool key Escape; }
    gone "$add_title" 30 || fail "$lang: Esc leaves the camera dialog open"
    xdotool key Escape
    gone "$config_title" 30
  fi
  exit_program "$lang"
done
[ "$(sql "select count(*) from Device;")" = 1 ] && ok "one camera stored in the end" || fail "cameras stored: $(sql "select count(*) from Device;")"
finish
