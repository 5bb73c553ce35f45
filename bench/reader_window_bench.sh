#!/bin/bash
# The card dump of loop-device cards (64 MiB and 1 GiB unless sizes in MiB are
# given) through Tavrin's window against the headless dump, and the cost of the
# per-block status paint: offscreen, and under Xvfb where it is installed, with
# the X server's own CPU time. Needs root (losetup).
#
#   bench/reader_window_bench.sh [BUILD_DIR [MIB...]]
#
# CARD_BENCH_ROUNDS sets the rounds per run (3).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(64 1024)
bench="$build/bench/reader_window_bench"
need_program "$bench"

# An X server of the script's own, so that its CPU time can be read; it goes
# with the work folder.
xvfb_pid=
start_xvfb() {
  command -v Xvfb >/dev/null || return 1
  local display
  for display in $(seq 91 140); do
    [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] && continue
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [[ -e /tmp/.X11-unix/X$display ]] && { export DISPLAY=":$display"; return 0; }
      sleep 0.1
    done
    kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  return 1
}
stop_xvfb() {
  [[ -n $xvfb_pid ]] && { kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; }
  remove_work
}
trap stop_xvfb EXIT

have_x=yes
start_xvfb || { have_x=; echo "Xvfb is not installed or does not start: no run under X"; }

for mib in "${sizes[@]}"; do
  # A loop device over random bytes, shown as the only removable disk.
  random_file "$work/card.bin" "$mib"
  rm -rf "$work/sysfs"
  loop=$(loop_card "$work/card.bin" "$work/sysfs")
  echo "==== card: $loop, $mib MiB ($((mib * 2048)) blocks)"

  echo "== offscreen =="
  QT_QPA_PLATFORM=offscreen "$bench" "$work/sysfs" "$work/image.Kelpt" 2>/dev/null
  rm -f "$work/image.Kelpt"

  if [[ -n $have_x ]]; then
    echo "== Xvfb =="
    QT_QPA_PLATFORM=xcb CARD_BENCH_X_SERVER_PID=$xvfb_pid "$bench" "$work/sysfs" "$work/image.Kelpt" 2>/dev/null
    rm -f "$work/image.Kelpt"
    # The programs turn off Qt's shared-memory flushes (one round trip to the
    # X server per flush); Qt's own default, for comparison, on the small card.
    if [[ $mib -le 64 ]]; then
      echo "== Xvfb, Qt's default application (MIT-SHM flushes) =="
      QT_QPA_PLATFORM=xcb CARD_BENCH_QT_DEFAULT_APP=1 CARD_BENCH_X_SERVER_PID=$xvfb_pid \
        "$bench" "$work/sysfs" "$work/image.Kelpt" 2>/dev/null
      rm -f "$work/image.Kelpt"
    fi
  fi
  losetup -d "$loop"
  rm -f "$work/card.bin"
done
