#!/bin/bash
# The headless card dump against dd on the same loop-device card, and the dump's
# peak memory for a small and a large card. Needs root (losetup).
#
#   bench/card_dump_bench.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
bench="$build/bench/card_dump_bench"
[[ -x $bench ]] || { echo "build $bench first" >&2; exit 2; }

work=$(mktemp -d)
cleanup() {
  # make_card runs in a subshell, so its loop devices are found by backing file.
  losetup -l -n -O NAME,BACK-FILE | awk -v dir="$work/" 'index($2, dir) == 1 {print $1}' |
    xargs -r -n1 losetup -d || true
  rm -rf "$work"
}
trap cleanup EXIT

# A loop device over MiB of random bytes, shown as the only removable disk.
make_card() {
  local mib=$1 sysfs=$2
  head -c $((mib * 1024 * 1024)) /dev/urandom > "$work/card-$mib.bin"
  local loop; loop=$(losetup -f --show "$work/card-$mib.bin")
  local name; name=$(basename "$loop")
  local number; number=$(cat "/sys/block/$name/dev")
  mkdir -p "$sysfs/block/$name" "$sysfs/dev/block"
  echo 1 > "$sysfs/block/$name/removable"
  ln -s "../../block/$name" "$sysfs/dev/block/$number"
  echo "$loop"
}

seconds_of() { # command... -> elapsed seconds
  local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

card64=$(make_card 64 "$work/sysfs64")
echo "card: $card64, 64 MiB ($((64 * 2048)) blocks)"

best_dump="" best_dd=""
for round in 1 2 3; do
  line=$("$bench" "$work/sysfs64" "$work/dump.Kelpt")
  dump=$(sed -E 's/.*dump_seconds=([0-9.]+).*/\1/' <<<"$line")
  dd_time=$(seconds_of dd if="$card64" of="$work/dd.bin" bs=512 conv=fsync)
  echo "round $round: dump ${dump}s, dd bs=512 conv=fsync ${dd_time}s"
  best_dump=$(awk -v a="$dump" -v b="${best_dump:-$dump}" 'BEGIN { print (a < b ? a : b) }')
  best_dd=$(awk -v a="$dd_time" -v b="${best_dd:-$dd_time}" 'BEGIN { print (a < b ? a : b) }')
  rm -f "$work/dump.Kelpt" "$work/dd.bin"
done
awk -v dump="$best_dump" -v dd="$best_dd" \
  'BEGIN { printf "best of 3: dump %.3fs, dd %.3fs, ratio dump/dd %.2f\n", dump, dd, dump / dd }'

for mib in 16 256; do
  card=$(make_card $mib "$work/sysfs$mib")
  line=$("$bench" "$work/sysfs$mib" "$work/mem.Kelpt")
  rm -f "$work/mem.Kelpt"
  echo "peak memory, ${mib} MiB card: $(sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/' <<<"$line") KiB"
  losetup -d "$card"
done
