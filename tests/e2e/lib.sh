# Shared steps of the end-to-end scripts: a private X display, a private copy of the tool, and a way to start,
# find and close its window. Sourced by *_e2e.sh with: EXE XPROBE WORKDIR as their arguments.

# Re-run the calling script on a private Xvfb display, once.
e2e_on_display() {
  if [ -z "${VELMORA_E2E_DISPLAY:-}" ]; then
    VELMORA_E2E_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" bash "$0" "$@"
  fi
}

# A copy of the executable, its COM run time, the component and the class registration in WORKDIR/app, so the
# test's settings file (beside the executable) is its own and tests can run side by side.
e2e_install_copy() {
  local exe=$1 dir=$2
  local bin
  bin=$(dirname "$exe")
  rm -rf "$dir" && mkdir -p "$dir"
  for f in velmora libvelmora_com.so libvelmora_regexp.so com-registry; do
    [ -e "$bin/$f" ] && cp "$bin/$f" "$dir/"
  done
  return 0
}

# Starts the tool in the background; sets TOOL_PID.
e2e_start() {
  QT_QPA_PLATFORM=xcb "$1" >"$2/stdout.log" 2>"$2/stderr.log" &
  TOOL_PID=$!
}

# Waits for the tool to end and checks its exit code.
e2e_expect_exit() {
  local want=$1 rc=0
  for _ in $(seq 1 200); do
    kill -0 "$TOOL_PID" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$TOOL_PID" 2>/dev/null; then
    echo "FAIL: the tool did not end after the close request"
    kill -9 "$TOOL_PID"
    return 1
  fi
  wait "$TOOL_PID" || rc=$?
  if [ "$rc" != "$want" ]; then
    echo "FAIL: exit code $rc, expected $want"
    return 1
  fi
}

e2e_fail() {
  echo "FAIL: $*"
  [ -n "${TOOL_PID:-}" ] && kill -9 "$TOOL_PID" 2>/dev/null
  exit 1
}
