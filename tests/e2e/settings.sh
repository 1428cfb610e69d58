#!/usr/bin/env bash
# The configuration window's own pages, as the administrator and two operators use them:
# - General: the update check asks the update server and says there is no newer version; the
#   settings are backed up into a file, a setting is changed, a copy of the file with one byte
#   changed is refused, and the whole file brings the setting back after the program restarts;
#   another display language restarts the program in that language, the operator still logged in.
# - System: the web-server port moves where Save says (ss, curl); 1023 and a port another
#   program holds are refused, and the old port answers on.
# - Account: two operators are added; the administrator cannot be deleted.
# - Log View: a motion event a registered camera pushes is on the open page within a second.
# - The added administrator sees the menu without Account; the added operator cannot open the
#   window at all.
# Every page is looked at in English, Traditional and Simplified Chinese (screenshots).
# Usage: settings.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"
for tool in ss curl python3; do command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }; done

W=1600
tool_y=$((12 + 12 + 32))
config_x=$((W - 360 + 178 + 25))
exit_x=$((W - 360 + 286 + 25))
# The window is 1024 x 640, centred; the menu's entries are 38 px apart from y 50, and the page
# area starts at (200, 48).
cx=$(((W - 1024) / 2)) cy=$(((900 - 640) / 2))
entry_y() { echo $((cy + 50 + 38 * $1 + 19)); }
entry_x=$((cx + 90))
px() { echo $((cx + 200 + $1)); }
py() { echo $((cy + 48 + $1)); }
# Controls of the pages (screen points, English; rows keep their places in the other languages):
# the Save picture button of the System and General pages, centred under their columns; on the
# General page the name, the port, Backup, Browse..., Upload, the language list and Check for
# updates; on the System page the port; on the Account page Add, Delete and the first row.
save_x=896 save_y=707
general_name="850 224" general_port="600 457" backup="1236 227" browse="1151 281" upload="1236 281"
language="1240 356" check_updates="978 468"
system_port="600 431"
account_add="991 692" account_delete="1227 692" account_first_row="700 243"

# A camera of this computer on channel 1: its event pushes are taken.
add_camera Gate 127.0.0.1 1
served=$work/served
mkdir -p "$served"
python3 -B "$src/Com/Layout/kelGuiLayoutBasic/update/tests/update_peer.py" "$served" >"$work/update.out" 2>&1 &
echo $! >>"$work/peers"
for i in $(seq 100); do grep -q '^port' "$work/update.out" && break; sleep 0.1; done
update_port=$(awk '/^port/ {print $2}' "$work/update.out")
# A recording limit of 1 GB: a volume that fills meanwhile (other builds share it) asks nothing
# at the restarts.
sql "insert into SysEnv (Name, Value) values ('UpdateServer', 'http://127.0.0.1:$update_port');
     update SysEnv set Value = 0 where Name = 'AutoUpgrade';
     update SysEnv set Value = 1 where Name = 'MaxRecSize';"

