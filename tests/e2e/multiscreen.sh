#!/usr/bin/env bash
# The multi-monitor dialog from the main window's toolbar: it lists the live view and the
# e-map, refuses to move the live view, offers the monitors for the e-map, and Esc closes
# it and lets the toolbar button go, which answers a click where the pointer already is. With two monitors (multiscreen_two.sh) the e-map's second
# monitor is chosen and stored.
# Usage: multiscreen.sh BIN_DIR SOURCE_DIR SHOTS_DIR
source "$(dirname "$0")/lib.sh"

# The controls by name (tests/e2e/lib.sh): the toolbar's Multi-Screen button, the dialog's list
# (its rows "Live Monitor" and "eMAP") and the monitor choice that opens over a row.
multi_button=CdMain/obj304 rows=CdMultiScreen/ctl202 choice=CdMultiScreen/ctl232

start
first_login 'Secret123' || { fail "no main window after the first password"; shot failed; finish; }
painted

click_named $multi_button
if dlg=$(window '^Multi-Screen$' 5); then
  shot 1-dialog
  ok "the multi-screen button opens the dialog"
  # The message strip at the dialog's bottom right.
  point_in CdMultiScreen -60 -20; strip_x=$point_x strip_y=$point_y
  before=$(pixel $strip_x $strip_y)
  click_item $rows 'Live Monitor'
  shot 2-live-row
  [ "$(pixel $strip_x $strip_y)" != "$before" ] &&
    ok "a click on the live view's row shows why it cannot move" || fail "no message for the live view's row"
  click_item $rows eMAP
  shot 3-emap-choice
  # The choice lies over the e-map's monitor cell.
  [ "$(probe "where $choice" | cut -d' ' -f1)" = ok ] &&
    ok "a click on the e-map's row offers the monitors" || fail "no choice of monitors for the e-map"
  xdotool windowfocus --sync "$dlg" 2>/dev/null; xdotool key Escape
  gone '^Multi-Screen$' 5 && ok "Esc closes the dialog" || fail "Esc left the dialog open"
  shot 4-closed
  [ "$(sql "select iIndMonitor from MultiMonitor where iApp = 301;")" = 1 ] &&
    ok "nothing chosen, nothing stored" || fail "the e-map's monitor changed without a choice"
  # The button was let go: it opens the dialog again.
  click_named $multi_button
  if dlg=$(window '^Multi-Screen$' 5); then
    ok "the button opens it again"
    if [ -n "${xvfb_screens:-}" ]; then
      # Two monitors: the e-map's choice offers the second, and choosing it stores it.
      click_item $rows eMAP
      click_named $choice; shot 5-two-monitors
      xdotool key Down Return; painted; shot 6-second-monitor
      sql_becomes "select iIndMonitor from MultiMonitor where iApp = 301;" 5 2 &&
        ok "the e-map's second monitor is stored" || fail "the second monitor was not offered or not stored"
    fi
  else
    fail "the button stayed pressed"
  fi
  dlg=$(window '^Multi-Screen$' 1) && { xdotool windowfocus --sync "$dlg" 2>/dev/null; xdotool key Escape; }
  gone '^Multi-Screen$' 5 || fail "Esc left the dialog open"
  # Clicked again where the pointer already is, without a move in between (a touch screen's tap,
  # an operator who clicks again): the button answers each time.
  click_named $multi_button
  opened=0
  for round in 1 2 3 4; do
    dlg=$(window '^Multi-Screen$' 5) || { fail "after $opened: a click without a move did not open the dialog"
      shot 7-no-reopen; break; }
    opened=$round
    xdotool windowfocus --sync "$dlg" 2>/dev/null; xdotool key Escape
    gone '^Multi-Screen$' 5 || { fail "round $round: Esc left the dialog open"; break; }
    [ $round = 4 ] && break
    xdotool click 1; settle 0.4
  done
  [ $opened = 4 ] && ok "a click without a move after Esc opens the dialog, again and again"
else
  fail "no multi-screen dialog"; shot 1-failed
fi

finish
