#!/usr/bin/env bash
# The configuration window's own pages, as the administrator and two operators use them:
# - General: the update check asks the update server and says there is no newer version; the
#   settings are backed up into a file, a setting is changed, a copy of the file with one byte
#   changed is refused, Upload asks before it replaces the settings (No replaces nothing), and
#   the whole file brings the setting back after the program restarts;
#   another display language restarts the program in that language, the operator still logged in.
# - System: the web-server port moves where Save says (ss, curl); 1023 and a port another
#   program holds are refused, and the old port answers on.
# - Account: two operators are added; the administrator cannot be deleted.
# - Log View: a motion event a registered camera pushes is on the open page within a second.
# - The added administrator sees the menu without Account; the added operator cannot open the
#   window at all.
# Every page is looked at in English, Traditional and Simplified Chinese (screenshots).
# Usage: settings.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/needs.sh"
needs ss curl
source "$(dirname "$0")/lib.sh"

# The controls by name (tests/e2e/lib.sh, click_named): the main window's tool buttons, the
# configuration window's menu entries and, on its pages, the Save picture button, the General
# page's name, Backup, Browse..., Upload, language list and Check for updates, the System page's
# port, the Account page's list, Add and Delete.
config_button=CdMain/obj303 exit_button=CdMain/obj305
system=obj301 general=obj302 account=obj309 logview=obj312
general_save=page149/ctl1 general_name=page149/ctl204 backup=page149/ctl453 browse=page149/ctl455
upload=page149/ctl456 language=page149/ctl458 check_updates=page149/ctl460
system_save=page109/ctl1 system_port=page109/ctl233
accounts=page114/ctl238 account_add=page114/ctl239 account_delete=page114/ctl241
log_list=page117/ctl247

# A camera of this computer on channel 1: its event pushes are taken.
add_camera Gate 127.0.0.1 1
served=$work/served
mkdir -p "$served"
"$python" -B "$src/Com/Layout/kelGuiLayoutBasic/update/tests/update_peer.py" "$served" >"$work/update.out" 2>&1 &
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
  window "^$(config_title "$1")\$" 1 >/dev/null && return 0
  # One in another language is open: the button is off under it.
  window "^($(config_title 1033)|$(config_title 2052)|$(config_title 1028))\$" 1 >/dev/null && return 1
  click_named $config_button || return 1
  window "^$(config_title "$1")\$" 5 >/dev/null
}
# Esc to the configuration window (no window manager gives it the keyboard), until it is gone.
close_config() {
  local w
  w=$(xdotool search --onlyvisible --name "^($(config_title 1033)|$(config_title 2052)|$(config_title 1028))\$" | head -1)
  [ -n "$w" ] || return 0
  xdotool windowfocus --sync "$w" 2>/dev/null; xdotool key Escape
  gone "^($(config_title 1033)|$(config_title 2052)|$(config_title 1028))\$" 5 || fail "Esc left the configuration window open"
}
# A menu entry, and its page shown and painted.
page() {  # menu entry
  local shown
  case $1 in $system) shown=page109 ;; $general) shown=page149 ;; $account) shown=page114 ;; *) shown=page117 ;; esac
  click_named "CdConfig/$1" && wait_named $shown 10 && painted
}
# The keyboard to the configuration window (no window manager moves it there), then a click on
# a field of its page: what is typed next goes into the field.
field() {  # name
  local w
  w=$(xdotool search --onlyvisible --name "^($(config_title 1033)|$(config_title 2052)|$(config_title 1028))\$" | head -1)
  [ -n "$w" ] && xdotool windowfocus --sync "$w" 2>/dev/null
  click_named "$1"
}
# Looks at the window's pages in a language: General, System, Account, Log View.
look_at_pages() {  # language
  local e name
  for e in $general:general $system:system $account:account $logview:logview; do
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
  click_named $exit_button
  if ask=$(window_of CdLogout 5); then focus "$ask"; xdotool key Return; fi
  ended "$pid" 10
}
# Upload, and Yes to its question (what replaces the settings, and the restart).
upload_yes() {
  local ask
  field "$upload"
  if ask=$(box_saying "$(says 47706)" 10); then focus "$ask"; xdotool key alt+y; settle 0.3
  else fail "Upload asked nothing"; shot 1033-upload-no-question; fi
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
  painted
  [ -f "$shots/1033-file-dialog.png" ] || shot 1033-file-dialog
  replace_text "$1"; settle 0.3; xdotool key Return; settle 0.8
}

