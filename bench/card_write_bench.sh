#!/bin/bash
# The card write of a 64 MiB image onto a loop-device card, headless and through
# Quillon's window, against dd writing the same image to the same device.
# Needs root (losetup).
#
#   bench/card_write_bench.sh [BUILD_DIR]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
headless="$build/bench/card_write_bench"
window="$build/bench/writer_window_bench"
need_program "$headless"

image_mib=64
blocks=$((image_mib * 2048))
# The image: header (block count, then count - 1234, little-endian) and blocks.
python3 - "$work/card.Kelpt" "$blocks" <<'PY'
import os, struct, sys
path, blocks = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as image:
    image.write(struct.pack("<ii", blocks, blocks - 1234))
    for _ in range(blocks // 2048):
        image.write(os.urandom(2048 * 512))
PY

# A card one MiB larger than the image's blocks, so that dd's copy of the whole
# file, header included, fits too; shown as the only removable disk.
truncate -s $(((image_mib + 1) * 1024 * 1024)) "$work/card.bin"
card=$(loop_card "$work/card.bin" "$work/sysfs")
echo "card: $card; image: $blocks blocks ($image_mib MiB)"

# Checks that a run left the image's blocks on the card.
check_card() {
  cmp -s -n $((blocks * 512)) <(tail -c +9 "$work/card.Kelpt") "$card" || { echo "card differs after $1" >&2; exit 1; }
}

runs=(headless)
[[ -x $window ]] && runs+=(offscreen)
[[ -x $window ]] && command -v xvfb-run >/dev/null && runs+=(xvfb)
# The machine's disk is shared, so single runs vary: several rounds, each
# method in turn, and the best and the median of each.
declare -A times
times[dd]=""
rounds=5
for round in $(seq $rounds); do
  line="round $round:"
  for run in "${runs[@]}"; do
    case $run in
      headless) out=$("$headless" "$work/sysfs" "$work/card.Kelpt") ;;
      offscreen) out=$(QT_QPA_PLATFORM=offscreen "$window" "$work/sysfs" "$work/card.Kelpt" 2>/dev/null) ;;
      xvfb) out=$(xvfb-run -a "$window" "$work/sysfs" "$work/card.Kelpt" 2>/dev/null) ;;
    esac
    seconds=$(field '[a-z_]*write_seconds' <<<"$out")
    check_card "$run"
    times[$run]+=" $seconds"
    line+=" $run ${seconds}s,"
  done
  dd_time=$(seconds_of dd if="$work/card.Kelpt" of="$card" bs=512 conv=fsync)
  times[dd]+=" $dd_time"
  echo "$line dd bs=512 conv=fsync ${dd_time}s"
done

read -r dd_best dd_median <<<"$(best_and_median ${times[dd]})"
echo "of $rounds rounds:  best   median   ratio to dd (best, median)"
for run in "${runs[@]}" dd; do
  read -r best median <<<"$(best_and_median ${times[$run]})"
  awk -v run="$run" -v b="$best" -v m="$median" -v db="$dd_best" -v dm="$dd_median" \
    'BEGIN { printf "  %-9s %6.3fs %6.3fs   %.2f  %.2f\n", run, b, m, b / db, m / dm }'
done
