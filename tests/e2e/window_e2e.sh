#!/usr/bin/env bash
# The real executable on a real X display: its window titled "Velmora" appears with the designed client size,
# a screenshot is taken (WORKDIR/window.png), a close request ends the process with exit code 0.
set -euo pipefail
exe=$1 xprobe=$2 work=$3
source "$(dirname "$0")/lib.sh"
e2e_on_display "$@"

e2e_install_copy "$exe" "$work/app"
e2e_start "$work/app/velmora" "$work"
window=$("$xprobe" wait Velmora 20) || e2e_fail "no window titled Velmora appeared"
read -r x y width height < <("$xprobe" geometry "$window")
[ "$width" = 402 ] && [ "$height" = 355 ] || e2e_fail "client area ${width}x${height}, expected 402x355"
sleep 0.3  # let the first paint reach the screen before the shot
"$xprobe" shot "$work/window.png" "$window" || e2e_fail "screenshot failed"
"$xprobe" close "$window"
e2e_expect_exit 0
echo "PASS: window ${width}x${height} at ${x},${y}; screenshot $work/window.png"
