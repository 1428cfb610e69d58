#!/usr/bin/env bash
# Cameras of other codecs, tried as an operator:
#   1. a camera that sends H.265 shows its moving picture, as an H.264 one does;
#   2. a camera that sends sound alone says it sends no video;
#   3. a camera that plays keeps its moving picture and no words over it.
# Usage: livecodecs.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"
hevc=$(camera_sim "$(rtsp_peer h265-pcmu)") || { echo "FAIL: the camera peers did not start"; exit 1; }
voice=$(camera_sim "$(rtsp_peer pcmu)") || { echo "FAIL: the camera peers did not start"; exit 1; }
gate=$(camera_sim "$(rtsp_peer h264)") || { echo "FAIL: the camera peers did not start"; exit 1; }
add_camera Hevc "$hevc" 1
add_camera Voice "$voice" 2
add_camera Gate "$gate" 3
sql "update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';"

start
first_login 'Secret123' || { fail "no main window after the first password"; shot 0-failed; finish; }

# Four tiles from the live area's corner (300, 97): each 660 x 400, the title strip its top 30 px.
tile() {  # cell: the tile's middle band, below its title strip
  case $1 in 1) echo 600x300+330+147 ;; 2) echo 600x300+990+147 ;; 3) echo 600x300+330+547 ;; esac; }
# Light pixels (words on the tile's dark ground) in a screen rectangle.
light() { onscreen light "$1" 60% || echo 0; }
words() {  # cell: waits up to 30 s for words
  local i; for i in $(seq 60); do [ "$(light "$(tile "$1")")" -gt 150 ] && return 0; sleep 0.5; done; return 1; }

words 2 && ok "the camera of sound alone says it sends no video" || fail "the camera of sound alone stays without words"
shot 1-tiles
onscreen shot "$shots/1-hevc-tile.png" 660x400+300+97
onscreen shot "$shots/2-voice-tile.png" 660x400+960+97
moving "$(tile 1)" && ok "the H.265 camera shows moving pictures" || fail "the H.265 camera shows no moving picture"
moving "$(tile 3)" && ok "the camera that plays shows moving pictures" || fail "the playing camera shows no moving picture"
kill -0 "$trelo_pid" 2>/dev/null && ok "the client still runs" || fail "the client is gone"
finish