web_port() { sql "select Value from SysEnv where Name = 'WebServerPort';"; }
listening() { ss -Hltn "sport = :$1" | grep -q ":$1 "; }
answers() { [ "$(curl -s -o /dev/null --max-time 5 -w '%{http_code}' "http://127.0.0.1:$1/")" != 000 ]; }
# The trelo of this scenario's data folder that runs now (a restart makes a new one).
running_trelo() {
  local p
  for p in $(pgrep -u "$(id -u)" -x trelo); do
    grep -qz "TRELO_HOME=$TRELO_HOME" /proc/$p/environ 2>/dev/null && { echo "$p"; return 0; }
  done; return 1; }
# Waits for the program to end (it restarts itself through the launcher, or exits).
ended() {  # pid seconds
  local i; for i in $(seq $(($2 * 10))); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done; return 1; }
login_as() {  # user password
  local login
  login=$(window '^Trelo Login$' 60) || return 1
  focus "$login"
  xdotool type --delay 30 "$1"; xdotool key Tab; xdotool type --delay 30 "$2"; xdotool key Return
  gone '^Trelo Login$' 10
}
config_title() { case $1 in 1033) echo Configuration ;; 2052) echo 设置 ;; *) echo 設定 ;; esac; }
open_config() {  # language
  click $config_x $tool_y
  window "^$(config_title "$1")\$" 5 >/dev/null
}
page() {  # entry
  click $entry_x "$(entry_y "$1")"; sleep 0.8
}
# The keyboard to the configuration window (no window manager moves it there), then a click on
# a field of its page: what is typed next goes into the field.
field() {  # "x y"
  local w
  w=$(xdotool search --onlyvisible --name "^($(config_title 1033)|$(config_title 2052)|$(config_title 1028))\$" | head -1)
  [ -n "$w" ] && xdotool windowfocus --sync "$w" 2>/dev/null
  click $1
}
# Looks at the window's pages in a language: General, System, Account, Log View.
look_at_pages() {  # language
  local e name
  for e in 1:general 0:system 4:account 6:logview; do
    name=${e#*:}
    page "${e%%:*}"
    shot "$1-$name"
  done
}
# The update dialogs of trelo (480 x 220), whatever the language of their titles.
update_dialog() {  # seconds
  local until=$((SECONDS + $1)) w
  while [ $SECONDS -lt $until ]; do
    for w in $(xdotool search --onlyvisible --pid "$(running_trelo)" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)"
      [ "${WIDTH:-0}" = 480 ] && [ "${HEIGHT:-0}" = 220 ] && { echo "$w"; return 0; }
    done
    sleep 0.2
  done; return 1; }
# Clicks the exit button and confirms.
exit_program() {
  local pid ask
  pid=$(running_trelo) || return 0
  click $exit_x $tool_y
  if ask=$(window '^Trelo$' 5); then focus "$ask"; xdotool key Return; fi
  ended "$pid" 10
}
# Types into the field that has the keyboard: everything in it replaced.
replace_text() { xdotool key ctrl+a; xdotool type --delay 20 "$1"; }
# The file dialog (narrower than the configuration window): the whole path typed into its name
# field, which has the keyboard.
file_dialog() {  # path
  local until=$((SECONDS + 10)) w d=""
  while [ $SECONDS -lt $until ] && [ -z "$d" ]; do
    for w in $(xdotool search --onlyvisible --pid "$(running_trelo)" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)"
      [ "${WIDTH:-0}" -gt 300 ] && [ "${WIDTH:-0}" -lt 1000 ] && d=$w
    done
    sleep 0.2
  done
  [ -n "$d" ] || return 1
  sleep 0.5
  [ -f "$shots/1033-file-dialog.png" ] || shot 1033-file-dialog
  replace_text "$1"; sleep 0.3; xdotool key Return; sleep 0.8
}

# ---------------------------------------------------------------- English, as the administrator
start
first_login 'Secret123' || { fail "no main window"; shot failed; finish; }
sleep 1.5
open_config 1033 && ok "the configuration window opens" || { fail "no configuration window"; shot failed; finish; }
sleep 0.8
look_at_pages 1033

# General: the update check.
page 1
click $check_updates
if answer=$(update_dialog 20); then
  ok "Check for updates asks the update server and says there is no newer version"
  shot 1033-update-answer
  focus "$answer"; xdotool key Return; sleep 0.5
else
  fail "no answer to Check for updates"; shot 1033-update-failed
fi
grep -q 'type=sw' "$served/posted" 2>/dev/null && ok "the update server was asked" || fail "the update server was not asked"

# System: the port.
old_port=$(web_port)
new_port=$((old_port + 1))
page 0
shot 1033-system-page
field "$system_port"; replace_text $new_port; click $save_x $save_y; sleep 1
listening $new_port && answers $new_port && ! listening $old_port && [ "$(web_port)" = $new_port ] &&
  ok "the listener moved to $new_port (ss, curl)" || { fail "the listener did not move to $new_port"; shot 1033-port-failed; }
field "$system_port"; replace_text 1023; click $save_x $save_y; sleep 1
shot 1033-port-1023
answers $new_port && [ "$(web_port)" = $new_port ] && ok "1023 is refused and $new_port answers on" || fail "1023 moved the listener"
python3 -c "import socket, time
s = socket.socket(); s.bind(('0.0.0.0', 0)); s.listen(4); print(s.getsockname()[1], flush=True); time.sleep(3600)" >"$work/held" &
echo $! >>"$work/peers"
for i in $(seq 50); do [ -s "$work/held" ] && break; sleep 0.1; done
held=$(cat "$work/held")
field "$system_port"; replace_text "$held"; click $save_x $save_y
if box=$(window '^Trelo$' 5); then
  shot 1033-port-held
  ok "a port another program holds is refused with a message"
  focus "$box"; xdotool key Return; sleep 0.5
else
  fail "no message for a port another program holds"; shot 1033-port-held-failed
fi
answers $new_port && [ "$(web_port)" = $new_port ] && ok "$new_port still answers" || fail "the held port moved the listener"

# Account: two operators; the administrator stays.
page 4
add_account() {  # name password operator(0/1)
  click $account_add
  local d
  d=$(window '^Add User Profile$' 5) || return 1
  focus "$d"
  [ -f "$shots/1033-account-editor.png" ] || shot 1033-account-editor
  xdotool type --delay 20 "$1"; xdotool key Tab; xdotool type --delay 20 "$2"; xdotool key Tab
  xdotool type --delay 20 "$2"
  if [ "$3" = 1 ]; then xdotool key Tab Down; fi
  xdotool key Return
  gone '^Add User Profile$' 5
}
add_account deputy 'Deputy2026' 0 && add_account watcher 'Watcher2026' 1 &&
  [ "$(sql "select group_concat(sName || ':' || iIndUserGroup) from User where iInd > 1 order by iInd;")" = "deputy:1,watcher:2" ] &&
  ok "two operators added" || { fail "the operators were not added"; shot 1033-account-failed; }
sleep 0.5
shot 1033-account-added
click $account_first_row   # admin
click $account_delete
shot 1033-account-admin-kept
[ "$(sql "select count(*) from User where sName = 'admin';")" = 1 ] && ok "the administrator cannot be deleted" ||
  fail "the administrator was deleted"

# Log View: a camera's motion event comes in while the page is open.
page 6
sleep 1
rows=400x40+$(px 24)+$(py 62)
import -display "$DISPLAY" -window root -crop "$rows" +repage "$work/rows1.png" 2>/dev/null
curl -s -o /dev/null --max-time 5 "http://127.0.0.1:$(web_port)/event.cgi?Channel=1&MD=1"
sleep 1
import -display "$DISPLAY" -window root -crop "$rows" +repage "$work/rows2.png" 2>/dev/null
shot 1033-logview-event
[ "$(compare -metric AE -fuzz 5% "$work/rows1.png" "$work/rows2.png" null: 2>&1 | awk '{print int($1)}')" -gt 200 ] &&
  [ "$(sql "select count(*) from Log where sEvent = '@10026' and iChl = 1;")" = 1 ] &&
  ok "the camera's motion event is on the open page within a second" || fail "the motion event did not come in"

# General: backup, a change, a damaged copy refused, the whole file restored.
page 1
field "$backup"
file_dialog "$work/office.env" && for i in $(seq 50); do [ -s "$work/office.env" ] && break; sleep 0.2; done
sleep 2
[ -s "$work/office.env" ] && ok "the settings are backed up" || { fail "no settings file"; shot 1033-backup-failed; }
shot 1033-backup-done
field "$general_name"; replace_text "Changed Name"; click $save_x $save_y; sleep 1
[ "$(sql "select Value from SysEnv where Name = 'SystemName';")" = "Changed Name" ] && ok "the name is changed" ||
  { fail "the name was not saved"; shot 1033-name-failed; }
python3 -c "import sys; b = bytearray(open(sys.argv[1], 'rb').read()); b[len(b) // 2] ^= 1; open(sys.argv[2], 'wb').write(b)" \
  "$work/office.env" "$work/flipped.env"
pid=$(running_trelo)
field "$browse"
file_dialog "$work/flipped.env"
field "$upload"
sleep 4
shot 1033-restore-refused
kill -0 "$pid" 2>/dev/null && [ "$(sql "select Value from SysEnv where Name = 'SystemName';")" = "Changed Name" ] &&
  ok "a file with one byte changed is refused, nothing changes" || fail "the damaged file was taken"
field "$browse"
file_dialog "$work/office.env"
field "$upload"
ended "$pid" 30 && ok "the restore restarts the program" || { fail "no restart after the restore"; shot 1033-restore-failed; }
login_as admin 'Secret123' && ok "the restarted program asks for a login" || {
  fail "no login after the restore"; shot no-login
  echo "restored: $(sql "select group_concat(Name || '=' || Value, ' ') from SysEnv where Name in
    ('MaxRecSize', 'LanguageType', 'StorageFolder');") max_size: $(cat "$storage/max_size" 2>/dev/null)"
  finish; }
[ "$(sql "select Value from SysEnv where Name = 'SystemName';")" = "Trelo Lite" ] &&
  ok "the restored settings are back (sqlite3)" || fail "the restored name is not back"
sleep 1.5

# ---------------------------------------------------------------- the other languages
for lang in 1028 2052; do
  open_config 1033 || open_config 1028 || { fail "no configuration window before $lang"; shot "$lang-failed"; break; }
  sleep 0.8
  page 1
  pid=$(running_trelo)
  # The list: English, 繁體中文, 简体中文; one step down from where it stands.
  field "$language"; sleep 0.5; xdotool key Down Return; sleep 0.5
  click $save_x $save_y
  ended "$pid" 20 || { fail "the language change did not restart the program"; shot "$lang-failed"; break; }
  window '^Trelo Lite$' 60 >/dev/null && ! xdotool search --onlyvisible --name '^Trelo Login$' >/dev/null 2>&1 &&
    ok "$lang: the program came back in the new language, still logged in" || fail "$lang: no main window after the restart"
  [ "$(sql "select Value from SysEnv where Name = 'LanguageType';")" = $lang ] && ok "$lang: stored" || fail "$lang: not stored"
  sleep 2
  open_config $lang && ok "$lang: the configuration window opens" || { fail "$lang: no configuration window"; shot "$lang-failed"; break; }
  sleep 0.8
  look_at_pages $lang
  xdotool key Escape; sleep 0.5
done

# ---------------------------------------------------------------- the operators
exit_program || fail "the program did not end"
sql "update SysEnv set Value = 1033 where Name = 'LanguageType';"
start
login_as deputy 'Deputy2026' && ok "deputy logs in" || fail "deputy cannot log in"
sleep 1.5
if open_config 1033; then
  sleep 0.8
  shot 1033-deputy-menu
  # Without Account, Log View is the sixth entry and nothing stands in the seventh.
  page 5
  shot 1033-deputy-logview
  import -display "$DISPLAY" -window root -crop 180x30+$((cx + 5))+$((cy + 50 + 38 * 6 + 4)) +repage "$work/row6.png" 2>/dev/null
  import -display "$DISPLAY" -window root -crop 180x30+$((cx + 5))+$((cy + 50 + 38 * 8 + 4)) +repage "$work/row8.png" 2>/dev/null
  [ "$(compare -metric AE -fuzz 10% "$work/row6.png" "$work/row8.png" null: 2>&1 | awk '{print int($1)}')" -lt 300 ] &&
    ok "another administrator has no Account entry" || fail "another administrator sees seven entries"
  xdotool key Escape; sleep 0.5
else
  fail "deputy cannot open the configuration window"
fi
exit_program || fail "the program did not end"
start
login_as watcher 'Watcher2026' && ok "watcher logs in" || fail "watcher cannot log in"
sleep 1.5
click $config_x $tool_y
sleep 2
shot 1033-watcher
xdotool search --onlyvisible --name '^Configuration$' >/dev/null 2>&1 && fail "an operator opened the configuration" ||
  ok "an operator cannot open the configuration"
exit_program || fail "the program did not end"
finish
