#!/usr/bin/env bash
# Damaged settings at start, as an operator meets them:
#   1. a settings database of other bytes, with a daily backup kept: a window names the file and
#      offers the backup; Enter restores it, the damaged file stays aside, the login follows;
#   2. an empty settings database and no backup: fresh settings; the first start asks for the
#      administrator's password; the empty file stays aside;
#   3. a registry file cut short: the components are registered again, the file stays aside, the
#      login follows;
#   4. leaving from the window changes nothing and ends the program;
#   5. damage among the operation log's older rows does not hold the start: the check after the start
#      tells of it beside the login, and the next start offers the repair.
# Throughout, nothing is deleted and no trace repeats itself four times a second.
# Usage: damaged_settings.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"
title='damaged settings$'
hive=$TRELO_REGISTRY_ROOT/HKEY_CURRENT_USER.json

# Ends the program (and its watchdog) after a step.
stop_trelo() {
  for p in $(pgrep -u "$(id -u)" -x mtrelo); do
    grep -qz "TRELO_HOME=$TRELO_HOME" /proc/$p/environ 2>/dev/null && kill "$p"
  done
  [ -n "$trelo_pid" ] && { kill -9 "$trelo_pid" 2>/dev/null; wait "$trelo_pid" 2>/dev/null; }
  trelo_pid=""
}
# Answers the repair window and the note after it with Enter until the login shows.
enter_until_login() {
  local until=$((SECONDS + 40)) w
  while [ $SECONDS -lt $until ]; do
    xdotool search --onlyvisible --name '^Trelo Login$' >/dev/null 2>&1 && return 0
    w=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | tail -1)
    if [ -n "$w" ]; then focus "$w"; xdotool key Return; fi
    sleep 1
  done; return 1; }
damaged_count() { ls "$1" 2>/dev/null | grep -c -- "$2"; }

# ---- 1. other bytes, a daily backup kept
cp "$db" "$TRELO_HOME/TreloSys-auto-20240501-120000.db"
sqlite3 "$TRELO_HOME/TreloSys-auto-20240501-120000.db" "create table Marker(v text); insert into Marker values('backup');"
head -c 24576 /dev/zero | tr '\0' 'x' >"$db"
sum=$(md5sum <"$db")
start
if w=$(window "$title" 30); then
  shot 1-damaged-database
  ok "a damaged settings database is named in a window of its own"
  if enter_until_login; then
    shot 1-login-after-restore; ok "Enter restores the backup and the login follows"
  else fail "no login after restoring the backup"; shot 1-failed; fi
  [ "$(sql 'select v from Marker;')" = backup ] && ok "the settings are the backup's" ||
    fail "the settings are not the backup's"
  aside=$(ls "$TRELO_HOME"/TreloSys-damaged-*.db 2>/dev/null | head -1)
  [ -n "$aside" ] && [ "$(md5sum <"$aside")" = "$sum" ] && ok "the damaged file is kept aside as it was" ||
    fail "the damaged file was not kept aside"
  [ -f "$TRELO_HOME/TreloSys-auto-20240501-120000.db" ] && ok "the backup stays" || fail "the backup is gone"
else
  fail "no window about the damaged settings"; shot 1-failed
fi
stop_trelo

# ---- 2. an empty database, no backup
rm -f "$TRELO_HOME"/TreloSys-auto-*.db
: >"$db"
before=$(damaged_count "$TRELO_HOME" 'TreloSys-damaged-')
start
if window "$title" 30 >/dev/null; then
  shot 2-empty-database
  ok "an empty settings database is named"
  if enter_until_login; then
    shot 2-first-start; ok "fresh settings: the login follows"
  else fail "no login with fresh settings"; shot 2-failed; fi
  [ "$(sql "select sName || '|' || sPassword from User where iInd = 1;")" = "admin|" ] &&
    ok "the first start asks for the administrator's password" || fail "the fresh settings have no new administrator"
  [ "$(damaged_count "$TRELO_HOME" 'TreloSys-damaged-')" -eq $((before + 1)) ] && ok "the empty file is kept aside" ||
    fail "the empty file was not kept aside"
else
  fail "no window about the empty settings"; shot 2-failed
fi
stop_trelo

