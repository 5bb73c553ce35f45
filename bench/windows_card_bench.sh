#!/bin/bash
# The Windows backend's write of a 64 MiB and a 256 MiB image under Wine, with
# the written blocks pushed out a stretch (1 MiB, as the programs do) at a
# time, in stretches of 4 MiB, and not at all (left to the system until the
# flush before "done"); interleaved rounds, medians and the ratios against the
# last. As root the volume is a loop device behind the Wine drive E: of a
# prefix of the script's own (the system's cache emptied before each run);
# otherwise an ordinary file.
#
#   bench/windows_write_back_bench.sh [CROSS_BUILD_DIR, default build-mingw] [ROUNDS, default 5]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build-mingw}"
rounds=${2:-5}
program="$build/bench/windows_write_back_bench.exe"
need_program "$program"

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { wineserver -k 2>/dev/null || true; remove_work; }
trap stop_wine EXIT
wine wineboot --init >/dev/null 2>&1
wineserver -w
wineserver -p # one server for every run, so that no run pays for its start

median() { best_and_median "$@" | cut -d' ' -f2; }

for image_mib in 64 256; do
  blocks=$((image_mib * 2048))
  make_image "$work/image.Kelpt" "$blocks"
  truncate -s "$((image_mib + 1))M" "$work/card.img"
  if [[ $(id -u) == 0 ]]; then
    loop=$(losetup --find --show "$work/card.img")
    rm -f "$WINEPREFIX/dosdevices/e::"
    ln -s "$loop" "$WINEPREFIX/dosdevices/e::"
    target='\\.\E:'
    echo "== $image_mib MiB onto a loop device ($loop) as \\\\.\\E: =="
  else
    loop=""
    target=$(winepath -w "$work/card.img" 2>/dev/null)
    echo "== $image_mib MiB onto a file (no root for a loop device) =="
  fi
  image=$(winepath -w "$work/image.Kelpt" 2>/dev/null)
  declare -A times=([stretch]="" [stretch-4MiB]="" [no-stretch]="")
  for round in $(seq "$rounds"); do
    line="round $round:"
    for mode in stretch stretch-4MiB no-stretch; do
      [[ -z $loop ]] || blockdev --flushbufs "$loop"
      sync
      seconds=$(wine "$program" "$target" "$image" "$mode" | tr -d '\r' | field write_seconds)
      cmp -s -n $((blocks * 512)) <(tail -c +9 "$work/image.Kelpt") "$work/card.img" ||
        { echo "the volume differs from the image after $mode" >&2; exit 1; }
      times[$mode]+=" $seconds"
      line+=" $mode ${seconds}s"
      dd if=/dev/zero of="$work/card.img" bs=1M count="$image_mib" conv=notrunc,fsync status=none
    done
    echo "$line"
  done
  without=$(median ${times[no-stretch]})
  for mode in stretch stretch-4MiB no-stretch; do
    awk -v m="$mode" -v t="$(median ${times[$mode]})" -v ref="$without" -v mib="$image_mib" 'BEGIN {
      printf "  %-13s median %.3fs (%.1f MiB/s), ratio to no-stretch %.2f\n", m, t, mib / t, t / ref }'
  done
  [[ -z $loop ]] || losetup -d "$loop"
  rm -f "$work/card.img" "$work/image.Kelpt"
done
