#!/usr/bin/env bash
# What a screen reader sees, over AT-SPI on a private session bus: Execute (\d+) over a pasted source of a
# million numbers lists a million lines, and the result area serves them (first, middle and last line by
# range and by line boundary, the caret, the selection); a context menu opened over it is in the tree while
# it is open. Reads through tests/e2e/atspi_read.py.
set -euo pipefail
exe=$1 xprobe=$2 work=$3
source "$(dirname "$0")/lib.sh"
e2e_on_display "$@"
if [ -z "${VELMORA_E2E_BUS:-}" ]; then
  VELMORA_E2E_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
reader=$(dirname "$0")/atspi_read.py
python=/usr/bin/python3  # Debian's, which has pyatspi
lines=1000000

e2e_install_copy "$exe" "$work/app"
rm -f "$work/app/velmora.ini"
# The source: the numbers 0 .. lines-1, ten to a line, parted by ", " (so that its length differs from the listing's).
"$python" -c "
import sys
n = $lines
sys.stdout.write('\n'.join(', '.join(str(k) for k in range(i, min(n, i + 10))) for i in range(0, n, 10)) + '\n')
" >"$work/source.txt"
e2e_start "$work/app/velmora" "$work"
window=$("$xprobe" wait Velmora 20) || e2e_fail "no window titled Velmora appeared"
read -r x y _ _ < <("$xprobe" geometry "$window")
click() { xdotool mousemove $((x + $1)) $((y + $2)) click "${3:-1}"; sleep 0.3; }

"$xprobe" offer "$work/source.txt" 30 &
offer=$!
sleep 0.5
click 200 280             # mmSource
xdotool key ctrl+v
sleep 1
kill "$offer" 2>/dev/null || true
click 290 172             # rgAction, item 2: Execute
click 150 34              # cobPattern
xdotool type --delay 20 '(\d+)'
click 355 33              # btnExecute
sleep 3
"$xprobe" shot "$work/listing.png" "$window"
"$python" "$reader" "$TOOL_PID" lines "$lines" || e2e_fail "the result area's text over AT-SPI"

click 200 280 3           # the context menu over the result area
menu=$("$python" "$reader" "$TOOL_PID" menu) || e2e_fail "the open context menu is not in the accessibility tree"
"$xprobe" shot "$work/menu.png"
xdotool key Escape
grep -qE 'Paste|貼り付け' <<<"$menu" || e2e_fail "the context menu lists: $menu"

"$xprobe" close "$window"
e2e_expect_exit 0
echo "PASS: a listing of $lines lines reads over AT-SPI; the open context menu lists $(tr '\n' ' ' <<<"$menu")"
