#!/usr/bin/env bash
# A recording folder that cannot be made: the program says so, falls back to the default
# folder, stores it, and starts again through the launcher, which brings the login back.
# Usage: storage.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"

gone_folder=/proc/trelo-gone/Record
default_folder=$HOME/CorvaneTrelo/Record
sql "update SysEnv set Value = '$gone_folder' where Name = 'StorageFolder';"

start
first=$trelo_pid
if box=$(window '^Error$' 30); then
  shot 1-folder-missing
  ok "a folder that cannot be made is reported"
  focus "$box"; xdotool key Return
  # The first trelo ends; the launcher starts the next once it is gone.
  for i in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$first" 2>/dev/null && fail "the first trelo is still running" || ok "the first trelo ended for the restart"
  wait "$first" 2>/dev/null; trelo_pid=""
  [ "$(sql "select Value from SysEnv where Name = 'StorageFolder';")" = "$default_folder" ] &&
    ok "the default folder is stored" || fail "stored: $(sql "select Value from SysEnv where Name = 'StorageFolder';")"
  [ -d "$default_folder" ] && ok "the default folder is made" || fail "no default folder"
  moves=$(sql "select count(*) from Log where sEvent like '%$default_folder%';")
  [ "$moves" -ge 1 ] && ok "the move is in the log" || fail "the move is not in the log"
  if window '^Trelo Login$' 30 >/dev/null; then
    ok "the restarted program asks for the login"
    shot 2-restarted
    trelo_pid=$(for p in $(pgrep -u "$(id -u)" -x trelo); do
      grep -qz "TRELO_HOME=$TRELO_HOME" /proc/$p/environ 2>/dev/null && echo $p; done | head -1)
  else
    fail "no login after the restart"; shot 2-failed
  fi
else
  fail "no message about the missing folder"; shot 1-failed
fi

finish