# ---- 3. a registry file cut short
printf '{"format": 1, "root": {"Software": {' >"$hive"
start
if window "$title" 30 >/dev/null; then
  shot 3-damaged-registry
  ok "a damaged registry file is named"
  if enter_until_login; then
    shot 3-login-after-registering; ok "the components are registered again and the login follows"
  else fail "no login after registering the components"; shot 3-failed; fi
  aside=$(ls "$TRELO_REGISTRY_ROOT"/HKEY_CURRENT_USER-damaged-*.json 2>/dev/null | head -1)
  [ -n "$aside" ] && [ "$(cat "$aside")" = '{"format": 1, "root": {"Software": {' ] &&
    ok "the damaged registry file is kept aside" || fail "the damaged registry file was not kept aside"
  "$python" -c "import json, sys; json.load(open(sys.argv[1]))" "$hive" && ok "the registry file loads again" ||
    fail "the registry file still does not load"
else
  fail "no window about the damaged registry file"; shot 3-failed
fi
stop_trelo

# ---- 4. leaving changes nothing
head -c 8192 /dev/zero | tr '\0' 'y' >"$db"
sum=$(md5sum <"$db")
before=$(damaged_count "$TRELO_HOME" 'TreloSys-damaged-')
start
if w=$(window "$title" 30); then
  focus "$w"; xdotool key Escape
  for i in $(seq 100); do kill -0 "$trelo_pid" 2>/dev/null || break; sleep 0.2; done
  if ! kill -0 "$trelo_pid" 2>/dev/null; then
    wait "$trelo_pid"; rc=$?; trelo_pid=""
    [ $rc -ne 0 ] && ok "leaving ends the program" || fail "leaving ended with 0"
  else fail "the program did not end after leaving"; fi
  [ "$(md5sum <"$db")" = "$sum" ] && [ "$(damaged_count "$TRELO_HOME" 'TreloSys-damaged-')" -eq "$before" ] &&
    ok "leaving changes nothing" || fail "leaving changed the files"
else
  fail "no window about the damaged settings"; shot 4-failed
fi
stop_trelo

# ---- 5. damage among the operation log's older rows: the start reads what it needs and goes on to
# the login; the check after the start finds the damage, tells it beside the login and notes it;
# the next start reads the file whole and offers the repair
cp "$bin/TreloSys.db" "$db"
sql "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) INSERT INTO Log
  (iTypeID, sApp, sEvent, sIp, sUser, sTime, iChl) SELECT 1000, 'trelo', '@13001,x', '127.0.0.1', 'admin',
  '2026-12-01 10:00:00', 0 FROM n;"
page=$(sql "select pageno from dbstat where name = 'Log' and pagetype = 'leaf' order by pageno limit 1 offset 20;")
size=$(sql "pragma page_size;")
head -c "$size" /dev/zero | tr '\0' 'x' | dd of="$db" bs="$size" seek=$((page - 1)) conv=notrunc status=none
start
if window '^Trelo Login$' 60 >/dev/null; then
  ok "damage among old log rows does not hold the start"
  if box=$(window_of SettingsDamagedLater 90); then
    painted; shot 5-found-after-start; ok "the check after the start tells of the damage beside the login"
    timeout 5 xdotool search --onlyvisible --name "$title" 2>/dev/null | grep -qx "$box" &&
      ok "the box is on the screen" || fail "the box is not on the screen"
  else fail "the check after the start told nothing"; shot 5-failed; fi
  [ -f "$db.damaged" ] && ok "the damage is noted for the next start" || fail "no note of the damage"
  [ ! -e "$TRELO_HOME/TreloSys.db.check" ] && ok "the check's copy is gone" || fail "the check's copy was left"
else
  fail "no login with damage among old log rows"; shot 5-failed
fi
stop_trelo
start
if window_of SettingsRepair 60 >/dev/null; then
  shot 5-next-start; ok "the next start offers the repair"
else fail "the next start did not offer the repair"; shot 5-next-failed; fi
stop_trelo

# Nothing said over and over while something was damaged.
repeats=$(grep -c "could not be read" "$shots/trelo.log")
[ "$repeats" -le 2 ] && ok "no trace repeats itself ($repeats)" || fail "a trace repeats itself ($repeats lines)"
finish
