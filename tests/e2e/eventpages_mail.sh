# The camera details window's event-server pages (E-Mail, Network storage, FTP) as an operator
# uses them. Not a scenario of its own: eventpages.sh sources it after lib.sh, opens the details
# window on a camera of the simulator and calls these functions in each language. It sets
#   control    the simulator's control address (http://HOST:CGI-PORT)
# The controls are found by name (tests/e2e/lib.sh): the side menu's entries
# (cameraDetailsMenu/ctl315, 316, 317), each page (camPage145 E-Mail, camPage146 Network
# storage, camPage147 FTP) and its fields, radios and Apply (ctl420).
#
#   source "$(dirname "$0")/eventpages_mail.sh"
#   mail_prepare                  # before the camera dialog reads the camera, in every round
#   ... the details window opened ...
#   mail_pages_visit "$lang"; mail_ftp_refuses "$lang"; mail_storage_disable "$lang"

mail_pages=(145 146 147)
mail_entry() {  # 0 E-Mail, 1 Network storage, 2 FTP: clicks it and waits for its page
  click_named "cameraDetailsMenu/ctl$((315 + $1))" && wait_named "camPage${mail_pages[$1]}/ctl420" 10
}
# A field of a page: clicked near its left end, what it holds selected.
mail_field() {  # page-field name
  click_named "$1" 8 c; xdotool key ctrl+a
}
mail_apply() { click_named "camPage$1/ctl420"; }  # page id
mail_state() { curl -s "$control/__sim/state"; }
mail_sets() { mail_state | jq "[.sets[] | select(.name == \"$1\")] | length"; }
# The notice the page shows after Apply or Test (notice_window, lib.sh), looked at, then
# answered with its button (Return).
mail_notice() {  # shot-name
  local w i
  for i in $(seq 25); do w=$(notice_window) && break; sleep 0.2; done
  [ -n "$w" ] || { fail "$1: no notice"; return 1; }
  shot "$1"
  timeout 10 xdotool windowfocus --sync "$w" 2>/dev/null; xdotool key Return
  for i in $(seq 25); do notice_window >/dev/null || return 0; sleep 0.2; done
  fail "$1: the notice stays"
}
# The page area of the details window: the page (camPage<id>) shown there.
mail_page_look() {  # name page-id
  locate "camPage$2" || return 1
  onscreen shot "$work/$1.png" "${named_w}x$named_h+$named_x+$named_y"; }

# Each page chosen from the side menu and looked at: it shows, and it is not the page before.
mail_pages_visit() {  # tag
  local n=0 page prev=""
  for page in email storage ftp; do
    mail_entry $n
    shot "$1-server-$page"
    mail_page_look "mail-$page" "${mail_pages[$n]}"
    if [ -n "$prev" ]; then
      [ "$(onscreen differ "$work/mail-$prev.png" "$work/mail-$page.png" 5%)" -gt 2000 ] &&
        ok "$1: the $page page shows" || fail "$1: the $page page did not show"
    fi
    prev=$page n=$((n + 1))
  done
}

# The FTP page: an address 10.0.0.255, then a port 70000, are refused and nothing reaches the
# camera; a right address and port are stored in the camera.
mail_ftp_refuses() {  # tag
  mail_entry 2
  local before; before=$(mail_sets SetFtpSettings) ftp=camPage147
  mail_field $ftp/ctl427; xdotool type --delay 30 '10.0.0.255'
  mail_field $ftp/ctl425; xdotool type --delay 30 "events-$1"
  mail_apply 147; mail_notice "$1-ftp-address-refused"
  mail_field $ftp/ctl427; xdotool type --delay 30 '10.0.0.10'
  mail_field $ftp/ctl408; xdotool type --delay 30 '70000'
  mail_apply 147; mail_notice "$1-ftp-port-refused"
  [ "$(mail_sets SetFtpSettings)" = "$before" ] && ok "$1: a wrong FTP address and port reach no camera" ||
    fail "$1: a wrong FTP address or port was sent"
  mail_field $ftp/ctl408; xdotool type --delay 30 '21'
  mail_apply 147; mail_notice "$1-ftp-stored"
  [ "$(mail_state | jq -r '.docs.GetFtpSettings | "\(.ServerIP) \(.Port) \(.FolderPath)"')" = "10.0.0.10 21 events-$1" ] &&
    ok "$1: the camera holds the FTP server" || fail "$1: the FTP settings did not reach the camera"
}

# The camera's servers as the pages find them: passwords it keeps, SAMBA and NFS both on.
mail_prepare() {
  curl -s -X POST --data-binary '{
    "GetSMTPSettings":{"AuthType":2,"Port":587,"Server":"smtp.gmail.com","Account":"cam@example.com",
      "Password":"mail-secret","From":"cam@example.com","To":"ops@example.com","Subject":"Gate"},
    "GetFtpSettings":{"Port":21,"ServerIP":"10.0.0.9","UserName":"cam","Password":"ftp-secret","FolderPath":"ev"},
    "GetSambaSettings":{"SambaEnable":1,"Server":"10.0.0.7","Path":"rec","Username":"u","Password":"smb-secret"},
    "GetNFSSettings":{"NFSEnable":1,"Server":"10.0.0.8","Path":"/export"}}' "$control/__sim/docs" >/dev/null
}

# The network storage page of a camera with SAMBA and NFS on (mail_prepare before the camera
# was read): "Disable" and Apply switch both off.
mail_storage_disable() {  # tag
  mail_entry 1
  shot "$1-storage-before"
  click_named camPage146/ctl435 8 c
  shot "$1-storage-disabled"
  mail_apply 146; mail_notice "$1-storage-applied"
  [ "$(mail_state | jq '[.docs.GetSambaSettings.SambaEnable, .docs.GetNFSSettings.NFSEnable] | add')" = 0 ] &&
    ok "$1: Disable switched both protocols off" || fail "$1: a protocol stayed on"
}

# The steps eventpages.sh runs in each language once the details window shows.
eventpages_mail() {  # language
  mail_pages_visit "$1"; mail_ftp_refuses "$1"; mail_storage_disable "$1"
}
