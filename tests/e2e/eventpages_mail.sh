# The camera details window's event-server pages (E-Mail, Network storage, FTP) as an operator
# uses them. Not a scenario of its own: eventpages.sh sources it after lib.sh, opens the details
# window on a camera of the simulator and calls these functions in each language. It sets
#   dx dy      the details window's top left corner on the screen (the window is 1048 x 712)
#   control    the simulator's control address (http://HOST:CGI-PORT)
# and, when the camera is a fish-eye one (Display in the side menu), mail_menu_top=438.
#
#   source "$(dirname "$0")/eventpages_mail.sh"
#   mail_prepare                  # before the camera dialog reads the camera, in every round
#   ... the details window opened ...
#   mail_pages_visit "$lang"; mail_ftp_refuses "$lang"; mail_storage_disable "$lang"

# The E-Mail entry's top in the side menu of a camera with sound and all three detectors:
# System; Media, Video, Image, Privacy, Audio; Event Management and its five entries; Event Server.
mail_menu_top=${mail_menu_top:-408}
mail_entry() {  # 0 E-Mail, 1 Network storage, 2 FTP: clicks it
  click $((dx + 8 + 98)) $((dy + 52 + mail_menu_top + $1 * 30 + 14)); sleep 2
}
# A field of a page: its left part, at a row's centre in page coordinates (the page area starts
# at (212, 48) of the window).
mail_field() {  # x y: clicks it and selects what it holds
  xdotool mousemove $((dx + 212 + $1)) $((dy + 48 + $2)) sleep 0.2 click 1 sleep 0.2 key ctrl+a; sleep 0.2
}
mail_apply() { click $((dx + 212 + 830 - 16 - 40)) $((dy + 48 + 626 - 12 - 14)); sleep 1.5; }
mail_state() { curl -s "$control/__sim/state"; }
mail_sets() { mail_state | jq "[.sets[] | select(.name == \"$1\")] | length"; }
# The notice the page shows after Apply or Test: a window named after the program ("trelo"),
# looked at, then answered with its button (Return). xdotool's own name search does not find
# it; the visible windows are asked for their names one by one.
mail_notice_window() {
  local w
  for w in $(timeout 5 xdotool search --onlyvisible --name '' 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = trelo ] && { echo "$w"; return 0; }
  done; return 1; }
mail_notice() {  # shot-name
  local w i
  for i in $(seq 25); do w=$(mail_notice_window) && break; sleep 0.2; done
  [ -n "$w" ] || { fail "$1: no notice"; return 1; }
  shot "$1"
  timeout 10 xdotool windowfocus --sync "$w" 2>/dev/null; xdotool key Return; sleep 0.5
  for i in $(seq 25); do mail_notice_window >/dev/null || return 0; sleep 0.2; done
  fail "$1: the notice stays"
}
mail_page_look() { import -display "$DISPLAY" -window root -crop "830x626+$((dx + 212))+$((dy + 48))" +repage "$work/$1.png" 2>/dev/null; }

# Each page chosen from the side menu and looked at: it shows, and it is not the page before.
mail_pages_visit() {  # tag
  local n=0 page prev=""
  for page in email storage ftp; do
    mail_entry $n
    shot "$1-server-$page"
    mail_page_look "mail-$page"
    if [ -n "$prev" ]; then
      [ "$(compare -metric AE -fuzz 5% "$work/mail-$prev.png" "$work/mail-$page.png" null: 2>&1 | awk '{print int($1)}')" -gt 2000 ] &&
        ok "$1: the $page page shows" || fail "$1: the $page page did not show"
    fi
    prev=$page n=$((n + 1))
  done
}

# The FTP page: an address 10.0.0.255, then a port 70000, are refused and nothing reaches the
# camera; a right address and port are stored in the camera.
mail_ftp_refuses() {  # tag
  mail_entry 2
  local before; before=$(mail_sets SetFtpSettings)
  mail_field "$mail_ftp_x" "$mail_ftp_address_y"; xdotool type --delay 30 '10.0.0.255'
  mail_field "$mail_ftp_x" "$mail_ftp_path_y"; xdotool type --delay 30 "events-$1"
  mail_apply; mail_notice "$1-ftp-address-refused"
  mail_field "$mail_ftp_x" "$mail_ftp_address_y"; xdotool type --delay 30 '10.0.0.10'
  mail_field "$mail_ftp_x" "$mail_ftp_port_y"; xdotool type --delay 30 '70000'
  mail_apply; mail_notice "$1-ftp-port-refused"
  [ "$(mail_sets SetFtpSettings)" = "$before" ] && ok "$1: a wrong FTP address and port reach no camera" ||
    fail "$1: a wrong FTP address or port was sent"
  mail_field "$mail_ftp_x" "$mail_ftp_port_y"; xdotool type --delay 30 '21'
  mail_apply; mail_notice "$1-ftp-stored"
  [ "$(mail_state | jq -r '.docs.GetFtpSettings | "\(.ServerIP) \(.Port) \(.FolderPath)"')" = "10.0.0.10 21 events-$1" ] &&
    ok "$1: the camera holds the FTP server" || fail "$1: the FTP settings did not reach the camera"
}
# Rows of the FTP page (page coordinates): the fields' left part and each row's centre.
mail_ftp_x=${mail_ftp_x:-200}
mail_ftp_address_y=${mail_ftp_address_y:-51}
mail_ftp_port_y=${mail_ftp_port_y:-83}
mail_ftp_path_y=${mail_ftp_path_y:-179}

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
  # "Enable", then the arrow key to "Disable" (the radios' widths differ between the languages).
  click $((dx + 212 + 130)) $((dy + 48 + 51)); xdotool key Right; sleep 0.5
  shot "$1-storage-disabled"
  mail_apply; mail_notice "$1-storage-applied"
  [ "$(mail_state | jq '[.docs.GetSambaSettings.SambaEnable, .docs.GetNFSSettings.NFSEnable] | add')" = 0 ] &&
    ok "$1: Disable switched both protocols off" || fail "$1: a protocol stayed on"
}

# The steps eventpages.sh runs in each language once the details window shows.
eventpages_mail() {  # language
  mail_pages_visit "$1"; mail_ftp_refuses "$1"; mail_storage_disable "$1"
}
