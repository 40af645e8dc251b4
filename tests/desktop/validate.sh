#!/usr/bin/env bash
# The desktop entry and the AppStream metadata as desktops and software centres check them:
# desktop-file-validate must report nothing, appstreamcli validate (offline) no error and no warning except the
# ones listed in KEPT below, each with its reason.
# Arguments: DESKTOP_FILE METAINFO_FILE
set -euo pipefail
desktop=$1 metainfo=$2

# cid-desktopapp-is-not-rdns: the component id is "velmora", the name of the command, the desktop entry and the
# package. A reverse-domain id would name a domain that the project owns, and it has none; software centres
# take a plain id as it is.
KEPT='cid-desktopapp-is-not-rdns'

out=$(desktop-file-validate "$desktop" 2>&1) || { echo "FAIL: desktop-file-validate:"; echo "$out"; exit 1; }
[ -z "$out" ] || { echo "FAIL: desktop-file-validate reports:"; echo "$out"; exit 1; }

report=$(appstreamcli validate --no-net --format=yaml "$metainfo" 2>&1) || true
tags=$(printf '%s\n' "$report" | sed -n 's/^ *- *tag: *//p; s/^ *tag: *//p' | sort -u)
severities=$(printf '%s\n' "$report" | sed -n 's/^ *severity: *//p' | sort -u)
if printf '%s\n' "$severities" | grep -qx error; then
  echo "FAIL: appstreamcli validate reports errors:"; echo "$report"; exit 1
fi
unexpected=$(printf '%s\n' "$tags" | grep -vx -e "$KEPT" -e '' || true)
if [ -n "$unexpected" ]; then
  echo "FAIL: appstreamcli validate reports issues not on the kept list: $unexpected"; echo "$report"; exit 1
fi
echo "PASS: desktop entry clean; AppStream metadata without errors (kept: ${tags:-none})"
