#!/usr/bin/env bash
# The multi-monitor walk on a machine with two monitors. Xvfb offers no second monitor on one
# X screen, so the X server here has two screens; the program sees two monitors either way.
# Usage: multiscreen_two.sh BIN_DIR SOURCE_DIR SHOTS_DIR
export xvfb_screens="-screen 0 1600x900x24 -screen 1 1280x800x24"
exec "$(dirname "$0")/multiscreen.sh" "$@"