# ---------------------------------------------------------------- English, as the administrator
start
first_login 'Secret123' || { fail "no main window"; shot failed; finish; }
wait_named $config_button 15
open_config 1033 && ok "the configuration window opens" || { fail "no configuration window"; shot failed; finish; }
painted
look_at_pages 1033

# General: the update check.
page $general
click_named $check_updates
if answer=$(update_dialog 20); then
  ok "Check for updates asks the update server and says there is no newer version"
  shot 1033-update-answer
  focus "$answer"; xdotool key Return; settle 0.5
else
  fail "no answer to Check for updates"; shot 1033-update-failed
fi
grep -q 'type=sw' "$served/posted" 2>/dev/null && ok "the update server was asked" || fail "the update server was not asked"

# System: the port.
old_port=$(web_port)
new_port=$((old_port + 1))
page $system
shot 1033-system-page
field "$system_port"; replace_text $new_port; click_named $system_save
for i in $(seq 50); do listening $new_port && ! listening $old_port && break; sleep 0.2; done
listening $new_port && answers $new_port && ! listening $old_port && [ "$(web_port)" = $new_port ] &&
  ok "the listener moved to $new_port (ss, curl)" || { fail "the listener did not move to $new_port"; shot 1033-port-failed; }
# The save answers from its worker: a moment for the refusal to show.
field "$system_port"; replace_text 1023; click_named $system_save; sleep 1
shot 1033-port-1023
answers $new_port && [ "$(web_port)" = $new_port ] && ok "1023 is refused and $new_port answers on" || fail "1023 moved the listener"
"$python" -c "import socket, time
s = socket.socket(); s.bind(('0.0.0.0', 0)); s.listen(4); print(s.getsockname()[1], flush=True); time.sleep(3600)" >"$work/held" &
echo $! >>"$work/peers"
for i in $(seq 50); do [ -s "$work/held" ] && break; sleep 0.1; done
held=$(cat "$work/held")
field "$system_port"; replace_text "$held"; click_named $system_save
if box=$(box_saying "$(says 30003)" 5); then
  shot 1033-port-held
  ok "a port another program holds is refused with a message"
  focus "$box"; xdotool key Return; settle 0.5
else
  fail "no message for a port another program holds"; shot 1033-port-held-failed
fi
answers $new_port && [ "$(web_port)" = $new_port ] && ok "$new_port still answers" || fail "the held port moved the listener"

# Account: two operators; the administrator stays.
page $account
add_account() {  # name password operator(0/1)
  click_named $account_add
  local d
  d=$(window '^Add User Profile$' 5) || return 1
  focus "$d"
  [ -f "$shots/1033-account-editor.png" ] || shot 1033-account-editor
  xdotool type --delay 20 "$1"; xdotool key Tab; xdotool type --delay 20 "$2"; xdotool key Tab
  xdotool type --delay 20 "$2"
  # A new account starts in the group with the fewest rights; an administrator is chosen.
  if [ "$3" = 0 ]; then xdotool key Tab Up; fi
  xdotool key Return
  gone '^Add User Profile$' 30  # the hash and the write run on a worker
}
add_account deputy 'Deputy2026' 0 && add_account watcher 'Watcher2026' 1 &&
  [ "$(sql "select group_concat(sName || ':' || iIndUserGroup) from User where iInd > 1 order by iInd;")" = "deputy:1,watcher:2" ] &&
  ok "two operators added" || { fail "the operators were not added"; shot 1033-account-failed; }
