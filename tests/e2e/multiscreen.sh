#!/usr/bin/env bash
# The multi-monitor dialog from the main window's toolbar: it lists the live view and the
# e-map, refuses to move the live view, offers the monitors for the e-map, and Esc closes
# it and lets the toolbar button go. With two monitors (multiscreen_two.sh) the e-map's second
# monitor is chosen and stored.
# Usage: multiscreen.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"

W=1600
tool_y=$((12 + 12 + 32))
multi_x=$((W - 360 + 232 + 25))

start
first_login 'Secret123' || { fail "no main window after the first password"; shot failed; finish; }
sleep 1

click $multi_x $tool_y
if dlg=$(window '^Multi-Screen$' 5); then
  shot 1-dialog
  ok "the multi-screen button opens the dialog"
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
  # The list starts 48 px down: a header, then the live view's row, then the e-map's.
  before=$(pixel $((X + WIDTH - 60)) $((Y + HEIGHT - 20)))
  click $((X + 300)) $((Y + 73))
  shot 2-live-row
  [ "$(pixel $((X + WIDTH - 60)) $((Y + HEIGHT - 20)))" != "$before" ] &&
    ok "a click on the live view's row shows why it cannot move" || fail "no message for the live view's row"
  click $((X + 300)) $((Y + 87))
  shot 3-emap-choice
  # The choice lies over the monitor cell: the cell's colour changes.
  [ "$(pixel $((X + 320)) $((Y + 87)))" != "$(pixel $((X + 320)) $((Y + 140)))" ] &&
    ok "a click on the e-map's row offers the monitors" || fail "no choice of monitors for the e-map"
  xdotool windowfocus --sync "$dlg" 2>/dev/null; xdotool key Escape
  gone '^Multi-Screen$' 5 && ok "Esc closes the dialog" || fail "Esc left the dialog open"
  shot 4-closed
  [ "$(sql "select iIndMonitor from MultiMonitor where iApp = 301;")" = 1 ] &&
    ok "nothing chosen, nothing stored" || fail "the e-map's monitor changed without a choice"
  # The button was let go: it opens the dialog again.
  click $multi_x $tool_y
  if dlg=$(window '^Multi-Screen$' 5); then
    ok "the button opens it again"
    if [ -n "${xvfb_screens:-}" ]; then
      # Two monitors: the e-map's choice offers the second, and choosing it stores it.
      eval "$(xdotool getwindowgeometry --shell "$dlg")"
      click $((X + 300)) $((Y + 87))
      click $((X + 320)) $((Y + 87)); shot 5-two-monitors
      xdotool key Down Return; sleep 0.5; shot 6-second-monitor
      sql_becomes "select iIndMonitor from MultiMonitor where iApp = 301;" 5 2 &&
        ok "the e-map's second monitor is stored" || fail "the second monitor was not offered or not stored"
    fi
  else
    fail "the button stayed pressed"
  fi
else
  fail "no multi-screen dialog"; shot 1-failed
fi

finish
