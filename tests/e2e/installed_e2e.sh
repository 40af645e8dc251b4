#!/usr/bin/env bash
# An installed copy, used by someone who cannot write its folder: `cmake --install` of the build into a scratch
# prefix that only root may write, started under Xvfb as an unprivileged user (nobody, through setpriv, when the
# test runs as root; the test's own user, with the prefix made read-only, otherwise).
#   1. A Test typed as a user would, MultiLine checked, Execute chosen, close: the window closes and the
#      per-user file ~/.config/velmora/velmora.ini holds the history, the options and the action; no file beside.
#   2. A second start brings the history back (typing "a" completes it from the list).
#   3. A per-user folder the user cannot write: the close shows the error box and the question; Enter on each
#      (いいえ is the default) leaves the window open with its history; once the folder can be written the close
#      saves it and ends.
#      はい instead ends the tool without saving.
#   4. With a writable folder the file beside the executable is used instead, the per-user file left alone.
# Screenshots: WORKDIR/installed.png (the window, phase 2), WORKDIR/question.png (phase 3).
set -euo pipefail
exe=$1 xprobe=$2 work=$3 build=$4
source "$(dirname "$0")/lib.sh"
e2e_on_display "$@"

mkdir -p "$work"
scratch=$(mktemp -d /tmp/velmora-installed-XXXXXX)
chmod 755 "$scratch"
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
root=$scratch/root
cmake --install "$build" --prefix "$root/usr" >"$work/install.log"
bin=$root/usr/bin
home=$scratch/home
mkdir -p "$home"
if [ "$(id -u)" = 0 ]; then
  runas=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chown 65534:65534 "$home"
  give() { chown 65534:65534 "$@"; }
else
  runas=()
  give() { chmod u+w "$@"; }
fi
chmod -R a-w "$root"
# The display's key, readable by the user who runs the tool.
cp "${XAUTHORITY:?}" "$scratch/xauth" && chmod 644 "$scratch/xauth"
export XAUTHORITY=$scratch/xauth
user_file=$home/.config/velmora/velmora.ini

# start [VAR=value...]: the installed executable as the unprivileged user, with a fresh environment of its own.
start() {
  env -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=xcb "$@" "${runas[@]}" "$bin/velmora" \
    >"$work/stdout.log" 2>"$work/stderr.log" &
  TOOL_PID=$!
  window=$("$xprobe" wait Velmora 20) || e2e_fail "no window; stderr: $(cat "$work/stderr.log")"
  read -r x y _ _ < <("$xprobe" geometry "$window")
}
click() { xdotool mousemove $((x + $1)) $((y + $2)) click 1; sleep 0.2; }
type_text() { xdotool type --delay 20 "$1"; sleep 0.2; }
# A box of the tool (a window titled Velmora other than the main window and other than EXCEPT) once it shows.
box_other() { xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | grep -vx -e "$window" -e "${1:-none}" | head -1; }
wait_box() {
  local id
  for _ in $(seq 1 100); do id=$(box_other "${1:-}"); [ -n "$id" ] && { echo "$id"; return 0; }; sleep 0.05; done
  return 1
}
wait_no_box() {
  for _ in $(seq 1 100); do [ -z "$(box_other)" ] && return 0; sleep 0.05; done
  e2e_fail "a box is still showing"
}
setting() { grep -qxF "$2" <(tr -d '\r' <"$1") || e2e_fail "no line '$2' in $1:"$'\n'"$(cat "$1" 2>&1)"; }

# 1. A Test, options and action, close.
start
click 150 34 && type_text 'a+'    # cobPattern
click 200 280 && type_text 'caat'  # mmSource
click 355 33                      # btnExecute: the Test answers with a message box
wait_box >/dev/null || e2e_fail "the Test showed no answer"
xdotool key Return && wait_no_box
click 30 173                      # cbMultiLine
click 290 172                     # rgAction, item 2: Execute
"$xprobe" close "$window"
e2e_expect_exit 0
[ ! -e "$bin/velmora.ini" ] || e2e_fail "a settings file appeared beside the installed executable"
for line in 'Item00=a+' 'Global=1' 'IgnoreCase=1' 'MultiLine=1' 'ItemIndex=2'; do setting "$user_file" "$line"; done

# 2. The history comes back.
start
click 150 34 && type_text 'a'
xdotool key ctrl+a ctrl+c && sleep 0.3
completed=$("$xprobe" clipboard)
[ "$completed" = 'a+' ] || e2e_fail "typing 'a' after a restart gave '$completed', not the stored 'a+'"
"$xprobe" shot "$work/installed.png" "$window"
"$xprobe" close "$window"
e2e_expect_exit 0

# 3. A per-user folder that cannot be written: the boxes, いいえ, then the save once it can be written.
mkdir -m 555 "$scratch/locked"
start XDG_CONFIG_HOME="$scratch/locked"
click 150 34 && type_text 'zz'    # a history entry that must not be lost
click 355 33                      # the Test: no match
wait_box >/dev/null || e2e_fail "the Test showed no answer"
xdotool key Return && wait_no_box
"$xprobe" close "$window"
error=$(wait_box) || e2e_fail "no error box at the close"
xdotool key Return
wait_box "$error" >/dev/null || e2e_fail "no question after the error box"
"$xprobe" shot "$work/question.png"
xdotool key Return && wait_no_box  # いいえ, the default
kill -0 "$TOOL_PID" 2>/dev/null || e2e_fail "いいえ ended the tool"
grep -q "locked/velmora/velmora.ini" "$work/stderr.log" && e2e_fail "the failed save went to standard error"
chmod 777 "$scratch/locked"
"$xprobe" close "$window"
e2e_expect_exit 0
setting "$scratch/locked/velmora/velmora.ini" 'Item00=zz'

# 3b. はい ends the tool without saving (XDG_CONFIG_HOME names a file).
echo 'not a folder' >"$scratch/plain"
start XDG_CONFIG_HOME="$scratch/plain"
"$xprobe" close "$window"
error=$(wait_box) || e2e_fail "no error box at the close"
xdotool key Return
wait_box "$error" >/dev/null || e2e_fail "no question after the error box"
xdotool key Tab Return  # the focus moves from いいえ to はい
e2e_expect_exit 0
[ "$(cat "$scratch/plain")" = 'not a folder' ] || e2e_fail "はい wrote something"

# 4. A folder that the user can write: the file beside the executable, the per-user file left as it was.
before=$(md5sum <"$user_file")
give "$bin" && chmod u+w "$bin"
start
"$xprobe" close "$window"
e2e_expect_exit 0
setting "$bin/velmora.ini" 'ItemIndex=0'
[ "$(md5sum <"$user_file")" = "$before" ] || e2e_fail "the per-user file changed although the folder was writable"
echo "PASS: installed copy as $(if [ ${#runas[@]} -gt 0 ]; then echo nobody; else id -un; fi): per-user file, restart, question, beside file; screenshots $work/installed.png $work/question.png"