painted
shot 1033-account-added
click_item $accounts admin
# Delete is pressed unless it is off for the administrator's row.
[ "$(probe "where $account_delete")" = "error disabled $account_delete" ] || click_named $account_delete
shot 1033-account-admin-kept
[ "$(sql "select count(*) from User where sName = 'admin';")" = 1 ] && ok "the administrator cannot be deleted" ||
  fail "the administrator was deleted"

# Log View: a camera's motion event comes in while the page is open.
page $logview
# The log page reads its rows off the GUI thread: a moment for them.
sleep 1
# The list's first rows.
locate $log_list && rows=400x40+$((named_x + 4))+$((named_y + 24))
onscreen shot "$work/rows1.png" "$rows"
curl -s -o /dev/null --max-time 5 "http://127.0.0.1:$(web_port)/event.cgi?Channel=1&MD=1"
# The page shows an event within a second: that second is what is checked.
sleep 1
onscreen shot "$work/rows2.png" "$rows"
shot 1033-logview-event
[ "$(onscreen differ "$work/rows1.png" "$work/rows2.png" 5%)" -gt 200 ] &&
  [ "$(sql "select count(*) from Log where sEvent = '@10026' and iChl = 1;")" = 1 ] &&
  ok "the camera's motion event is on the open page within a second" || fail "the motion event did not come in"

# General: backup, a change, a damaged copy refused, the whole file restored.
page $general
field "$backup"
file_dialog "$work/office.env" && for i in $(seq 50); do [ -s "$work/office.env" ] && break; sleep 0.2; done
painted
[ -s "$work/office.env" ] && ok "the settings are backed up" || { fail "no settings file"; shot 1033-backup-failed; }
shot 1033-backup-done
field "$general_name"; replace_text "Changed Name"; click_named $general_save
sql_becomes "select Value from SysEnv where Name = 'SystemName';" 10 "Changed Name" && ok "the name is changed" ||
  { fail "the name was not saved"; shot 1033-name-failed; }
"$python" -c "import sys; b = bytearray(open(sys.argv[1], 'rb').read()); b[len(b) // 2] ^= 1; open(sys.argv[2], 'wb').write(b)" \
  "$work/office.env" "$work/flipped.env"
pid=$(running_trelo)
# A pipe where the settings file should be: refused on its type at once, the page free again
# (Browse is enabled only once the restore's worker has answered).
mkfifo "$work/pipe.env"
field "$browse"
file_dialog "$work/pipe.env"
upload_yes
locate "$browse" 20 && kill -0 "$pid" 2>/dev/null &&
  [ "$(sql "select Value from SysEnv where Name = 'SystemName';")" = "Changed Name" ] &&
  ok "a pipe is refused and the page answers again" || fail "the page hangs on a pipe, or took it"
shot 1033-restore-pipe-refused
field "$browse"
file_dialog "$work/flipped.env"
upload_yes
# A refused file changes nothing: a time in which a taken one would have ended the program.
sleep 4
shot 1033-restore-refused
kill -0 "$pid" 2>/dev/null && [ "$(sql "select Value from SysEnv where Name = 'SystemName';")" = "Changed Name" ] &&
  ok "a file with one byte changed is refused, nothing changes" || fail "the damaged file was taken"
field "$browse"
file_dialog "$work/office.env"
# Upload asks first, naming the file; No (the default) replaces nothing and nothing restarts.
field "$upload"
if ask=$(box_saying "$(says 47706)" 10); then
  box_saying "$work/office.env" 1 >/dev/null && ok "Upload asks first, naming what replaces the settings" ||
    fail "the question does not name the settings file"
  shot 1033-restore-question
  focus "$ask"; xdotool key Return
  gone '^Restore Settings$' 5 || fail "the question stays after No"
  # No has nothing to show: a time in which a taken restore would have ended the program.
  sleep 3
  kill -0 "$pid" 2>/dev/null && [ "$(sql "select Value from SysEnv where Name = 'SystemName';")" = "Changed Name" ] &&
    ok "No replaces nothing" || fail "No restored the settings"
else
  fail "Upload asked nothing"; shot 1033-restore-no-question
