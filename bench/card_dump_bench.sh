#!/bin/bash
# The headless card dump against dd on the same loop-device card, and the dump's
# peak memory for a small and a large card. Needs root (losetup).
#
#   bench/card_dump_bench.sh [BUILD_DIR]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
bench="$build/bench/card_dump_bench"
need_program "$bench"

# A loop device over MiB of random bytes, shown as the only removable disk.
make_card() { # MiB sysfs-root
  random_file "$work/card-$1.bin" "$1"
  loop_card "$work/card-$1.bin" "$2"
}

card64=$(make_card 64 "$work/sysfs64")
echo "card: $card64, 64 MiB ($((64 * 2048)) blocks)"

dumps=() dds=()
for round in 1 2 3; do
  dump=$("$bench" "$work/sysfs64" "$work/dump.Kelpt" | field dump_seconds)
  dd_time=$(seconds_of dd if="$card64" of="$work/dd.bin" bs=512 conv=fsync)
  echo "round $round: dump ${dump}s, dd bs=512 conv=fsync ${dd_time}s"
  dumps+=("$dump") dds+=("$dd_time")
  rm -f "$work/dump.Kelpt" "$work/dd.bin"
done
read -r best_dump _ <<<"$(best_and_median "${dumps[@]}")"
read -r best_dd _ <<<"$(best_and_median "${dds[@]}")"
awk -v dump="$best_dump" -v dd="$best_dd" \
  'BEGIN { printf "best of 3: dump %.3fs, dd %.3fs, ratio dump/dd %.2f\n", dump, dd, dump / dd }'

for mib in 16 256; do
  card=$(make_card $mib "$work/sysfs$mib")
  peak=$("$bench" "$work/sysfs$mib" "$work/mem.Kelpt" | field peak_rss_kib)
  rm -f "$work/mem.Kelpt"
  echo "peak memory, ${mib} MiB card: $peak KiB"
  losetup -d "$card"
done
