#!/bin/bash
# Starts a program as its desktop menu entry does, as an ordinary user (nobody),
# on the X server of $DISPLAY, and passes when its window with the given title
# is shown while the program still runs. The program is then ended.
#   bash show-window.sh DESKTOP_ENTRY TITLE
set -euo pipefail
entry=$1 title=$2

fail() { echo "FAILED: $*" >&2; exit 1; }

# Our entries' Exec lines are a bare command without field codes, looked up on
# PATH as the menu does.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
read -ra command <<<"$exec_line"
[[ ${#command[@]} -ge 1 ]] || fail "$entry has no Exec line"
program=$(command -v "${command[0]}") || fail "${command[0]} of $entry is not on PATH"

home=$(mktemp -d)
chown nobody:nogroup "$home"
chmod 700 "$home"
pid=
cleanup() {
  [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env HOME="$home" XDG_RUNTIME_DIR="$home" "$program" "${command[@]:1}" &
pid=$!

window=
for ((tries = 0; tries < 200; ++tries)); do
  window=$(xwininfo -root -tree | grep -F "\"$title\":" | awk '{print $1}' | head -n 1) || true
  [[ -n $window ]] && break
  kill -0 "$pid" 2>/dev/null || { wait "$pid" && status=0 || status=$?; fail "$program ended (status $status) before its window \"$title\" showed"; }
  sleep 0.05
done
[[ -n $window ]] || fail "no window \"$title\" within 10 s"
xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "the window \"$title\" is not viewable"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "$program ended after showing its window"
echo "$program shows \"$title\" ($(xwininfo -id "$window" | sed -n 's/^ *\(Width\|Height\): //p' | paste -sd x))"

kill -TERM "$pid"
wait "$pid" && status=0 || status=$?
pid=
((status == 128 + 15)) || fail "$program ended with status $status on SIGTERM, not by the signal"
