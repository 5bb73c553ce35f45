#!/bin/bash
# The card dump of a 64 MiB loop-device card through Tavrin's window against
# the headless dump, and the cost of the per-block status paint: offscreen,
# and under Xvfb where xvfb-run is installed. Needs root (losetup).
#
#   bench/reader_window_bench.sh [BUILD_DIR]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
bench="$build/bench/reader_window_bench"
need_program "$bench"

# A loop device over 64 MiB of random bytes, shown as the only removable disk.
random_file "$work/card.bin" 64
loop=$(loop_card "$work/card.bin" "$work/sysfs")
echo "card: $loop, 64 MiB ($((64 * 2048)) blocks)"

echo "== offscreen =="
QT_QPA_PLATFORM=offscreen "$bench" "$work/sysfs" "$work/image.Kelpt" 2>/dev/null
rm -f "$work/image.Kelpt"

if command -v xvfb-run >/dev/null; then
  echo "== Xvfb =="
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
    "$bench" "$work/sysfs" "$work/image.Kelpt" 2>/dev/null
  rm -f "$work/image.Kelpt"
  # The programs turn off Qt's shared-memory flushes (one round trip to the X
  # server per flush); Qt's own default, for comparison:
  echo "== Xvfb, Qt's default application (MIT-SHM flushes) =="
  QT_QPA_PLATFORM=xcb CARD_BENCH_QT_DEFAULT_APP=1 xvfb-run -a -s "-screen 0 1024x768x24" \
    "$bench" "$work/sysfs" "$work/image.Kelpt" 2>/dev/null
else
  echo "xvfb-run is not installed: no run under X"
fi
