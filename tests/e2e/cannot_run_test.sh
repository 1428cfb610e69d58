#!/usr/bin/env bash
# Scenarios that cannot run their case: each one run with a tool it needs hidden from PATH, or
# with unshare failing, must fail naming the reason under CI=true and end with ctest's skip code
# (77) elsewhere, before it starts anything (its screenshot folder is never made).
# Usage: cannot_run_test.sh BIN_DIR SOURCE_DIR
set -uo pipefail
bin=$1 src=$2
here=$src/tests/e2e
work=$(mktemp -d /tmp/trelo-cannot-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A PATH of one folder: every program of the real PATH (the first of each name) but the hidden one.
mkdir "$work/path"
IFS=: read -ra dirs <<<"$PATH"
for d in "${dirs[@]}"; do
  [ -d "$d" ] && cp -sn "$(realpath "$d")"/* "$work/path/" 2>/dev/null
done
# unshare that always fails, as where user namespaces are switched off.
mkdir "$work/nons"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$work/nons/unshare"
chmod +x "$work/nons/unshare"

# Runs a scenario both ways and checks what it said and how it ended.
check() {  # scenario reason-text PATH
  local scenario=$1 why=$2 path=$3 out rc shots=$work/shots
  for ci in true ""; do
    rm -rf "$shots"
    out=$(cd "$work" && CI=$ci PATH=$path TRELO_E2E_OWN_NETWORK='' timeout 60 \
      bash "$here/$scenario.sh" "$bin" "$src" "$shots" 2>&1)
    rc=$?
    if [ "$ci" = true ]; then
      if [ $rc != 1 ] || ! grep -qF "FAIL: cannot run: $why" <<<"$out"; then
        fail "$scenario under CI=true, $why: exit $rc, said: $out"
      fi
    else
      if [ $rc != 77 ] || ! grep -qF "SKIP: $why" <<<"$out"; then
        fail "$scenario outside CI, $why: exit $rc, said: $out"
      fi
    fi
    [ ! -e "$shots" ] || fail "$scenario ($why) started before it knew it could not run"
  done
  echo "ok: $scenario: $why"
}
hidden() {  # scenario tool
  mv "$work/path/$2" "$work/hidden" || { fail "$2 is not installed here, so it cannot be hidden"; return; }
  check "$1" "$2 is not installed" "$work/path"
  mv "$work/hidden" "$work/path/$2"
}

# The scenarios in a network of their own, without one.
for scenario in addcamera discover recording; do
  check $scenario "no network namespace of its own" "$work/nons:$work/path"
done
hidden addcamera unshare
# The scenario on a disk of its own, without a mount namespace of its own.
check storage_disk "no mount namespace of its own" "$work/nons:$work/path"
hidden storage_disk unshare
# What every scenario needs (lib.sh), and what some need of their own; the scenarios in a
# network of their own check theirs before they make it.
while read -r scenario tool; do hidden "$scenario" "$tool"; done <<'EOF'
program Xvfb
program xdotool
program sqlite3
program convert
program jq
program curl
program pgrep
settings ss
settings curl
update openssl
playback ffprobe
playback dbus-daemon
playback dbus-send
controls ffprobe
playback_h265 ffprobe
display_gone ffmpeg
emap identify
playback_growing identify
storage_disk fallocate
storage_disk df
storage_disk mount
addcamera ip
discover ip
recording ip
recording ffprobe
recording jq
recording curl
look_test compare
look_test display
EOF
[ $failures = 0 ] || { echo "$failures check(s) failed"; exit 1; }