fi
upload_yes
ended "$pid" 30 && ok "the restore restarts the program" || { fail "no restart after the restore"; shot 1033-restore-failed; }
login_as admin 'Secret123' && ok "the restarted program asks for a login" || {
  fail "no login after the restore"; shot no-login
  echo "restored: $(sql "select group_concat(Name || '=' || Value, ' ') from SysEnv where Name in
    ('MaxRecSize', 'LanguageType', 'StorageFolder');") max_size: $(cat "$storage/max_size" 2>/dev/null)"
  finish; }
[ "$(sql "select Value from SysEnv where Name = 'SystemName';")" = "Trelo Lite" ] &&
  ok "the restored settings are back (sqlite3)" || fail "the restored name is not back"
# The log before the restore is still there, with the restore's own entry (34065, kLogSettingsRestored).
[ "$(sql "select count(*) from Log where sEvent = '@10026' and iChl = 1;")" = 1 ] &&
  [ "$(sql "select count(*) from Log where sEvent like '@34065,TreloSys-%.db';")" = 1 ] &&
  ok "the operation log is kept across the restore, which it names" || fail "the log was lost or the restore not logged"
wait_named $config_button 15

# ---------------------------------------------------------------- the other languages
for lang in 1028 2052; do
  open_config 1033 || open_config 1028 || { fail "no configuration window before $lang"; shot "$lang-failed"; break; }
  painted
  page $general
  pid=$(running_trelo)
  # The list: English, 繁體中文, 简体中文; one step down from where it stands.
  field "$language"; xdotool key Down Return; settle 0.5
  click_named $general_save
  ended "$pid" 20 || { fail "the language change did not restart the program"; shot "$lang-failed"; break; }
  window '^Trelo Lite$' 60 >/dev/null && ! xdotool search --onlyvisible --name '^Trelo Login$' >/dev/null 2>&1 &&
    ok "$lang: the program came back in the new language, still logged in" || fail "$lang: no main window after the restart"
  [ "$(sql "select Value from SysEnv where Name = 'LanguageType';")" = $lang ] && ok "$lang: stored" || fail "$lang: not stored"
  wait_named $config_button 15
  open_config $lang && ok "$lang: the configuration window opens" || { fail "$lang: no configuration window"; shot "$lang-failed"; break; }
  painted
  look_at_pages $lang
  close_config
done

# ---------------------------------------------------------------- the operators
exit_program || fail "the program did not end"
sql "update SysEnv set Value = 1033 where Name = 'LanguageType';"
start
login_as deputy 'Deputy2026' && ok "deputy logs in" || fail "deputy cannot log in"
wait_named $config_button 15
if open_config 1033; then
  painted
  shot 1033-deputy-menu
  # Without Account, Log View follows Recording in the menu.
  page $logview
  shot 1033-deputy-logview
  [ "$(probe "where CdConfig/$account")" = "error missing CdConfig/$account" ] &&
    ok "another administrator has no Account entry" || fail "another administrator has an Account entry"
  locate CdConfig/obj310 && recording_bottom=$((named_y + named_h)) && locate CdConfig/$logview &&
    [ "$named_y" = "$recording_bottom" ] && ok "Log View stands right under Recording" ||
    fail "a gap or another entry between Recording and Log View"
  close_config
else
  fail "deputy cannot open the configuration window"
fi
exit_program || fail "the program did not end"
start
login_as watcher 'Watcher2026' && ok "watcher logs in" || fail "watcher cannot log in"
wait_named $exit_button 15
painted
shot 1033-watcher
# No button to press, or one that opens nothing.
answer=$(probe "where $config_button")
if [ "${answer%% *}" = ok ]; then
  # Nothing to wait for: a time in which a configuration window would open.
  click_named $config_button; sleep 2
  xdotool search --onlyvisible --name '^Configuration$' >/dev/null 2>&1 && fail "an operator opened the configuration" ||
    ok "an operator cannot open the configuration"
else
  ok "an operator has no Configuration button to press (${answer#error })"
fi
exit_program || fail "the program did not end"
finish
