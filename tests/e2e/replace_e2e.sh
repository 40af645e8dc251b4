#!/usr/bin/env bash
# One Replace typed as a user would: choose Replace, type the pattern, the replacement and the source text,
# click "実行"; the result page shows the replaced text (read back by copying it from the result area).
set -euo pipefail
exe=$1 xprobe=$2 work=$3
source "$(dirname "$0")/lib.sh"
e2e_on_display "$@"

e2e_install_copy "$exe" "$work/app"
rm -f "$work/app/velmora.ini"
e2e_start "$work/app/velmora" "$work"
window=$("$xprobe" wait Velmora 20) || e2e_fail "no window titled Velmora appeared"
read -r x y _ _ < <("$xprobe" geometry "$window")

# Client coordinates of the designed controls (Panel1 starts at the client's top left).
click() { xdotool mousemove $((x + $1)) $((y + $2)) click 1; sleep 0.2; }
type_text() { xdotool type --delay 20 "$1"; sleep 0.2; }

click 290 148             # rgAction, item 1: Replace
click 150 34              # cobPattern
type_text '(\w+)@(\w+)'
click 150 76              # cobReplace, enabled by the choice of Replace
type_text '$2 at $1'
click 200 280             # mmSource, on the source page
type_text 'mail alice@example now'
click 355 33              # btnExecute
sleep 0.5
"$xprobe" shot "$work/replaced.png" "$window"
click 200 280             # mmResult, now on the result page
xdotool key ctrl+a ctrl+c
sleep 0.3
result=$("$xprobe" clipboard)
[ "$result" = 'mail example at alice now' ] || e2e_fail "result area holds '$result'"
"$xprobe" close "$window"
e2e_expect_exit 0
grep -qxF 'Item00=(\w+)@(\w+)' <(tr -d '\r' <"$work/app/velmora.ini") || e2e_fail "the pattern is not in the saved history"
echo "PASS: Replace typed as a user shows '$result'"
