#!/usr/bin/env bash
# The live view tried as an operator:
#   0. before the login no tile and no camera list shows;
#   1. the device tree shows a camera online once it answered, and one where nothing listens not;
#   2. the pointer on a tile's sound button frames it, and the title strip keeps its parts;
#   3. a camera chosen in the tree offers its newer firmware (automatic updates on); Upgrade
#      asks the camera to update itself, and a message says it is upgrading;
#   4. full screen says in the middle of the screen how to leave it, for a few seconds;
#   5. tile 1 carried onto tile 2 trades places with it, and the pointer is free again after.
# Usage: liveview.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"
gate=$(camera_sim "$(rtsp_peer h264)") || { echo "FAIL: the camera peers did not start"; exit 1; }
curl -s --noproxy '*' -X POST "http://$gate:9090/__sim/docs" --data '{"GetFirmwareReleaseInfo": {
  "GetFirmwareReleaseInfoResult": "OK", "autoUpdate": 1, "current": "1.2.0", "available": {"version": "1.2.4",
  "id": "fw-1.2.4", "size": "12582912", "date": "2026-11-30", "logs": "Fixes."}}}' >/dev/null ||
  { echo "FAIL: the camera simulator took no documents"; exit 1; }
add_camera Gate "$gate" 1
# Nothing listens on this address: the camera never answers.
add_camera Dead "127.$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))" 2
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"
updates() { curl -s --noproxy '*' "http://$gate:9090/__sim/state" |
  "$python" -c 'import json, sys; print(" ".join(u["id"] for u in json.load(sys.stdin)["firmware_updates"]))'; }

start
# ---- 0. before anyone logs in, nothing of the cameras shows around the login box
if window '^Trelo Login$' 30 >/dev/null; then
  painted; shot 0-before-login
  for part in CdMain/liveTile1 CdMain/ctl201; do
    ask_probe "where $part"
    case $probed in
      ok*) fail "$part shows behind the login box" ;;
      *) ok "$part is not shown before the login ($probed)" ;;
    esac
  done
fi
first_login 'Secret123' || { fail "no main window after the first password"; shot 0-failed; finish; }
wait_named ctl201 10; painted; shot 1-main-window

# ---- 1. the tree: green mark on the camera that answered, red on the one that did not
# The rows are found by name (tests/e2e/lib.sh: tree_mark, click_item), as are the tiles and
# the full-screen button.
for i in $(seq 20); do [ "$(tree_mark Gate)" = green ] && break; sleep 0.5; done
shot 1-tree
[ "$(tree_mark Gate)" = green ] && ok "the camera that answered is shown online" || fail "Gate is not shown online ($(tree_mark Gate) at its row $(probe "item ctl201 Gate"))"
[ "$(tree_mark Dead)" = red ] && ok "the camera where nothing listens is not" || fail "Dead is shown online"

# ---- 2. the title strip over tile 1
locate liveTile1 &&
  onscreen shot "$shots/2-title-strip.png" ${named_w}x40+$named_x+$named_y

# ---- 3. the firmware offer of a camera chosen in the tree
click_item ctl201 Gate
if offer=$(window '^New firmware detected!$' 30); then
  ok "choosing the camera offers its newer firmware"
  shot 3-offer
  [ -z "$(updates)" ] && ok "nothing is asked of the camera before the operator agrees" ||
    fail "the camera was asked to update before the operator agreed"
  click_named CCamAutoUpgradeSelection/ctl1
  if box=$(window '^Firmware Upgrade$' 30); then
    shot 3-upgrading; ok "the operator is told the camera is upgrading"
    [ "$(updates)" = "fw-1.2.4" ] && ok "the camera is asked to update itself to fw-1.2.4" ||
      fail "the camera was not asked to update (asked: '$(updates)')"
    focus "$box"; xdotool key Return
    gone '^Firmware Upgrade$' 10 && ok "the message closes" || fail "the message stays"
  else fail "no message after Upgrade"; shot 3-failed; fi
else fail "no firmware offer"; shot 3-failed; fi

# ---- 4. the full-screen button (right of the layout buttons), the hint, Esc
click_named CdMain/obj202
if hint=$(window '^Press ESC to exit full screen mode!$' 5); then
  shot 4-full-screen-hint
  eval "$(xdotool getwindowgeometry --shell "$hint")"
  dx=$((X + WIDTH / 2 - 800)); dy=$((Y + HEIGHT / 2 - 450))
  [ ${dx#-} -le 2 ] && [ ${dy#-} -le 2 ] && ok "full screen says how to leave it, in the middle of the screen" ||
    fail "the hint is not in the middle of the screen (off by $dx, $dy)"
  gone '^Press ESC to exit full screen mode!$' 6 && ok "the hint goes by itself" || fail "the hint stays"
else fail "no hint in full screen"; shot 4-failed; fi
xdotool key Escape; painted
[ "$(tree_mark Gate)" = green ] && ok "Esc brings the tree back" || fail "Esc did not leave full screen"

# ---- 5. Gate's tile (1, left) carried onto Dead's (2, right); the pointer stays over the tiles meanwhile
gate_id=$(sql "select iInd from Device where sName = 'Gate';"); dead_id=$(sql "select iInd from Device where sName = 'Dead';")
# Pressed inside tile 1, dragged left over the tree, let go inside tile 2.
locate ctl121 && live_left=$named_x
locate ctl201 && tree_x=$((named_x + named_w / 3)) tree_y=$((named_y + named_h * 2 / 3))
point_in liveTile2 c c && drop_x=$point_x drop_y=$point_y
point_in liveTile1 c c
xdotool mousemove $point_x $point_y sleep 0.3 mousedown 1 sleep 0.3 mousemove $tree_x $((point_y + 20)) sleep 0.3
eval "$(xdotool getmouselocation --shell)"
[ "$X" -ge "$live_left" ] && ok "a carried tile keeps the pointer over the tiles" || fail "the pointer left the tiles while carrying (x $X)"
xdotool mousemove $drop_x $drop_y sleep 0.3 mouseup 1; painted; shot 5-traded
sql_becomes "select iIndDevice from LiveChl where iInd in (1, 2) order by iInd;" 5 "$dead_id
$gate_id" && ok "the tiles traded places" || fail "the tiles did not trade places"
xdotool mousemove $tree_x $tree_y sleep 0.3
eval "$(xdotool getmouselocation --shell)"
[ "$X" -eq "$tree_x" ] && ok "the pointer is free once the tile is let go" || fail "the pointer is still held (x $X)"
kill -0 "$trelo_pid" 2>/dev/null && ok "the client still runs" || fail "the client is gone"
finish
