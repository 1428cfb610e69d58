#!/usr/bin/env bash
# A newer version on the update server: the check after the login offers it, the operator takes
# it and confirms, the download shows its progress, the signature is checked, the program says
# it restarts and ends, and the launcher starts the installer. A second start in Traditional
# Chinese is offered the version again and puts it off.
# Usage: update.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/needs.sh"
needs openssl
source "$(dirname "$0")/lib.sh"

served=$work/served
mkdir -p "$served"
# The installer: a program that leaves a mark where the test looks.
cat >"$served/TreloSetup-2.1.run" <<INSTALLER
#!/bin/sh
echo "installed from \$(pwd)" >"$work/installed"
INSTALLER
openssl genpkey -algorithm ed25519 -out "$work/maker.pem" 2>/dev/null
openssl pkey -in "$work/maker.pem" -pubout -out "$work/maker.pub"
openssl dgst -sha256 -binary -out "$work/digest" "$served/TreloSetup-2.1.run"
openssl pkeyutl -sign -rawin -inkey "$work/maker.pem" -in "$work/digest" -out "$work/sig"
size=$(stat -c %s "$served/TreloSetup-2.1.run")
printf '{"version":"2.1.0.4","id":"TreloSetup-2.1.run","file_size":"%s","signature":"%s"}' \
  "$size" "$(openssl base64 -A -in "$work/sig")" >"$served/version-reply"
echo slow >"$served/download-mode"
"$python" -B "$src/Com/Layout/kelGuiLayoutBasic/update/tests/update_peer.py" "$served" >"$work/peer.out" 2>&1 &
echo $! >>"$work/peers"
for i in $(seq 100); do grep -q '^port' "$work/peer.out" && break; sleep 0.1; done
port=$(awk '/^port/ {print $2}' "$work/peer.out")
[ -n "$port" ] || { fail "the update server did not start"; finish; }
sql "insert into SysEnv (Name, Value) values ('UpdateServer', 'http://127.0.0.1:$port');
     insert into SysEnv (Name, Value) values ('UpdatePublicKey', '$(cat "$work/maker.pub")');"

# The update dialogs of trelo (480 x 220), whatever the language of their titles: the first one.
update_dialog() {  # seconds
  local until=$((SECONDS + $1)) w
  while [ $SECONDS -lt $until ]; do
    for w in $(xdotool search --onlyvisible --pid "$trelo_pid" 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)"
      [ "${WIDTH:-0}" = 480 ] && [ "${HEIGHT:-0}" = 220 ] && { echo "$w"; return 0; }
    done
    sleep 0.2
  done; return 1; }
# Clicks the button centred on fraction $2 of the width of window $1, in the row 46 px above its bottom.
press() {  # window fraction
  eval "$(xdotool getwindowgeometry --shell "$1")"
  click "$(awk -v x="$X" -v w="$WIDTH" -v f="$2" 'BEGIN { printf "%d", x + w * f }')" $((Y + HEIGHT - 46 + 17))
}

start
first_login 'Gate2026' && ok "logged in" || fail "no main window after the first login"
if offer=$(window '^New software detected!$' 30); then
  ok "the check after the login offers the new version"
  shot 1-offer
  press "$offer" 0.25
  confirm=""
  for i in $(seq 50); do
    confirm=$(xdotool search --onlyvisible --name '^New software detected!$' | grep -v "^$offer\$" | head -1)
    [ -n "$confirm" ] && break; sleep 0.1
  done
  if [ -n "$confirm" ]; then
    ok "Download asks for the confirmation"
    shot 2-confirm
    press "$confirm" 0.3333
  else
    fail "no confirmation"; shot 2-failed
  fi
  if window '^Software download$' 10 >/dev/null; then
    ok "the download dialog shows"
    # The download runs off the GUI thread: moments of it for the pictures.
    sleep 0.8; shot 3-downloading
    # The restart notice follows the download's end.
    sleep 2; shot 4-restart-notice
  else
    fail "no download dialog"; shot 3-failed
  fi
  for i in $(seq 300); do [ -f "$work/installed" ] && break; sleep 0.1; done
  if [ -f "$work/installed" ]; then
    ok "the launcher started the verified installer ($(cat "$work/installed"))"
    case "$(cat "$work/installed")" in *"$TRELO_HOME/trelo-update-"*) ok "from the private folder under the data folder";;
      *) fail "the installer ran elsewhere";; esac
  else
    fail "the installer did not run"; shot 4-failed
  fi
  for i in $(seq 100); do kill -0 "$trelo_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$trelo_pid" 2>/dev/null; then fail "trelo still runs"; else
    wait "$trelo_pid"; code=$?; trelo_pid=""
    [ $code -eq 0 ] && ok "trelo ended with 0 for the installer" || fail "trelo ended with $code"
  fi
else
  fail "no offer after the login"; shot 1-failed
fi

# The second start, in Traditional Chinese: the offer again, put off with Later.
rm -f "$work/installed"
sql "update SysEnv set Value = 1028 where Name = 'LanguageType';"
export TRELO_LANGUAGE=zh_TW
start
if login=$(window '^Trelo Login$' 30); then
  focus "$login"
  xdotool type --delay 30 'admin'; xdotool key Tab; xdotool type --delay 30 'Gate2026'; xdotool key Return
  gone '^Trelo Login$' 10 && ok "logged in again" || fail "the second login failed"
else
  fail "no login on the second start"
fi
if offer=$(update_dialog 30); then
  ok "the offer comes again"
  shot 5-offer-zh_TW
  press "$offer" 0.5
  settle 0.5
  update_dialog 1 >/dev/null && fail "the offer stays" || ok "Later closes the offer"
  # Nothing to wait for: a time in which an installer would run.
  sleep 1
  [ -f "$work/installed" ] && fail "an installer ran after Later" || ok "nothing downloaded or run after Later"
  kill -0 "$trelo_pid" 2>/dev/null && ok "the program goes on" || fail "the program ended"
else
  fail "no offer in Traditional Chinese"; shot 5-failed
fi

finish
