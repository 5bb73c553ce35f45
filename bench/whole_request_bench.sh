#!/bin/bash
# cardimage's dump and write (with its read back) on a loop-device card held
# in memory, against dd moving the same bytes in 1 MiB requests: the dump
# (and the dump with --sha256) against `dd if=CARD bs=1M` (and with
# conv=fsync, as the dump forces its image to disk), the write against
# `dd of=CARD bs=1M oflag=direct conv=fsync` followed by `cmp` of card and
# image, as the write's read back compares them. Interleaved rounds, medians,
# ratios to dd, wall and CPU time. Then the peak resident size of both
# commands for a 64 MiB card and for the card of the size asked: the
# transfers hold a few requests, not the card. The images are files in the
# temporary folder, as a user's images are files on a disk. Needs root (losetup) and GNU time (/usr/bin/time).
#
#   bench/whole_request_bench.sh [BUILD_DIR [MiB]]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_start "${1:-build}"
mib=${2:-512}
cardimage="$build/terminal/cardimage"
need_program "$cardimage"
need_program /usr/bin/time
rounds=${CARD_BENCH_ROUNDS:-5}
memory=$(mktemp -d /dev/shm/whole-request-bench.XXXXXX)
remove_memory() {
  losetup -l -n -O NAME,BACK-FILE | awk -v dir="$memory/" 'index($2, dir) == 1 {print $1}' | xargs -r -n1 losetup -d || true
  rm -rf "$memory"
  remove_work
}
trap remove_memory EXIT

# A card of `MiB` random MiB in memory, as a removable disk of its own sysfs
# tree; its bytes as an image and as a raw file in the temporary folder.
make_card() { # MiB
  random_file "$memory/card.bin" "$1"
  card=$(loop_card "$memory/card.bin" "$work/sysfs")
  card_store=$card
  image_of_card "$memory/card.bin"
}
drop_card() {
  losetup -d "$card"
  rm -rf "${memory:?}"/* "$work/sysfs" "$work"/card.* "$work"/dump.*
}

peak_kib() { # command... -> the peak resident size in KiB
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 </dev/null
  cat "$work/peak"
}

make_card "$mib"
echo "== dump of a $mib MiB card in memory, $rounds rounds =="
# shellcheck disable=SC2034 # read by interleaved_rounds
methods=(cardimage cardimage-sha256 dd dd-fsync)
interleaved_rounds "$rounds" dump_once
echo "== write of a $mib MiB image onto it, with its read back, $rounds rounds =="
methods=(cardimage dd)
interleaved_rounds "$rounds" write_once
drop_card

echo "== peak resident size (KiB) =="
for size in 64 "$mib"; do
  make_card "$size"
  dump=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" peak_kib "$cardimage" dump E "$work/dump.Kelpt")
  write=$(CARDIMAGE_SYSFS_ROOT="$work/sysfs" peak_kib "$cardimage" write --yes "$work/card.Kelpt" E)
  printf '  %5s MiB card: dump %8s KiB   write %8s KiB\n' "$size" "$dump" "$write"
  drop_card
done
