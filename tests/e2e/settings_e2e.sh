#!/usr/bin/env bash
# The settings file of the real executable: a first start without one and a close create it with its
# "Option" and "Action" sections; a start with a prepared file brings the histories, options and action back,
# and the next close writes them again in the same order, unknown sections kept.
set -euo pipefail
exe=$1 xprobe=$2 work=$3
source "$(dirname "$0")/lib.sh"
e2e_on_display "$@"

e2e_install_copy "$exe" "$work/app"
ini="$work/app/velmora.ini"

# A first start, then a close.
rm -f "$ini"
e2e_start "$work/app/velmora" "$work"
window=$("$xprobe" wait Velmora 20) || e2e_fail "no window on the first start"
"$xprobe" close "$window"
e2e_expect_exit 0
[ -f "$ini" ] || e2e_fail "the first close wrote no settings file"
expected=$'[Option]\nGlobal=1\nIgnoreCase=1\nMultiLine=0\n[Action]\nItemIndex=0'
actual=$(grep -v '^$' "$ini" | tr -d '\r')
[ "$actual" = "$expected" ] || e2e_fail "first settings file:"$'\n'"$actual"

# A prepared file: histories in file order whatever the key names, Replace chosen, MultiLine on.
printf '[Pattern]\nzeta=\\d+\nalpha=[a-z]+\n[Keep]\nmine=yes\n[Replace]\nItem00=$1-$2\n[Option]\nGlobal=0\nIgnoreCase=1\nMultiLine=1\n[Action]\nItemIndex=1\n' >"$ini"
e2e_start "$work/app/velmora" "$work"
window=$("$xprobe" wait Velmora 20) || e2e_fail "no window on the second start"
"$xprobe" shot "$work/restored.png" "$window"
"$xprobe" close "$window"
e2e_expect_exit 0
for line in 'Item00=\d+' 'Item01=[a-z]+' 'mine=yes' 'Item00=$1-$2' 'Global=0' 'MultiLine=1' 'ItemIndex=1'; do
  grep -qxF "$line" <(tr -d '\r' <"$ini") || e2e_fail "after the second close, no line '$line' in:"$'\n'"$(cat "$ini")"
done
echo "PASS: settings created on the first close and restored on the next start"
