#!/usr/bin/env bash
# The recording folder on a disk of its own (a tmpfs the scenario mounts in a mount namespace of
# its own), no recording size chosen:
#   1. the first start: the login window and no message box; the Video page shows the size the
#      disk holds and the drive's free space; no size is stored;
#   2. other files fill half of the disk;
#   3. three more starts, in Simplified Chinese, Traditional Chinese and English: each brings the
#      login window and no box; the Video page shows the smaller size and the free space left.
# Usage: storage_disk.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/needs.sh"
own_mounts "$@"
needs fallocate df
source "$(dirname "$0")/lib.sh"

disk=$work/disk
mkdir -p "$disk"
# 2816 MiB: the program keeps 256 MiB free below its limit, so the empty disk holds 2 GiB of
# recordings and the half-filled one 1 GiB; a limit frozen at the first start would then be
# out of range at every later start.
mount -t tmpfs -o size=2816m trelo-disk "$disk" || cannot_run "a tmpfs could not be mounted"
trap 'umount -l "$disk" 2>/dev/null; cleanup' EXIT
storage=$disk/Record
sql "update SysEnv set Value = '$storage' where Name = 'StorageFolder';
  update SysEnv set Value = 0 where Name = 'MaxRecSize';"

config_button=CdMain/obj303
size_field=page150/ctl477 drive_text=page150/ctl483

# The titles of the visible windows other than the login window and the main window it stands
# on, one a line: a message box standing before the login shows here.
other_windows() {
  local w n
  for w in $(timeout 5 xdotool search --onlyvisible --name '' 2>/dev/null); do
    n=$(xdotool getwindowname "$w" 2>/dev/null)
    [ -n "$n" ] && [ "$n" != "Trelo Login" ] && [ "$n" != "Trelo Lite" ] && echo "$n"
  done
}
# The text a named control shows ("" when the probe cannot read it).
shown() { local a; a=$(probe "text $1"); [ "${a%% *}" = ok ] && echo "${a#ok }"; }
# What the Video page should show: the size the disk holds in whole GiB below 256 MiB kept free,
# and "<free>GB / <total>GB" as df counts them.
expected() {
  local free total
  read -r free total < <(df -B1 --output=avail,size "$disk" | tail -1)
  want_size=$(((free - 268435456) >> 30)) want_drive="$((free >> 30))GB / $((total >> 30))GB"
}

round() {  # number language
  local n=$1 lang=$2 login title other
  sql "update SysEnv set Value = $lang where Name = 'LanguageType';"
  start
  if ! login=$(window '^Trelo Login$' 60); then
    fail "$n: no login window"; shot "$n-$lang-no-login"; other_windows; finish
  fi
  painted
  shot "$n-$lang-login"
  other=$(other_windows)
  [ -z "$other" ] && ok "$n: the login window, and no box" || fail "$n: windows besides the login: $other"
  if [ "$n" = 1 ]; then type_login "$login" 1 'Secret123'; else type_login "$login" 0 'Secret123'; fi
  gone '^Trelo Login$' 15 || { fail "$n: the login did not go"; shot "$n-$lang-login-stays"; finish; }
  wait_named $config_button 30 || { fail "$n: no main window"; shot "$n-$lang-no-main"; finish; }
  click_named $config_button
  case $lang in 1033) title=Configuration ;; 2052) title=设置 ;; *) title=設定 ;; esac
  window "^$title\$" 10 >/dev/null || { fail "$n: no configuration window"; shot "$n-$lang-no-config"; finish; }
  wait_named CdConfig/obj301 10
  click_named CdConfig/obj303 && wait_named CdConfig/page150 10 || fail "$n: no Video page"
  expected
  # The page measures the drive on a worker; its figures come a moment after the page.
  local until=$((SECONDS + 20)) drive=""
  while [ $SECONDS -lt $until ]; do drive=$(shown $drive_text); [ "$drive" = "$want_drive" ] && break; sleep 0.3; done
  painted
  shot "$n-$lang-video-page"
  [ "$drive" = "$want_drive" ] && ok "$n: the page shows the drive: $drive" ||
    fail "$n: the page shows the drive as '$drive', df says '$want_drive'"
  [ "$(shown $size_field)" = "$want_size" ] && ok "$n: the page shows the size the disk holds: $want_size GB" ||
    fail "$n: the size field shows '$(shown $size_field)', the disk holds $want_size GB"
  [ "$(sql "select Value from SysEnv where Name = 'MaxRecSize';")" = 0 ] && [ ! -e "$storage/max_size" ] &&
    ok "$n: no size stored as if chosen" ||
    fail "$n: stored: MaxRecSize $(sql "select Value from SysEnv where Name = 'MaxRecSize';"), max_size $(cat "$storage/max_size" 2>/dev/null)"
  xdotool key Escape
  gone "^$title\$" 5 || fail "$n: Esc left the configuration window open"
  exit_program "$n"
  sizes[$n]=$want_size
}

declare -a sizes
round 1 1033
# Others fill half of the disk, beside the recording folder.
fallocate -l 1408M "$disk/others" || fail "the disk could not be filled"
round 2 2052
round 3 1028
round 4 1033
[ "${sizes[1]}" = 2 ] && [ "${sizes[2]}" = 1 ] && [ "${sizes[4]}" = 1 ] &&
  ok "the size followed the disk: ${sizes[*]}" || fail "the sizes shown: ${sizes[*]} (2 then 1 expected)"

finish
